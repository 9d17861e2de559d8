// SPDX-License-Identifier: GPL-2.0-or-later
// The line that follows a diagnostic and says why the call failed: the
// error number's text, and where it is cheap to find out, what on the
// machine explains it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text from a file, the board or the system as a message may show it:
// bytes other than printable ASCII escaped (\r, \n, \t, \\, \xNN).
std::string shown_bytes(std::string_view text);

// Prints "Reason: TEXT" after the edition's error marker on standard
// error, TEXT shown with shown_bytes.
void print_reason(const std::string& text);

// "a, b, c", the first 16 names and "and N more" for the rest.
std::string name_list(const std::vector<std::string>& names);

// The system's text for an error number (0: none was given).
std::string errno_text(int err);
// The text of the error number that a negative libiio result carries.
std::string libiio_error_text(long long result);

// Why `path` could not be opened: the error text, and for a missing file
// a name that ends in white space (a CR LF line end or a blank taken into
// the name from the file that gave it).
std::string file_open_reason(const char* path, int err);

// Why the local context may be missing, from what the IIO sysfs folder and
// the device nodes show: "" when nothing there explains it.
std::string local_context_hint(const std::string& sysfs_devices, const std::string& dev_dir);
// The whole reason for a missing local context whose creation left `err`.
std::string local_context_reason(int err);

// Why a buffer could not be created on the device of id `device_id`
// ("iio:device5"): the error text, and for a refused permission its device
// node when that is out of reach.
std::string buffer_failure_reason(const std::string& device_id, int err, const std::string& dev_dir = "/dev");
