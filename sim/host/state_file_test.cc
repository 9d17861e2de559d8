// SPDX-License-Identifier: GPL-2.0-or-later
// The state file: round trip, atomic replacement and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/state_file.h"
#include "process.h"

namespace iiosim {
namespace {



// Saves and loads state files in temporary directories and checks both the values and the exact
// messages. Boards are compared through state_text, so two of them count as equal when they would
// be saved as the same text. A load that fails must give the same text as a fresh board_values,
// which holds the power-on values. The later tests cover escaping, damaged lines and the order in
// which dependent attributes are applied.
TEST(StateFile, MissingFileGivesPowerOnValuesWithoutComplaint) {
  temp_dir dir;
  const state_load loaded = load_state(dir / "absent");
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(state_text(loaded.values), state_text(board_values{}));
}

TEST(StateFile, SavedValuesLoadBackAndNoTemporaryFileStays) {
  temp_dir dir;
  board_values values;
  ASSERT_EQ(write_attribute(values, attr_id::tx_lo_frequency, "915000000"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::tx_hardwaregain, "-3.5"), 0);
  // The mode has to be written before the gain, because a receive gain is refused outside manual
  // mode.
  ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, "manual"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "12"), 0);
  ASSERT_EQ(save_state(dir / "state", values), "");

  const std::string text = read_file(dir / "state");
  EXPECT_NE(text.find("ad9361-phy/altvoltage1/out/frequency=915000000\n"), std::string::npos);
  // The file holds the board's form of a value rather than the text that was written: -3.5 becomes
  // -3.500000, while the manual receive gain below stays 12.
  EXPECT_NE(text.find("ad9361-phy/voltage0/out/hardwaregain=-3.500000\n"), std::string::npos);
  EXPECT_NE(text.find("ad9361-phy/voltage0/in/hardwaregain=12\n"), std::string::npos);
  const state_load loaded = load_state(dir / "state");
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(state_text(loaded.values), text);
  // The single entry is the state file itself; a temporary file left behind would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator{}), 1);
}

TEST(StateFile, ValueWithNewlinesAndBackslashesKeepsItsLine) {
  temp_dir dir;
  board_values values;
  ASSERT_EQ(write_attribute(values, attr_id::tx_lo_frequency, "915000000"), 0);
  const std::string key = "ad9361-phy/dcxo_tune_coarse";
  // The value ends in a real newline followed by a backslash and an n. In the file they become \n
  // and \\n, and they must come back as different things.
  values.kept[key] = "RX 3 GAIN -6 DEC 2\nTX 3 GAIN 0 INT 2\n\\n";
  // A filter configuration is lines too, and loads back as it was written.
  std::string filter = "RX 3 GAIN -6 DEC 4\nTX 3 GAIN 0 INT 4\n# a \\ in a comment\n";
  for (int tap = 0; tap < 32; ++tap) filter += "-7,12\n";
  ASSERT_EQ(write_attribute(values, attr_id::fir_config, filter), 0);
  ASSERT_EQ(save_state(dir / "state", values), "");
  // The key in kept is not modelled, so without this handler the load would stop at it as an
  // unknown attribute. The filter line is modelled and does not pass through here.
  const state_load loaded = load_state(dir / "state", {}, [](board_values& into, const std::string& k, const std::string& v) {
    into.kept[k] = v;
    return std::string();
  });
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(loaded.values.kept.at(key), values.kept.at(key));
  // The stored filter text lacks the final newline of what was written, so one is added for the
  // comparison.
  EXPECT_EQ(loaded.values.fir.text + "\n", filter);
  // Reading the attribute gives a summary instead of the text: the 32 tap lines and the factor 4
  // from DEC and INT.
  EXPECT_EQ(read_attribute(loaded.values, attr_id::fir_config), "FIR Rx: 32,4 Tx: 32,4");
  EXPECT_EQ(state_text(loaded.values), state_text(values));
}

TEST(StateFile, PartialFileKeepsPowerOnValuesForTheRest) {
  temp_dir dir;
  // The comment and the blank line are skipped, which leaves one attribute to apply.
  write_file(dir / "state", "# tried by hand\n\nad9361-phy/voltage0/out/rf_port_select=B\n");
  const state_load loaded = load_state(dir / "state");
  EXPECT_EQ(loaded.problem, "");
  board_values expected;
  // Set directly, so that the expected board does not depend on write_attribute, which the load
  // itself uses.
  expected.tx_port = "B";
  EXPECT_EQ(state_text(loaded.values), state_text(expected));
}

