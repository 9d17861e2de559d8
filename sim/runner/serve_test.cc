// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run --serve: Debian's libiio clients reach the simulated board as
// ip:127.0.0.1 through Debian's iiod, and stopping the runner stops iiod.
// Everything runs in a network namespace of the test's own and talks on
// its loopback only.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "testing/served_board.h"

namespace iiosim {
namespace {

using namespace std::chrono_literals;
using testing::accepts_connections;
using testing::client_environment;
using testing::spawn;
using testing::wait_status;

const std::string kUri = "ip:127.0.0.1";

// What the board's library needs in every process that loads it: in the
// sanitizer build, the sanitizer's runtime first.
std::vector<std::string> board_environment(std::vector<std::string> env) {
#ifdef IIOSIM_SERVER_PRELOAD
  env.push_back("LD_PRELOAD=" IIOSIM_SERVER_PRELOAD);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  return client_environment(env);
}

// `iiosim-run [RUNNER_ARGS] --serve` until the test ends; SIGKILL then,
// which takes iiod with it.
struct served_board {
  pid_t pid = -1;
  std::string err;

  // Empty when iiod listens within ten seconds, else what went wrong.
  std::string start(const temp_dir& dir, std::vector<std::string> runner_args) {
    std::vector<std::string> argv = {program_path("iiosim-run")};
    // A board of the test's own: the user's default one may be another
    // build's, and SIGKILL leaves the board's segment behind.
    const auto named = std::find(runner_args.begin(), runner_args.end(), "--name");
    if (named == runner_args.end()) runner_args.insert(runner_args.begin(), {"--name", "serve-test-" + std::to_string(getpid())});
    // The segment's name, as the board's library gives it.
    segment = "/iiosim-" + std::to_string(geteuid()) + "-" + *(std::find(runner_args.begin(), runner_args.end(), "--name") + 1);
    argv.insert(argv.end(), runner_args.begin(), runner_args.end());
    argv.push_back("--serve");
    err = dir / "serve.err";
    pid = spawn(argv, board_environment({}), dir / "serve.out", err);
    if (pid < 0) return "cannot start iiosim-run";
    for (int tries = 0; tries < 500 && !accepts_connections(); ++tries) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return "iiosim-run --serve ended: " + read_file(err);
      }
      std::this_thread::sleep_for(20ms);
    }
    return accepts_connections() ? "" : "iiod does not listen: " + read_file(err);
  }
  ~served_board() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    if (!segment.empty()) shm_unlink(segment.c_str());
  }
  std::string segment;
};

struct finished {
  int status = -1;  // wait status
  std::string out, err;
  bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a client to its end (bounded by timeout(1)) in `dir`.
finished run(const temp_dir& dir, const std::string& label, std::vector<std::string> argv,
             const std::vector<std::string>& env) {
  argv.insert(argv.begin(), {"/usr/bin/timeout", "60"});
  const std::string out = dir / (label + ".out"), err = dir / (label + ".err");
  finished result;
  result.status = wait_status(spawn(argv, env, out, err));
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

// A network client: Debian's program and libiio, the board at kUri.
finished network(const temp_dir& dir, const std::string& label, const std::string& program,
                 std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/" + program, "-u", kUri});
  return run(dir, label, args, client_environment());
}

class Serve : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string refused = testing::enter_own_network(); !refused.empty())
      GTEST_SKIP() << "no network namespace of our own: " << refused;
    ASSERT_FALSE(accepts_connections()) << "something already listens on port " << testing::kIiodPort;
  }
  temp_dir dir;
};

