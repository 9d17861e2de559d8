// SPDX-License-Identifier: GPL-2.0-or-later
// Debian's iiod serving the simulated board to many network clients at
// once: iiod calls into the board's library from one thread per client.
// Everything runs in a network namespace of the test's own and talks on
// its loopback only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "testing/served_board.h"
#include "testing/trace_grammar.h"

namespace iiosim {
namespace {

constexpr int kRounds = 6;
constexpr size_t kReadSamples = 8192;  // per iio_readdev, two 16-bit words each

using testing::accepts_connections;
using testing::client_environment;
using testing::enter_own_network;
using testing::spawn;

std::vector<std::string> environment(const std::vector<std::string>& extra = {}) { return client_environment(extra); }

// iiod, stopped at the end of the test whatever happens (it takes a minute
// to stop of its own on SIGTERM: its retries of the mDNS service).
struct server_process {
  pid_t pid = -1;
  bool alive() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) pid = -1;
    return pid > 0;
  }
  ~server_process() {
    if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
};

// What a client prints: the exact text, or (for iio_readdev) a byte count.
struct client {
  std::vector<std::string> args;  // after "iio_attr -u URI" or "iio_readdev -u URI"
  std::string out;
  std::optional<size_t> bytes;
};

std::string described(const client& c) {
  std::string text;
  for (const std::string& arg : c.args) text += " " + arg;
  return text;
}

// Each writer owns one attribute, so its answer (the value read back) is
// known: per round one of three values, as the driver shows it.
struct writer {
  std::vector<std::string> attribute;
  std::string values[3];
  std::string shown[3];
};

const writer kWriters[] = {
    {{"-c", "-o", "ad9361-phy", "altvoltage1", "frequency"}, {"915000000", "2450000000", "433000000"}, {}},
    {{"-c", "-o", "ad9361-phy", "altvoltage0", "frequency"}, {"870000000", "2400000000", "1000000000"}, {}},
    {{"-c", "-o", "ad9361-phy", "voltage0", "hardwaregain"},
     {"-20", "-5", "-40.25"},
     {"-20.000000 dB", "-5.000000 dB", "-40.250000 dB"}},
    {{"-c", "-o", "ad9361-phy", "voltage1", "hardwaregain"},
     {"-30.5", "-1", "-60"},
     {"-30.500000 dB", "-1.000000 dB", "-60.000000 dB"}},
    {{"-c", "-i", "ad9361-phy", "voltage0", "sampling_frequency"}, {"2500000", "10000000", "30720000"}, {}},
    {{"-c", "-i", "ad9361-phy", "voltage0", "gain_control_mode"}, {"manual", "fast_attack", "hybrid"}, {}},
    {{"-c", "-i", "ad9361-phy", "voltage1", "rf_port_select"}, {"B_BALANCED", "A_N", "C_P"}, {}},
    {{"-c", "-o", "ad9361-phy", "altvoltage1", "powerdown"}, {"1", "0", "1"}, {}},
    {{"-d", "ad9361-phy", "dcxo_tune_coarse"}, {"12", "30", "7"}, {}},
    {{"-d", "ad9361-phy", "calib_mode"}, {"manual", "auto", "tx_quad"}, {}},
    {{"-d", "ad9361-phy", "ensm_mode"}, {"alert", "fdd", "wait"}, {}},
    {{"-D", "ad9361-phy", "loopback"}, {"1", "2", "0"}, {}},
};

// Attributes that no writer touches read as at power-on.
const client kReaders[] = {
    {{"-c", "-i", "ad9361-phy", "voltage0", "rf_port_select"}, "A_BALANCED\n", {}},
    {{"-c", "-o", "ad9361-phy", "voltage0", "rf_port_select"}, "A\n", {}},
    {{"-c", "-o", "ad9361-phy", "voltage1", "rf_port_select"}, "A\n", {}},
    {{"-c", "-i", "ad9361-phy", "voltage1", "gain_control_mode"}, "slow_attack\n", {}},
    {{"-c", "-o", "ad9361-phy", "altvoltage1", "frequency_available"}, "[46875001 1 6000000000]\n", {}},
    {{"-d", "ad9361-phy", "ensm_mode_available"}, "sleep wait alert fdd pinctrl pinctrl_fdd_indep\n", {}},
    {{"-d", "ad9361-phy", "dcxo_tune_fine"}, "5920\n", {}},
    {{"-B", "cf-ad9361-lpc", "length_align_bytes"}, "8\n", {}},
    {{"-c", "-i", "xadc", "temp0", "raw"}, "2641\n", {}},
};

std::string shown_value(const writer& w, int round) {
  const int at = round % 3;
  return (w.shown[at].empty() ? w.values[at] : w.shown[at]) + "\n";
}

// The 32 clients of one round: a writer per owned attribute, two readers
// of each untouched one, two iio_readdev on the receiver.
std::vector<client> round_clients(int round) {
  std::vector<client> clients;
  for (const writer& w : kWriters) {
    client c{w.attribute, shown_value(w, round), {}};
    c.args.push_back(w.values[round % 3]);
    clients.push_back(c);
  }
  for (int copy = 0; copy < 2; ++copy)
    for (const client& reader : kReaders) clients.push_back(reader);
  for (int copy = 0; copy < 2; ++copy)
    clients.push_back({{"-s", std::to_string(kReadSamples), "cf-ad9361-lpc", "voltage0", "voltage1"}, "", kReadSamples * 4});
  return clients;
}

// Runs the clients all at once (each bounded in time) and checks every
// exit status and answer.
void run_clients(const std::vector<client>& clients, const temp_dir& dir, const std::string& label) {
  std::vector<pid_t> pids;
  for (size_t k = 0; k < clients.size(); ++k) {
    const std::string program = clients[k].bytes ? "/usr/bin/iio_readdev" : "/usr/bin/iio_attr";
    std::vector<std::string> argv = {"/usr/bin/timeout", "60", program, "-u", "ip:127.0.0.1"};
    argv.insert(argv.end(), clients[k].args.begin(), clients[k].args.end());
    const std::string name = dir / (label + "-" + std::to_string(k));
    pids.push_back(spawn(argv, environment(), name + ".out", name + ".err"));
  }
  for (size_t k = 0; k < clients.size(); ++k) {
    SCOPED_TRACE(label + ", client" + described(clients[k]));
    ASSERT_GT(pids[k], 0);
    int status = 0;
    ASSERT_EQ(waitpid(pids[k], &status, 0), pids[k]);
    const std::string name = dir / (label + "-" + std::to_string(k));
    const std::string out = read_file(name + ".out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << read_file(name + ".err");
    if (clients[k].bytes)
      EXPECT_EQ(out.size(), *clients[k].bytes);
    else
      EXPECT_EQ(out, clients[k].out);
  }
}

TEST(Iiod, ThirtyTwoClientsAtOnceForSeveralRoundsAllGetTheirAnswers) {
  if (const std::string refused = enter_own_network(); !refused.empty())
    GTEST_SKIP() << "no network namespace of our own: " << refused;
  temp_dir dir;

  std::vector<std::string> server_env = {"LD_LIBRARY_PATH=" + sim_dir(), "IIOSIM_REALTIME=0",
                                         "IIOSIM_TRACE=" + (dir / "trace"), "IIOSIM_STATE=" + (dir / "state"),
                                         "IIOSIM_NAME=test-" + std::to_string(getpid())};  // removed at exit
#ifdef IIOSIM_SERVER_PRELOAD
  // A sanitizer build's library needs its runtime loaded into iiod first.
  server_env.push_back("LD_PRELOAD=" IIOSIM_SERVER_PRELOAD);
  server_env.push_back(IIOSIM_SERVER_OPTIONS);
#endif
  server_process server;
  server.pid = spawn({"/usr/sbin/iiod"}, environment(server_env), dir / "iiod.out", dir / "iiod.err");
  ASSERT_GT(server.pid, 0);
  // Up to ten seconds for iiod to listen.
  for (int tries = 0; tries < 500 && server.alive() && !accepts_connections(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(server.alive()) << read_file(dir / "iiod.err");
  ASSERT_TRUE(accepts_connections());

  for (int round = 0; round < kRounds && !HasFailure(); ++round)
    run_clients(round_clients(round), dir, "round" + std::to_string(round));
  // What the last round wrote is what the board holds.
  std::vector<client> read_back;
  for (const writer& w : kWriters) read_back.push_back({w.attribute, shown_value(w, kRounds - 1), {}});
  if (!HasFailure()) run_clients(read_back, dir, "read-back");
  // (The trace checked before the _all calls below: their values are
  // every attribute's text, beyond the grammar's.)
  testing::expect_whole_trace_lines(read_lines(dir / "trace"));

  // The _all calls, which libiio's network backend sends as one block of
  // every attribute: the device's block holds what the writers left.
  const std::string all = dir / "read-all";
  const pid_t reader = spawn({"/usr/bin/timeout", "60", "/usr/bin/python3", IIOSIM_READ_ALL_CLIENT, "ip:127.0.0.1"},
                             environment(), all + ".out", all + ".err");
  ASSERT_GT(reader, 0);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(all + ".err");
  const std::vector<std::string> lines = read_lines(all + ".out");
  const writer& ensm_mode = kWriters[10];
  std::string last_mode = shown_value(ensm_mode, kRounds - 1);
  last_mode.pop_back();  // its newline
  for (const std::string& expected : {std::string("channel 0"), std::string("device 0"), std::string("raw=2641"),
                                      "ensm_mode=" + last_mode, std::string("dcxo_tune_fine=5920")})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << " not in the _all answers";

  EXPECT_TRUE(server.alive()) << read_file(dir / "iiod.out") << read_file(dir / "iiod.err");
}

}  // namespace
}  // namespace iiosim
