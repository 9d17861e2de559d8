// SPDX-License-Identifier: GPL-2.0-or-later
// Debian's libiio clients against the simulated board: iio_info,
// iio_attr, iio_writedev, iio_readdev, iio_genxml and a python3-libiio
// script, each started as a user would with the board's library first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "model/board_table.h"
#include "process.h"

namespace iiosim {
namespace {

const char* const kBoards[] = {"ad9361", "pluto"};

// In the sanitizer build the board's library needs its runtime loaded
// first into the clients, which are not built with it.
std::vector<std::string> client_env(std::vector<std::string> env = {}) {
#ifdef IIOSIM_CLIENT_PRELOAD
  env.push_back("LD_PRELOAD=" IIOSIM_CLIENT_PRELOAD);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  return env;
}

#ifdef IIOSIM_CLIENT_PRELOAD
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

run_result run_client(const std::string& command, const std::string& cwd, std::vector<std::string> env = {},
                      bool realtime = false) {
  run_options options;
  options.realtime = realtime;
  options.args = {"-c", command};
  options.env = client_env(std::move(env));
  options.timeout_s = 60;
  return run_program("/bin/sh", cwd, options);
}

board_table table_of(const std::string& board) {
  std::ifstream in(std::string(IIOSIM_BOARDS_DIR) + "/" + board + ".tsv");
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  board_table table = parse_board_table(text.str(), error);
  EXPECT_EQ(error, "");
  return table;
}

// The board's structure as iio_info shows it: devices, channels, and the
// number of attributes of each kind (counts of none are not shown).
std::vector<std::string> structure_of_listing(const std::string& listing) {
  static const std::regex device(R"(^\t(\S+):(?: (\S+))?(?: \(buffer capable\))?$)");
  static const std::regex channel(R"(^\t\t\t([A-Za-z0-9_]+):\s*(\S*)\s*\((input|output))");
  static const std::regex count(R"(^\t+(\d+) (channels|channel-specific attributes|device-specific attributes|buffer-specific attributes|debug attributes) found)");
  std::vector<std::string> shape;
  std::istringstream in(listing);
  bool devices = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.rfind("IIO context has", 0) == 0 && line.find("devices") != std::string::npos) devices = true;
    if (!devices) continue;
    if (std::regex_search(line, m, count)) {
      if (m[1] != "0") shape.push_back(m[2].str() + " " + m[1].str());
    } else if (std::regex_match(line, m, device)) {
      shape.push_back("device " + m[1].str() + " " + m[2].str());
    } else if (std::regex_search(line, m, channel)) {
      shape.push_back("channel " + m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
  }
  return shape;
}

std::vector<std::string> structure_of_table(const board_table& table) {
  std::vector<std::string> shape;
  auto add_count = [&](const char* what, size_t n) {
    if (n != 0) shape.push_back(std::string(what) + " " + std::to_string(n));
  };
  for (const auto& device : table.devices) {
    shape.push_back("device " + device.id + " " + device.name);
    add_count("channels", device.channels.size());
    for (const auto& channel : device.channels) {
      shape.push_back("channel " + channel.id + " " + channel.name + " " + (channel.output ? "output" : "input"));
      add_count("channel-specific attributes", channel.attrs.size());
    }
    add_count("device-specific attributes", device.attrs.size());
    add_count("buffer-specific attributes", device.buffer_attrs.size());
    add_count("debug attributes", device.debug_attrs.size());
  }
  return shape;
}

TEST(Clients, LibraryExportsExactlyTheRealLibrarysFunctions) {
  temp_dir dir;
  auto exports = [&](const std::string& library) {
    const run_result listed = run_client("nm -D --defined-only \"$(readlink -f '" + library +
                                             "')\" | awk '$3 ~ /^iio_/ {print $3}' | sort -u",
                                         dir.path);
    EXPECT_EQ(listed.status, 0) << listed.err;
    return listed.out;
  };
  const std::string real = exports(IIOSIM_REAL_LIBRARY);
  EXPECT_EQ(std::count(real.begin(), real.end(), '\n'), 144);  // every function of iio.h 0.24
  EXPECT_EQ(exports(sim_dir() + "/libiio.so.0"), real);
}

TEST(Clients, IioInfoListsEachBoardAsItsTable) {
  for (const char* board : kBoards) {
    SCOPED_TRACE(board);
    temp_dir dir;
    const run_result listed = run_client("iio_info", dir.path, {std::string("IIOSIM_BOARD=") + board});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> expected = structure_of_table(table_of(board));
    EXPECT_EQ(structure_of_listing(listed.out), expected);
    EXPECT_GT(expected.size(), 40u);  // the table was read
  }
}

TEST(Clients, IioGenxmlOutputLoadsWithTheRealLibraryWithTheSameStructure) {
  for (const char* board : kBoards) {
    SCOPED_TRACE(board);
    temp_dir dir;
    const std::string env = std::string("IIOSIM_BOARD=") + board;
    const run_result generated = run_client("iio_genxml -u local: | sed -n 3p > board.xml", dir.path, {env});
    ASSERT_EQ(generated.status, 0) << generated.err;
    const run_result live = run_client("iio_info", dir.path, {env});
    run_options real;
    real.use_sim = false;
    real.args = {"-x", dir / "board.xml"};
    const run_result loaded = run_program("/usr/bin/iio_info", dir.path, real);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("IIO context created with xml backend."), std::string::npos);
    EXPECT_EQ(structure_of_listing(loaded.out), structure_of_listing(live.out));
  }
}

TEST(Clients, IioAttrReadsWritesAndShowsTheDriversAnswers) {
  temp_dir dir;
  const std::vector<std::string> env = {"IIOSIM_STATE=" + (dir / "state")};
  const struct {
    const char* command;
    int status;
    const char* out;  // a part of the output
  } cases[] = {
      {"iio_attr -c ad9361-phy altvoltage1 frequency", 0, "2450000000\n"},
      {"iio_attr -c -o ad9361-phy altvoltage1 frequency 915000000", 0, "915000000\n"},
      {"iio_attr -c -o ad9361-phy altvoltage1 frequency", 0, "915000000\n"},  // kept by the state file
      {"iio_attr -c -o ad9361-phy altvoltage1 frequency 10 2>&1", 1, "Invalid argument"},
      {"iio_attr -c -o ad9361-phy voltage0 rf_bandwidth 99000000", 0, "56000000\n"},  // clamped
      {"iio_attr -c -i ad9361-phy voltage0 hardwaregain 30 2>&1", 1, "Operation not supported"},
      {"iio_attr -d ad9361-phy ensm_mode alert", 0, "alert\n"},
      {"iio_attr -d ad9361-phy ensm_mode bogus 2>&1", 1, "Invalid argument"},
      {"iio_attr -D ad9361-phy loopback", 0, "0\n"},
      {"iio_attr -B cf-ad9361-lpc length_align_bytes", 0, "8\n"},
  };
  for (const auto& c : cases) {
    const run_result result = run_client(c.command, dir.path, env);
    EXPECT_EQ(result.status, c.status) << c.command << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << c.command << "\n" << result.out << result.err;
  }
}

// 1000 samples of I/Q words that a DAC could take.
std::string sample_words() {
  std::string bytes;
  for (int n = 0; n < 2000; ++n) {
    const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(((n * 37) % 4096 - 2048) * 16));
    bytes += static_cast<char>(word & 0xff);
    bytes += static_cast<char>(word >> 8);
  }
  return bytes;
}

