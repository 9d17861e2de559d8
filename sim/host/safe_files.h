// SPDX-License-Identifier: GPL-2.0-or-later
// Files that the simulated board reads or replaces on the user's behalf
// (state file, capture, trace): only regular files (for the trace a FIFO
// too), or names that do not exist yet, are touched; temporary files are created exclusively beside the
// target, so a planted link is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace iiosim {

// Empty when `path` is a regular file or absent (then `absent` is set),
// else why it is refused.
std::string check_regular_or_absent(const std::string& path, bool& absent);

// Reads a regular file of at most `max_bytes`. An absent file gives empty
// `text`, `absent` set and no error.
std::string read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text, bool& absent);

// Writes `text` to a fresh temporary file in the target's directory and
// renames it over `path`. Returns an error text, empty on success.
std::string replace_regular_file(const std::string& path, const std::string& text);

// Writes all `size` bytes at `offset`, retrying short writes; false with
// errno set when it cannot (a full disk).
bool write_all_at(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Opens `path` for writing from its start (created when absent, emptied
// when a regular file); -1 and an error text when it is anything else.
int open_regular_for_writing(const std::string& path, std::string& error);

// The same, but a FIFO is taken too when a reader holds it open: the open
// never waits for one. A link, device node or directory is refused.
int open_regular_or_fifo_for_writing(const std::string& path, std::string& error);

}  // namespace iiosim
