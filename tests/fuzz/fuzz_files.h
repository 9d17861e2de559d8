// SPDX-License-Identifier: GPL-2.0-or-later
// The files a fuzz target hands to the code under test, which reads
// files by name: a private working directory and the input written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes and enters a fresh working directory for this process (once).
void enter_work_dir();
// Writes the input to `name` in the working directory.
void write_input(const char* name, const uint8_t* data, size_t size);
void write_text(const char* name, const std::string& text);
