// SPDX-License-Identifier: GPL-2.0-or-later
// The state file: round trip, atomic replacement and damaged files.
#include <gtest/gtest.h>

#include <filesystem>

#include "state_file.h"
#include "process.h"

namespace iiosim {
namespace {



// Exercises load_state and save_state on files in temporary directories, from a missing file and
// full round trips to damaged files and a failed save. Boards are compared through state_text,
// which turns all the values a file would hold into one string. A load either applies the file
// whole or reports a problem and gives power-on values.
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
  // Manual mode has to come before the gain, since a receive gain is refused without it. Loading
  // replays the lines as writes, so the saved text must keep that order too.
  ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, "manual"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "12"), 0);
  ASSERT_EQ(save_state(dir / "state", values), "");

  const std::string text = read_file(dir / "state");
  EXPECT_NE(text.find("ad9361-phy/altvoltage1/out/frequency=915000000\n"), std::string::npos);
  // The file holds the board's own form of a value, not the text that was written: -3.5 is saved
  // as -3.500000.
  EXPECT_NE(text.find("ad9361-phy/voltage0/out/hardwaregain=-3.500000\n"), std::string::npos);
  EXPECT_NE(text.find("ad9361-phy/voltage0/in/hardwaregain=12\n"), std::string::npos);
  const state_load loaded = load_state(dir / "state");
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(state_text(loaded.values), text);
  // One entry means the state file alone; a temporary file left by the save would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator{}), 1);
}

TEST(StateFile, ValueWithNewlinesAndBackslashesKeepsItsLine) {
  temp_dir dir;
  board_values values;
  ASSERT_EQ(write_attribute(values, attr_id::tx_lo_frequency, "915000000"), 0);
  const std::string key = "ad9361-phy/filter_fir_config";
  // Two real newlines, then a real backslash followed by the letter n. The file shows the newlines
  // as \n and the ending as \\n, so unescaping must take pairs from the left, or the ending would
  // come back as a newline.
  values.kept[key] = "RX 3 GAIN -6 DEC 2\nTX 3 GAIN 0 INT 2\n\\n";
  ASSERT_EQ(save_state(dir / "state", values), "");
  // Receives keys that match no attribute place, with the value already unescaped. An empty return
  // accepts the line; other text would fail the load.
  const state_load loaded = load_state(dir / "state", {}, [](board_values& into, const std::string& k, const std::string& v) {
    into.kept[k] = v;
    return std::string();
  });
  EXPECT_EQ(loaded.problem, "");
  EXPECT_EQ(loaded.values.kept.at(key), values.kept.at(key));
  EXPECT_EQ(state_text(loaded.values), state_text(values));
}

TEST(StateFile, PartialFileKeepsPowerOnValuesForTheRest) {
  temp_dir dir;
  // The comment and the empty line are skipped, and the one setting is applied over power-on
  // values.
  write_file(dir / "state", "# tried by hand\n\nad9361-phy/voltage0/out/rf_port_select=B\n");
  const state_load loaded = load_state(dir / "state");
  EXPECT_EQ(loaded.problem, "");
  board_values expected;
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
      {"\x7f" "ELF\x02\x01\n", "line 1: no '=' in \"\x7f" "ELF\x02\x01\""},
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
}

TEST(StateFile, SaveIntoMissingDirectoryReportsTheProblem) {
  temp_dir dir;
  EXPECT_NE(save_state(dir / "no/such/state", board_values{}), "");
}

}  // namespace
}  // namespace iiosim
