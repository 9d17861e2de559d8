// SPDX-License-Identifier: GPL-2.0-or-later
// Owned strings and the newline cut/restore pair.
#pragma once

void free_str(char** str);
// Replaces the first newline of `str` by the terminator; returns where, or null.
char* strline(char* str);
void revert_strline(char* nl);
void copy_string(const char* str, char** dest);
// Stores a copy of `str` up to its first newline; `str` is unchanged afterwards.
void set_string(char* str, char** dest);