TEST(StateFile, DamagedFileNamesTheLineAndGivesPowerOnValues) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"ad9361-phy/altvoltage1/out/frequency=915000000\ngarbage\n", "line 2: no '=' in \"garbage\""},
      {"ad9361-phy/voltage0/out/gain=1\n", "line 1: unknown attribute \"ad9361-phy/voltage0/out/gain\""},
      {"ad9361-phy/altvoltage0/out/frequency=12\n",
       "line 1: value \"12\" of ad9361-phy/altvoltage0/out/frequency refused (Invalid argument)"},
      // A manual gain without manual mode is what a write would refuse too.
      {"ad9361-phy/voltage0/in/hardwaregain=10\n",
       "line 1: value \"10\" of ad9361-phy/voltage0/in/hardwaregain refused (Operation not supported)"},
      // What the file holds is shown escaped and cut, never echoed raw.
      {"\x7f" "ELF\x02\x01\n", "line 1: no '=' in \"\\x7fELF\\x02\\x01\""},
      {"ad9361-phy/voltage0/out/rf_port_select=B\r\n",
       "line 1: value \"B\\r\" of ad9361-phy/voltage0/out/rf_port_select refused (Invalid argument)"},
      {"ad9361-phy/voltage0/out/\x1b[2J\xff=1\n", "line 1: unknown attribute \"ad9361-phy/voltage0/out/\\x1b[2J\\xff\""},
      {"ad9361-phy/voltage0/out/rf_port_select=\\\\\t\n",
       "line 1: value \"\\\\\\t\" of ad9361-phy/voltage0/out/rf_port_select refused (Invalid argument)"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    write_file(dir / "state", c.text);
    const state_load loaded = load_state(dir / "state");
    EXPECT_EQ(loaded.problem, c.problem) << c.text;
    EXPECT_EQ(state_text(loaded.values), state_text(board_values{})) << c.text;
  }
  temp_dir dir;
  EXPECT_NE(load_state(dir.path).problem, "");  // a directory is no state file
  // At 500001 bytes the file is well below kMaxStateBytes (8388608), so it is read whole and
  // refused for its content. The message then shows 64 of the x and "...".
  write_file(dir / "long", std::string(500000, 'x') + "\n");
  EXPECT_EQ(load_state(dir / "long").problem, "line 1: no '=' in \"" + std::string(kShownBytes, 'x') + "...\"");
}

// A file written by hand may name a gain before the mode or LO that
// governs it, or a rate before the filter that allows it.
TEST(StateFile, LinesApplyInGoverningOrderWhateverTheirOrderInTheFile) {
  // These attributes depend on one another, so they are written here in an order that works: the
  // filter before the rate, each gain mode before its gain. The file below turns the saved order
  // round.
  board_values values;
  std::string filter = "RX 3 GAIN -6 DEC 4\nTX 3 GAIN 0 INT 4\n";
  for (int tap = 0; tap < 128; ++tap) filter += "1,1\n";
  ASSERT_EQ(write_attribute(values, attr_id::fir_config, filter), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rate_governor, "highest_osr"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_filter_fir_en, "1"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::tx_filter_fir_en, "1"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_sampling_frequency, "600000"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_lo_frequency, "1000000000"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, "manual"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "73"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx2_gain_control_mode, "manual"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx2_hardwaregain, "72"), 0);
  const std::string saved = state_text(values);
  std::vector<std::string> lines;
  for (size_t at = 0; at < saved.size();) {
    // state_text ends each line with a newline, so find succeeds. With npos, end + 1 would wrap to
    // 0 and the loop would never end.
    const size_t end = saved.find('\n', at);
    lines.push_back(saved.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::string reversed;
  // Starting from the last line, this makes a file that loads only if parse_state sorts by
  // write-back rank.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed += *line;
  temp_dir dir;
  write_file(dir / "state", reversed);
  const state_load loaded = load_state(dir / "state");
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(state_text(loaded.values), saved);
  // The rate was written as 600000 but reads back as 599999, and the loaded board has to report
  // the same.
  EXPECT_EQ(read_attribute(loaded.values, attr_id::rx_sampling_frequency), "599999");
  // A later line of the same attribute still wins, and a refused line
  // is named by its own line number.
  write_file(dir / "state",
             "ad9361-phy/voltage0/in/hardwaregain=20\n"
             "ad9361-phy/voltage0/in/gain_control_mode=manual\n"
             "ad9361-phy/voltage0/in/hardwaregain=30\n"
             "ad9361-phy/voltage0/in/hardwaregain=80\n");
  EXPECT_EQ(load_state(dir / "state").problem,
            "line 4: value \"80\" of ad9361-phy/voltage0/in/hardwaregain refused (Invalid argument)");
  write_file(dir / "state", "ad9361-phy/voltage0/in/hardwaregain=20\nad9361-phy/voltage0/in/hardwaregain=30\n"
                            "ad9361-phy/voltage0/in/gain_control_mode=manual\n");
  EXPECT_EQ(read_attribute(load_state(dir / "state").values, attr_id::rx_hardwaregain), "30.000000 dB");
}

TEST(StateFile, SaveIntoMissingDirectoryReportsTheProblem) {
  temp_dir dir;
  // The temporary file is created in the target's directory, so saving already fails there: a
  // missing directory is reported, not made.
  EXPECT_NE(save_state(dir / "no/such/state", board_values{}), "");
}

}  // namespace
}  // namespace iiosim
