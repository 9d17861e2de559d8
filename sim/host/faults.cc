// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/faults.h"

#include <vector>

#include "model/topology.h"
#include "model/value_text.h"

namespace iiosim {

namespace {

// Empty parts are kept, so "a,,b" gives three parts, "a," gives two and an empty text gives one
// empty part. The callers rely on this to count parts and refuse stray separators. The parts are
// views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Checks "DEVICE/CHANNEL/in|out"; returns an error text or empty.
std::string check_channel(const board_table& board, std::string_view device, std::string_view channel,
                          std::string_view direction, const table_channel** found = nullptr) {
  const table_device* layout = find_table_device(board, device);
  if (layout == nullptr) return "no device \"" + std::string(device) + "\"";
  if (direction != "in" && direction != "out")
    return "direction \"" + std::string(direction) + "\" is not in or out";
  // The same channel name can be looked up as an input or an output, so the direction is checked
  // first; otherwise any word but "out" would pass as an input.
  const table_channel* match = find_table_channel(*layout, channel, direction == "out");
  if (match == nullptr)
    return "no channel \"" + std::string(channel) + "/" + std::string(direction) + "\" on " + std::string(device);
  if (found != nullptr) *found = match;
  return {};
}

// "DEVICE/CHANNEL/in|out/ATTR[:ERRNO]" into the map; error text or empty.
std::string add_attribute_fault(const board_table& board, std::map<std::string, int>& target,
                                std::string_view argument) {
  // Stays in force when the argument has no ":ERRNO" suffix.
  int error_number = 22;
  const size_t colon = argument.find(':');
  if (colon != std::string_view::npos) {
    const auto number = parse_unsigned_decimal(argument.substr(colon + 1));
    if (!number || *number == 0 || *number > 4095)
      return "errno \"" + std::string(argument.substr(colon + 1)) + "\" is not a number from 1 to 4095";
    error_number = static_cast<int>(*number);
    // The suffix is cut off before the split, so "dev/ch/in/attr:5" is checked and stored under
    // the key "dev/ch/in/attr" with the value 5.
    argument = argument.substr(0, colon);
  }
  const auto parts = split(argument, '/');
  if (parts.size() != 4) return "expected DEVICE/CHANNEL/in|out/ATTR";
  const table_channel* channel = nullptr;
  if (std::string error = check_channel(board, parts[0], parts[1], parts[2], &channel); !error.empty())
    return error;
  if (find_table_attr(channel->attrs, parts[3]) == nullptr)
    return "no attribute \"" + std::string(parts[3]) + "\" on " + std::string(argument.substr(0, argument.rfind('/')));
  // Reached only after every check has passed. An attribute named twice in the list keeps the
  // errno of its last entry.
  target[std::string(argument)] = error_number;
  return {};
}

// Returns an empty text once the fault is entered in `faults`, else the reason for refusing it.
// Without "=", `equals` is npos and `name` is the whole item.
std::string add_fault(const board_table& board, fault_set& faults, std::string_view item) {
  const size_t equals = item.find('=');
  const std::string_view name = item.substr(0, equals);
  const bool has_argument = equals != std::string_view::npos;
  const std::string_view argument = has_argument ? item.substr(equals + 1) : std::string_view{};

  if (!has_argument) {
    // The comma operator sets the flag and then returns "", which means success here.
    if (name == "no-context") return faults.no_context = true, "";
    if (name == "no-buffer") return faults.no_buffer = true, "";
    if (name == "sample-size-fail") return faults.sample_size_fail = true, "";
    // The bare form means 0 pushes before the failure; "push-fail=3" below sets 3. The other names
    // have one form only, so "no-buffer=1" or a bare "refuse" ends as an unknown fault.
    if (name == "push-fail") return faults.pushes_before_fail = 0, "";
  } else {
    if (name == "no-device") {
      if (find_table_device(board, argument) == nullptr) return "no device \"" + std::string(argument) + "\"";
      faults.missing_devices.insert(std::string(argument));
      return {};
    }
    if (name == "no-channel") {
      const auto parts = split(argument, '/');
      if (parts.size() != 3) return "expected DEVICE/CHANNEL/in|out";
      if (std::string error = check_channel(board, parts[0], parts[1], parts[2]); !error.empty()) return error;
      faults.missing_channels.insert(std::string(argument));
      return {};
    }
    if (name == "refuse") return add_attribute_fault(board, faults.refused_writes, argument);
    if (name == "read-fail") return add_attribute_fault(board, faults.failed_reads, argument);
    if (name == "push-fail") {
      const auto count = parse_unsigned_decimal(argument);
      // The bound also keeps the cast below exact where unsigned long has 32 bits, since its
      // largest value there is 4294967295.
      if (!count || *count > 4'000'000'000u) return "push count \"" + std::string(argument) + "\" is not a number";
      faults.pushes_before_fail = static_cast<unsigned long>(*count);
      return {};
    }
  }
  return "unknown fault";
}

}  // namespace

// Builds the same spelling that "no-channel" entries are stored under, such as "dev/ch/out", so
// the result can be looked up in `missing_channels`.
std::string channel_path(std::string_view device, std::string_view channel, bool output) {
  return std::string(device) + "/" + std::string(channel) + (output ? "/out" : "/in");
}

// Takes the list as a whole: the first bad item ends the parse with an error that quotes it. With
// a null `board`, names are checked against the built-in ad9361 table.
fault_parse parse_faults(std::string_view list, const board_table* board) {
  if (board == nullptr) board = builtin_board("ad9361");
  fault_parse result;
  // Needed because splitting an empty list gives one empty item, which would be refused as an
  // unknown fault.
  if (list.empty()) return result;
  for (std::string_view item : split(list, ',')) {
    std::string error = add_fault(*board, result.faults, item);
    if (!error.empty()) {
      result.error = "IIOSIM_FAULTS: " + error + " in \"" + std::string(item) + "\"";
      // Drops the faults that earlier items had already set, so a refused list leaves none in
      // force.
      result.faults = {};
      return result;
    }
  }
  return result;
}

}  // namespace iiosim