TEST(Clients, IioWritedevCapturesExactlyItsBytesCyclicOrNot) {
  temp_dir dir;
  const std::string words = sample_words();
  write_file(dir / "tx.bin", words);
  const std::string capture = "IIOSIM_CAPTURE=" + (dir / "tx");
  const run_result streamed =
      run_client("iio_writedev -s 1000 -b 250 cf-ad9361-dds-core-lpc voltage0 voltage1 < tx.bin", dir.path, {capture});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_TRUE(read_file(dir / "tx.sigmf-data") == words);

  // A cyclic buffer is pushed once and repeated until the user stops it.
  const run_result cyclic = run_client(
      "iio_writedev -c -s 1000 -b 1000 cf-ad9361-dds-core-lpc voltage0 voltage1 < tx.bin & pid=$!; "
      "while ! grep -q sample_start cyclic.sigmf-meta 2>/dev/null; do sleep 0.05; done; kill -INT $pid; wait $pid",
      dir.path, {"IIOSIM_CAPTURE=" + (dir / "cyclic")});
  EXPECT_TRUE(read_file(dir / "cyclic.sigmf-data") == words) << cyclic.err;
  EXPECT_NE(read_file(dir / "cyclic.sigmf-meta").find("\"iiosim:cyclic\": true"), std::string::npos);
}