TEST_F(Serve, RealClientsReachTheBoardAsAnIpContext) {
  served_board board;
  ASSERT_EQ(board.start(dir, {"--no-realtime", "--state", dir / "state", "--capture", dir / "tx"}), "");

  const finished info = network(dir, "info", "iio_info", {});
  EXPECT_TRUE(info.ok()) << info.err;
  for (const char* device : {"ad9361-phy", "cf-ad9361-lpc", "cf-ad9361-dds-core-lpc", "xadc"})
    EXPECT_NE(info.out.find(device), std::string::npos) << device << " not in iio_info's listing";

  // Writes go through the driver's rules on the served board and read
  // back as it shows them; a refused one leaves the value alone. Each
  // accepted one is in the board's state file.
  struct attribute_case {
    std::vector<std::string> attribute;
    const char* value;
    bool taken;
    const char* shown;       // what a read then gives
    const char* state_line;  // in the state file afterwards
  };
  const attribute_case cases[] = {
      {{"-c", "-o", "ad9361-phy", "altvoltage1", "frequency"}, "915000000", true, "915000000",
       "ad9361-phy/altvoltage1/out/frequency=915000000"},
      {{"-c", "-o", "ad9361-phy", "altvoltage1", "frequency"}, "10", false, "915000000",
       "ad9361-phy/altvoltage1/out/frequency=915000000"},
      {{"-c", "-o", "ad9361-phy", "voltage0", "hardwaregain"}, "-10.3", true, "-10.250000 dB",
       "ad9361-phy/voltage0/out/hardwaregain=-10.250000"},
      {{"-c", "-i", "ad9361-phy", "voltage0", "rf_port_select"}, "B_BALANCED", true, "B_BALANCED",
       "ad9361-phy/voltage0/in/rf_port_select=B_BALANCED"},
      {{"-d", "ad9361-phy", "ensm_mode"}, "alert", true, "alert", "ad9361-phy/ensm_mode=alert"},
  };
  for (const auto& c : cases) {
    std::string label = c.attribute[c.attribute.size() - 1] + "=" + c.value;
    SCOPED_TRACE(label);
    std::vector<std::string> write = c.attribute;
    write.push_back(c.value);
    const finished written = network(dir, "write", "iio_attr", write);
    EXPECT_EQ(written.ok(), c.taken) << written.out << written.err;
    const finished read = network(dir, "read", "iio_attr", c.attribute);
    EXPECT_TRUE(read.ok()) << read.err;
    EXPECT_EQ(read.out, std::string(c.shown) + "\n");
    const std::vector<std::string> state = read_lines(dir / "state");
    EXPECT_NE(std::find(state.begin(), state.end(), c.state_line), state.end()) << read_file(dir / "state");
  }

  const finished received = network(dir, "readdev", "iio_readdev", {"-s", "4096", "cf-ad9361-lpc", "voltage0", "voltage1"});
  EXPECT_TRUE(received.ok()) << received.err;
  EXPECT_EQ(received.out.size(), 4096u * 4);

  // iio_writedev -c pushes one cyclic buffer and holds it until stopped:
  // the board records exactly the bytes sent, once.
  std::string samples;
  for (int k = 0; k < 4096; ++k) samples.push_back(static_cast<char>((k * 37 + 11) & 0xff));
  write_file(dir / "cyclic.bin", samples);
  const std::string out = dir / "writedev.out", err = dir / "writedev.err";
  const pid_t writer = spawn({"/bin/sh", "-c", "exec /usr/bin/iio_writedev -u " + kUri +
                                                   " -c -b 1024 cf-ad9361-dds-core-lpc voltage0 voltage1 < " +
                                                   (dir / "cyclic.bin")},
                             client_environment(), out, err);
  ASSERT_GT(writer, 0);
  for (int tries = 0; tries < 1000 && read_file(dir / "tx.sigmf-meta").find("iiosim:cyclic") == std::string::npos;
       ++tries)
    std::this_thread::sleep_for(20ms);
  kill(writer, SIGINT);
  const int status = wait_status(writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << read_file(err);
  EXPECT_EQ(read_file(dir / "tx.sigmf-data"), samples);
  EXPECT_NE(read_file(dir / "tx.sigmf-meta").find("\"iiosim:cyclic\": true"), std::string::npos)
      << read_file(dir / "tx.sigmf-meta");

  // python3-libiio: enumerates, writes and reads, pushes and refills.
  const finished python = run(dir, "python", {"/usr/bin/python3", IIOSIM_PYTHON_CLIENT, "8", kUri}, client_environment());
  EXPECT_TRUE(python.ok()) << python.out << python.err;
  EXPECT_NE(python.out.find("ok\n"), std::string::npos) << python.out << python.err;
}

// iiod alone takes about a minute to end on SIGTERM; the runner ends it
// within its grace. A runner killed outright takes iiod with it.
TEST_F(Serve, StoppingTheRunnerStopsIiod) {
  const struct {
    int signal;
    int status;  // the runner's wait status
  } cases[] = {{SIGINT, 0}, {SIGTERM, 0}, {SIGHUP, 0}, {SIGKILL, SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    served_board board;
    ASSERT_EQ(board.start(dir, {"--no-realtime"}), "");
    const auto asked = std::chrono::steady_clock::now();
    kill(board.pid, c.signal);
    const int status = wait_status(board.pid);
    board.pid = -1;
    EXPECT_EQ(status, c.status) << read_file(board.err);
    // Nothing listens any more once iiod is gone (a killed runner's iiod
    // goes a moment after it).
    for (int tries = 0; tries < 250 && accepts_connections(); ++tries) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(accepts_connections());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  }
}

// A client of the board's library in this machine: Debian's program run
// by iiosim-run on the board named `name`.
finished local(const temp_dir& dir, const std::string& label, const std::string& name, const std::string& program,
               const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program_path("iiosim-run"), "--no-realtime", "--name", name, "/usr/bin/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(dir, label, argv, board_environment({}));
}

// seqcaster on the board in this machine while network clients use it:
// each side sees the other's settings, and the device that seqcaster
// transmits on is busy for the network until seqcaster ends.
TEST_F(Serve, LocalProgramAndNetworkClientsShareOneBoard) {
  const std::string name = "serve-test-" + std::to_string(getpid());
  served_board board;
  ASSERT_EQ(board.start(dir, {"--no-realtime", "--name", name}), "");
  const std::vector<std::string> rx_lo = {"-c", "-o", "ad9361-phy", "altvoltage0", "frequency"};
  std::vector<std::string> write = rx_lo;
  write.push_back("1000000000");
  ASSERT_TRUE(local(dir, "probe", name, "iio_attr", write).ok());
  ASSERT_EQ(network(dir, "probe-read", "iio_attr", rx_lo).out, "1000000000\n") << "a local write not seen through iiod";

  // seqcaster in a copy of its example, holding its cyclic buffer.
  const std::string work = dir / "seqcaster";
  for (const char* file : {"conf/tx.conf", "seq/seq1.txt"})
    write_file(work + "/" + file, read_file(std::string(IIOSIM_SEQCASTER_EXAMPLE) + "/" + file));
  const pid_t caster =
      spawn({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" --no-realtime --name \"$3\" --trace \"$4\" \"$5\"", "sh", work,
             program_path("iiosim-run"), name, dir / "seqcaster.trace", program_path("seqcaster")},
            board_environment({}), dir / "seqcaster.out", dir / "seqcaster.err");
  ASSERT_GT(caster, 0);
  struct stop_caster {
    pid_t pid;
    ~stop_caster() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } stop{caster};
  for (int tries = 0; tries < 1500; ++tries) {
    if (read_file(dir / "seqcaster.trace").find("push cf-ad9361-dds-core-lpc") != std::string::npos) break;
    ASSERT_EQ(waitpid(caster, nullptr, WNOHANG), 0) << read_file(dir / "seqcaster.err");
    std::this_thread::sleep_for(20ms);
  }

  // seqcaster's settings (examples/seqcaster/conf/tx.conf) seen over the
  // network, and a network write seen locally.
  const struct {
    std::vector<std::string> attribute;
    const char* value;
  } settings[] = {
      {{"-c", "-o", "ad9361-phy", "altvoltage1", "frequency"}, "2400000000\n"},
      {{"-c", "-o", "ad9361-phy", "voltage0", "sampling_frequency"}, "3000000\n"},
  };
  for (const auto& setting : settings)
    EXPECT_EQ(network(dir, "read", "iio_attr", setting.attribute).out, setting.value) << setting.attribute[3];
  write = rx_lo;
  write.push_back("2000000000");
  EXPECT_TRUE(network(dir, "write", "iio_attr", write).ok());
  EXPECT_EQ(local(dir, "read-local", name, "iio_attr", rx_lo).out, "2000000000\n");

  // A network buffer on the device seqcaster holds: EBUSY, as the kernel
  // gives; once seqcaster has ended the device is free again.
  write_file(dir / "block.bin", std::string(1024, '\0'));
  const std::string writedev = "exec /usr/bin/iio_writedev -u " + kUri + " -b 256 -s 256 cf-ad9361-dds-core-lpc voltage0 voltage1 < " +
                               (dir / "block.bin");
  const finished busy = run(dir, "busy", {"/bin/sh", "-c", writedev}, client_environment());
  EXPECT_FALSE(busy.ok());
  EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
  kill(caster, SIGINT);
  const int status = wait_status(caster);
  stop.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "seqcaster.err");
  const finished free = run(dir, "free", {"/bin/sh", "-c", writedev}, client_environment());
  EXPECT_TRUE(free.ok()) << free.err;
}

}  // namespace
}  // namespace iiosim
