// SPDX-License-Identifier: GPL-2.0-or-later
// The --rx option text (IIOSIM_RX) and the recording it names: the input
// is the option text, a NUL byte, then the recording's content. A text
// that parses plays that content (whatever prefix it named) into a few
// receive blocks.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "stream/receive_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_dir();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  std::string error;
  auto options = iiosim::parse_playback(input.substr(0, nul), error);
  if (!options || nul == std::string_view::npos) return 0;
  options->prefix = "recording";
  write_input("recording.sigmf-data", data + nul + 1, size - nul - 1);
  const auto source = iiosim::load_recording(*options, error);
  if (!source) return 0;
  std::byte block[64 * 4 * 2];
  iiosim::receive_stream stream;
  stream.start(1);
  for (const unsigned mask : {0x1u, 0x3u, 0xfu}) stream.fill(block, 64, mask, source.get(), 30'720'000);
  return 0;
}