// One second of samples streams in about one second, whatever the block
// size: blocks are paced against fixed deadlines. It can never be faster.
// The upper bound leaves room for a loaded machine, process start-up and a
// client stalled long enough to lose blocks (the reader then waits for
// more), yet catches schedules that drift: those took 2.7 s and more.
TEST(Clients, IioReaddevAndIioWritedevStreamAtTheSampleRate) {
  struct pace_case {
    const char* command;
    long rate_hz;
    long buffer;
  };
  const pace_case cases[] = {
      {"iio_readdev -b %B -s %S cf-ad9361-lpc voltage0 voltage1 > /dev/null", 2500000, 256},
      {"iio_readdev -b %B -s %S cf-ad9361-lpc voltage0 voltage1 > /dev/null", 2500000, 1024},
      {"iio_readdev -b %B -s %S cf-ad9361-lpc voltage0 voltage1 > /dev/null", 2500000, 65536},
      {"iio_readdev -b %B -s %S cf-ad9361-lpc voltage0 voltage1 > /dev/null", 30720000, 65536},
      {"iio_writedev -b %B -s %S cf-ad9361-dds-core-lpc voltage0 voltage1 < /dev/zero", 2500000, 256},
      {"iio_writedev -b %B -s %S cf-ad9361-dds-core-lpc voltage0 voltage1 < /dev/zero", 2500000, 1024},
      {"iio_writedev -b %B -s %S cf-ad9361-dds-core-lpc voltage0 voltage1 < /dev/zero", 2500000, 65536},
      {"iio_writedev -b %B -s %S cf-ad9361-dds-core-lpc voltage0 voltage1 < /dev/zero", 30720000, 65536},
  };
  for (const pace_case& c : cases) {
    temp_dir dir;
    write_file(dir / "board.state", "ad9361-phy/voltage0/in/sampling_frequency=" + std::to_string(c.rate_hz) + "\n");
    std::string command = c.command;
    command.replace(command.find("%B"), 2, std::to_string(c.buffer));
    command.replace(command.find("%S"), 2, std::to_string(c.rate_hz));  // one second of samples
    const auto start = std::chrono::steady_clock::now();
    const run_result run = run_client(command, dir.path, {"IIOSIM_STATE=" + (dir / "board.state")}, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << command << ": " << run.err;
    EXPECT_GE(seconds, 0.99) << command << " at " << c.rate_hz;
    // The sanitizer's unoptimised build of the board cannot fill 30.72
    // million samples a second; it still may not run ahead of the clock.
    if (kInstrumented && c.rate_hz > 2500000) continue;
    EXPECT_LT(seconds, 2.5) << command << " at " << c.rate_hz;
  }
}

TEST(Clients, IioReaddevPlaysARecordingBackDelayedInTheAdcRange) {
  temp_dir dir;
  const std::string words = sample_words();
  write_file(dir / "rec.sigmf-data", words);
  const run_result read = run_client("iio_readdev -s 1500 cf-ad9361-lpc voltage0 voltage1 > rx.bin", dir.path,
                                     {"IIOSIM_RX=" + (dir / "rec") + ",delay=100"});
  ASSERT_EQ(read.status, 0) << read.err;
  const std::string got = read_file(dir / "rx.bin");
  ASSERT_EQ(got.size(), 1500u * 4);
  auto word = [](const std::string& bytes, size_t k) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * k]) |
                                     (static_cast<std::uint8_t>(bytes[2 * k + 1]) << 8));
  };
  // Silence for the delay, then the recording scaled to 12 bits, looped.
  for (size_t k = 0; k < 200; ++k) ASSERT_EQ(word(got, k), 0) << k;
  for (size_t k = 200; k < 3000; ++k) ASSERT_EQ(word(got, k), word(words, (k - 200) % 2000) / 16) << k;
}

TEST(Clients, PythonScriptEnumeratesWritesPushesAndRefills) {
  temp_dir dir;
  const run_result run = run_client(std::string("/usr/bin/python3 ") + IIOSIM_PYTHON_CLIENT + " 8", dir.path,
                                    {"IIOSIM_CAPTURE=" + (dir / "tx")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("ok\n"), std::string::npos) << run.out << run.err;
  const std::string pushed = read_file(dir / "tx.sigmf-data");
  ASSERT_EQ(pushed.size(), 1024u);
  EXPECT_EQ(static_cast<unsigned char>(pushed[255]), 255);
}

// One python3-libiio program transmitting and receiving: it finds the
// cable's delay, and hears nothing over the noise with the cable off.
TEST(Clients, PythonProgramHearsItsTransmitterThroughTheCable) {
  const struct {
    const char* cable;
    const char* lag;  // nullptr: only noise, no lag to find
    double power_db;  // over the noise
  } cases[] = {
      {"delay=333,loss=60", "lag 333\n", 58.5},
      {nullptr, "lag 64\n", 48.5},  // 1500 steps in I and Q, 9 dB down, over a noise power of 8
      {"off", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cable ? c.cable : "default");
    temp_dir dir;
    std::vector<std::string> env = {"IIOSIM_REALTIME=0"};
    if (c.cable) env.push_back(std::string("IIOSIM_CABLE=") + c.cable);
    const run_result run = run_client(std::string("/usr/bin/python3 ") + IIOSIM_LOOPBACK_CLIENT, dir.path, env);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    if (c.lag) {
      EXPECT_NE(run.out.find(c.lag), std::string::npos) << run.out;
    }
    const size_t at = run.out.find("power_db ");
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_NEAR(std::stod(run.out.substr(at + 9)), c.power_db, 0.5) << run.out;
  }
}

// The watcher of a real session: a long-lived client sees the writes of
// short-lived ones in other processes, they see its writes, and its buffer
// keeps theirs off the device until it lets go.
TEST(Clients, LiveClientAndOtherProcessesShareOneBoard) {
  temp_dir dir;
  const run_result run = run_client(std::string("/usr/bin/python3 ") + IIOSIM_SHARED_CLIENT, dir.path);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "before 2450000000\n"
            "iio_attr 0 915000000\n"
            "after 915000000\n"
            "theirs 0 1500000000\n"
            "busy 0 1\n"
            "free 0 0\n")
      << run.err;
}

// The Pluto as the tools find it on USB: a scan lists it, and usb:, its
// URI and local: open the one board (the state file carries the setting
// from one client to the next). The evaluation board is local: only.
TEST(Clients, ToolsAndPythonFindThePlutoOnUsb) {
  temp_dir dir;
  const std::string pluto_entry =
      "0: 0456:b673 (Analog Devices Inc. PlutoSDR (ADALM-PLUTO)), serial=0000000000000000000000000000000000 "
      "[usb:1.2.5]\n";
  const struct {
    const char* board;
    const char* command;
    int status;
    std::string out;  // a part of the output (standard error follows it)
  } cases[] = {
      {"pluto", "iio_info -S usb", 1, "\t" + pluto_entry},  // iio_info ends a scan with status 1
      {"pluto", "iio_info -S", 1, "Available contexts:\n\t" + pluto_entry},
      {"pluto", "iio_info -S local", 1, "\t0: (ad9361-phy,xadc,cf-ad9361-dds-core-lpc,cf-ad9361-lpc on"},
      {"pluto", "iio_attr -a -C", 0, "usb,product: PlutoSDR (ADALM-PLUTO)\n"},
      {"pluto", "iio_attr -u usb: -c ad9361-phy altvoltage1 frequency 915000000", 0, "915000000\n"},
      {"pluto", "iio_attr -u usb:1.2.5 -c ad9361-phy altvoltage1 frequency", 0, "915000000\n"},
      {"pluto", "iio_attr -u local: -c ad9361-phy altvoltage1 frequency", 0, "915000000\n"},
      {"pluto", "iio_attr -a usb -C", 0, "usb,product: PlutoSDR (ADALM-PLUTO)\n"},
      {"pluto", "iio_attr -u usb:1.3.5 -C", 1, "No such device (19)"},
      {"pluto",
       "/usr/bin/python3 -c 'import iio; print(sorted(iio.scan_contexts().items())); print(iio.Context(\"usb:\").name)'",
       0,
       "[('usb:1.2.5', '0456:b673 (Analog Devices Inc. PlutoSDR (ADALM-PLUTO)), "
       "serial=0000000000000000000000000000000000')]\nusb\n"},
      {"ad9361", "iio_info -S", 1, "Available contexts:\n\t0: (Local IIO devices) [local:]\n"},
      {"ad9361", "iio_attr -u usb: -C", 1, "Bad URI: 'usb:'"},
  };
  for (const auto& c : cases) {
    const run_result result = run_client(std::string(c.command) + " 2>&1", dir.path,
                                         {std::string("IIOSIM_BOARD=") + c.board, "IIOSIM_STATE=" + (dir / c.board)});
    EXPECT_EQ(result.status, c.status) << c.command << "\n" << result.out;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << c.command << "\n" << result.out;
  }
  // The evaluation board's scan has only its local entry.
  const run_result eval = run_client("iio_info -S", dir.path, {"IIOSIM_BOARD=ad9361"});
  EXPECT_EQ(eval.out.find("usb:"), std::string::npos) << eval.out;
  // The runner's --board pluto is that board.
  run_options options;
  options.use_sim = false;
  options.env = client_env();
  options.args = {"--board", "pluto", "--", "iio_info", "-S", "usb"};
  const run_result runner = run_program(std::string(IIOSIM_RUNNER), dir.path, options);
  EXPECT_NE(runner.out.find(pluto_entry), std::string::npos) << runner.out << runner.err;
}

TEST(Clients, RunnerSetsTheBoardAndItsLibrary) {
  temp_dir dir;
  run_options options;
  options.use_sim = false;
  options.env = client_env();
  options.args = {"--board", "pluto", "--state", dir / "state", "--", "iio_attr", "-c", "-o", "ad9361-phy",
                  "altvoltage0", "frequency", "3900000000"};
  const run_result refused = run_program(std::string(IIOSIM_RUNNER), dir.path, options);
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;  // beyond the AD9363's band
  options.args = {"--board=pluto", "iio_attr", "-c", "ad9361-phy", "altvoltage0", "frequency_available"};
  const run_result band = run_program(std::string(IIOSIM_RUNNER), dir.path, options);
  EXPECT_EQ(band.out, "[325000000 1 3800000000]\n") << band.err;
  options.args = {"--bogus", "iio_info"};
  EXPECT_EQ(run_program(std::string(IIOSIM_RUNNER), dir.path, options).status, 2);
}

}  // namespace
}  // namespace iiosim
