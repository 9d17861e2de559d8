// SPDX-License-Identifier: GPL-2.0-or-later
// The operation trace and the SigMF capture of pushed samples.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

// Tests the two files the simulator leaves behind: the trace of libiio calls, and the SigMF
// recording of pushed samples. Settings go in through environment variables before a context is
// opened; the files are then read back and compared with the calls made. Disk-full cases run in a
// child process with a file size limit, which reports through its exit status and its captured
// stderr. The recording tests fill buffers with counting words, so that a lost, repeated or cut
// sample shows up in the data.
struct child_run {
  int status = -1;  // exit status, -1 when killed
  std::string err;
};

// Runs `body` in a child process whose files cannot grow past `limit`
// bytes: a write beyond it fails with EFBIG, as one on a full disk fails
// with ENOSPC (SIGXFSZ ignored, as a program that handles it would).
child_run run_with_file_limit(rlim_t limit, const std::function<int()>& body) {
  int err_pipe[2];
  // Without a pipe the default result goes back, whose status of -1 fails the caller's check.
  if (pipe(err_pipe) != 0) return {};
  // Text still buffered at the fork would otherwise be written by both processes.
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(err_pipe[0]);
    dup2(err_pipe[1], STDERR_FILENO);
    signal(SIGXFSZ, SIG_IGN);
    // Sets the soft and the hard limit, in the child only, so the test process can still write its
    // own files. The limit does not apply to the stderr pipe.
    const rlimit size = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    // Leaves without running the exit handlers and stdio flushing inherited from the test process.
    // The body's return value becomes the exit status.
    _exit(body());
  }
  // The parent must drop its own write end, or the read loop would never see the end of the pipe.
  close(err_pipe[1]);
  child_run run;
  char chunk[4096];
  // Reads to the end before waiting for the child: a child that writes more than the pipe holds
  // would otherwise block while the parent waits. An interrupted read is tried again.
  for (ssize_t n; (n = read(err_pipe[0], chunk, sizeof chunk)) != 0;)
    if (n > 0) run.err.append(chunk, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  close(err_pipe[0]);
  int status = 0;
  // A child killed by a signal keeps the initial -1, which no normal exit status can equal.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

using TraceAndCapture = SimTest;

TEST_F(TraceAndCapture, EveryOperationLeavesItsLineInCallOrder) {
  const std::string trace = dir / "trace";
  set("IIOSIM_TRACE", trace);
  set("IIOSIM_FAULTS", "read-fail=ad9361-phy/voltage0/in/hardwaregain");
  // The trace and fault settings above have to be in place before the context opens.
  iio_context* ctx = iio_create_local_context();
  ASSERT_NE(ctx, nullptr);
  iio_device* phy = iio_context_find_device(ctx, "ad9361-phy");
  EXPECT_EQ(iio_context_find_device(ctx, "ad9364-phy"), nullptr);
  iio_channel* rx = iio_device_find_channel(phy, "voltage0", false);
  // Asked for by name; the trace below lists it under its id, altvoltage1.
  iio_channel* tx_lo = iio_device_find_channel(phy, "TX_LO", true);
  EXPECT_EQ(iio_device_find_channel(phy, "temp9", false), nullptr);
  char text[64];
  long long value = 0;
  // The count includes the terminating null: 10 characters and 1 give 11.
  EXPECT_EQ(iio_channel_attr_write(rx, "rf_port_select", "A_BALANCED"), 11);
  // The line break must show up escaped in the trace, or one operation would spill over two lines.
  EXPECT_EQ(iio_channel_attr_write(rx, "rf_port_select", "A\nB"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(tx_lo, "frequency", 2500000000), 0);
  EXPECT_EQ(iio_channel_attr_write_longlong(tx_lo, "frequency", 1), -EINVAL);
  // "slow_attack" has 11 characters, 12 with the terminator. The same read with only 4 bytes of
  // room fails with -EFBIG below.
  EXPECT_EQ(iio_channel_attr_read(rx, "gain_control_mode", text, sizeof text), 12);
  EXPECT_EQ(iio_channel_attr_read_longlong(tx_lo, "frequency", &value), 0);
  // The attribute exists but is the one named in IIOSIM_FAULTS, so its read fails with -EINVAL.
  EXPECT_EQ(iio_channel_attr_read(rx, "hardwaregain", text, sizeof text), -EINVAL);
  EXPECT_EQ(iio_channel_attr_read(rx, "gain_control_mode", text, 4), -EFBIG);
  EXPECT_EQ(iio_channel_attr_read(rx, "nonsense", text, sizeof text), -ENOENT);
  iio_device* dds = iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc");
  iio_channel* i = iio_device_find_channel(dds, "voltage0", true);
  iio_channel* q = iio_device_find_channel(dds, "voltage1", true);
  iio_channel_enable(i);
  // A buffer of zero samples is refused, and the refusal gets its trace line too.
  EXPECT_EQ(iio_device_create_buffer(dds, 0, false), nullptr);
  iio_channel_enable(q);
  iio_buffer* buffer = iio_device_create_buffer(dds, 8, false);
  ASSERT_NE(buffer, nullptr);
  // 8 samples of two enabled 16-bit channels: 8 * 2 * 2 = 32 bytes.
  EXPECT_EQ(iio_buffer_push(buffer), 32);
  // Refilling is for receiving, so a transmit buffer answers -EBADF.
  EXPECT_EQ(iio_buffer_refill(buffer), -EBADF);
  iio_buffer_destroy(buffer);
  iio_channel_disable(i);
  iio_channel_disable(q);
  iio_context_destroy(ctx);

  // Read after the context is destroyed, so its closing line is included. Errors appear as
  // negative errno numbers: -22 is EINVAL, -27 EFBIG, -2 ENOENT and -9 EBADF. A refused write
  // still shows its value, while a failed read shows nothing after the equals sign.
  EXPECT_EQ(read_file(trace),
            "context-local ok\n"
            "find-device ad9361-phy ok\n"
            "find-device ad9364-phy missing\n"
            "find-channel ad9361-phy voltage0 in ok\n"
            "find-channel ad9361-phy altvoltage1 out ok\n"
            "find-channel ad9361-phy temp9 in missing\n"
            "write ad9361-phy voltage0 in rf_port_select -> 11 = A_BALANCED\n"
            "write ad9361-phy voltage0 in rf_port_select -> -22 = A\\nB\n"
            "write ad9361-phy altvoltage1 out frequency -> 0 = 2500000000\n"
            "write ad9361-phy altvoltage1 out frequency -> -22 = 1\n"
            "read ad9361-phy voltage0 in gain_control_mode -> 12 = slow_attack\n"
            "read ad9361-phy altvoltage1 out frequency -> 0 = 2500000000\n"
            "read ad9361-phy voltage0 in hardwaregain -> -22 = \n"
            "read ad9361-phy voltage0 in gain_control_mode -> -27 = \n"
            "read ad9361-phy voltage0 in nonsense -> -2 = \n"
            "find-device cf-ad9361-dds-core-lpc ok\n"
            "find-channel cf-ad9361-dds-core-lpc voltage0 out ok\n"
            "find-channel cf-ad9361-dds-core-lpc voltage1 out ok\n"
            "enable cf-ad9361-dds-core-lpc voltage0 out\n"
            "create-buffer cf-ad9361-dds-core-lpc 0 noncyclic fail\n"
            "enable cf-ad9361-dds-core-lpc voltage1 out\n"
            "create-buffer cf-ad9361-dds-core-lpc 8 noncyclic ok\n"
            "push cf-ad9361-dds-core-lpc 8 -> 32\n"
            "refill cf-ad9361-dds-core-lpc -> -9\n"
            "destroy-buffer cf-ad9361-dds-core-lpc\n"
            "disable cf-ad9361-dds-core-lpc voltage0 out\n"
            "disable cf-ad9361-dds-core-lpc voltage1 out\n"
            "destroy-context\n");
}

TEST_F(TraceAndCapture, FailedContextIsTracedAndANewRunStartsANewTrace) {
  const std::string trace = dir / "trace";
  // The old text must be gone even though the first context of the new run fails to open.
  write_file(trace, "left from an earlier run\n");
  set("IIOSIM_TRACE", trace);
  set("IIOSIM_FAULTS", "no-context");
  EXPECT_EQ(iio_create_local_context(), nullptr);
  EXPECT_EQ(read_file(trace), "context-local fail\n");

  // While one context is open, a second one continues the same trace.
  set("IIOSIM_FAULTS", nullptr);
  iio_context* first = iio_create_local_context();
  iio_context* second = iio_create_local_context();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  iio_context_destroy(second);
  iio_context_destroy(first);
  // The earlier "context-local fail" line is gone: a context opened while no other is open starts
  // the trace afresh, while the second one here only adds to it.
  EXPECT_EQ(read_file(trace), "context-local ok\ncontext-local ok\ndestroy-context\ndestroy-context\n");
}

// The trace is opened as the state file and the capture are: a regular
// file, or a FIFO that a reader holds open, never a link or a device node,
// and never a wait for a reader.
TEST_F(TraceAndCapture, TraceGoesOnlyIntoARegularFileOrAReadFifo) {
  // The link points at this file, so its content shows whether anything was written through the
  // link.
  const std::string victim = dir / "victim";
  write_file(victim, "keep me\n");
  ASSERT_EQ(symlink(victim.c_str(), (dir / "link").c_str()), 0);
  // Nobody reads the FIFO yet; opening it for writing in the ordinary blocking way would hang the
  // test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } refused[] = {
      {dir / "link", "not a regular file or FIFO"},
      {"/dev/null", "not a regular file or FIFO"},
      {dir.path, "not a regular file or FIFO"},
      {dir / "fifo", "a FIFO that no process reads"},
  };
  for (const auto& c : refused) {
    set("IIOSIM_TRACE", c.path);
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(iio_create_local_context(), nullptr) << c.path;
    EXPECT_EQ(errno, EINVAL) << c.path;
    // The message has to name the variable, the path and the reason, since errno is EINVAL in each
    // of these cases.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "iiosim: IIOSIM_TRACE: cannot open \"" + c.path + "\": " + c.reason + "\n");
  }
  EXPECT_EQ(read_file(victim), "keep me\n");

  // With a reader the FIFO gets the lines.
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  // The reader is opened without blocking, as there is no writer yet, and before the context that
  // needs it.
  ASSERT_GE(reader, 0);
  set("IIOSIM_TRACE", dir / "fifo");
  open_context();
  iio_context_destroy(context);
  // Drops the pointer to the destroyed context; open_context sets it again below.
  context = nullptr;
  // Zeroed and read with one byte to spare, so the text stays terminated for the string
  // comparison.
  char text[64] = {};
  // One read is enough: both lines are already in the FIFO, 17 + 16 = 33 bytes.
  EXPECT_GT(read(reader, text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "context-local ok\ndestroy-context\n");

  // A reader that goes away costs the trace, never the traced program
  // (the write would raise SIGPIPE).
  open_context();
  // Closed only after the context has opened, so the failure comes from a later trace write and
  // not from opening.
  close(reader);
  ::testing::internal::CaptureStderr();
  // Three traced calls succeed without a reader, yet only one message may appear.
  for (int i = 0; i < 3; ++i) EXPECT_NE(iio_context_find_device(context, "ad9361-phy"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "iiosim: IIOSIM_TRACE: cannot write \"" + (dir / "fifo") + "\": Broken pipe; trace lines are lost\n");
  // If SIGPIPE were merely blocked during the write, it would stay pending and strike on
  // unblocking. It must not be left behind.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(TraceAndCapture, FailedTraceWriteIsReportedOnce) {
  const std::string trace = dir / "trace";
  set("IIOSIM_TRACE", trace);
  const child_run run = run_with_file_limit(100, [] {
    iio_context* ctx = iio_create_local_context();
    // Test assertions made in the child would not reach the parent, so each step that can fail has
    // its own exit status.
    if (ctx == nullptr) return 1;
    for (int i = 0; i < 20; ++i)
      if (iio_context_find_device(ctx, "ad9361-phy") == nullptr) return 2;
    iio_context_destroy(ctx);
    return 0;
  });
  // Losing the trace must not make any of the traced calls fail.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "iiosim: IIOSIM_TRACE: cannot write \"" + trace + "\": File too large; trace lines are lost\n");
  // Compares only the start of the file; how much of the line at the limit remains is left open.
  EXPECT_EQ(read_file(trace).rfind("context-local ok\nfind-device ad9361-phy ok\n", 0), 0u);
}

class Capture : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // Path without an ending; data() and meta() add the two file suffixes.
    prefix = dir / "tx";
    set("IIOSIM_CAPTURE", prefix);
  }
  iio_buffer* tx_buffer(size_t samples, bool cyclic) {
    open_context();
    iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
    i = iio_device_find_channel(dds, "voltage0", true);
    iio_channel_enable(i);
    iio_channel_enable(iio_device_find_channel(dds, "voltage1", true));
    return iio_device_create_buffer(dds, samples, cyclic);
  }
  // Fills the buffer's I and Q words with base, base+1, ...
  void fill(iio_buffer* buffer, std::int16_t base) {
    auto* word = static_cast<std::int16_t*>(iio_buffer_first(buffer, i));
    auto* end = static_cast<std::int16_t*>(iio_buffer_end(buffer));
    // The 16-bit counter wraps around from 32767 to -32768 in large buffers.
    for (std::int16_t n = base; word < end; ++word, ++n) *word = n;
  }
  // Takes the bytes in the machine's own order, which matches the ci16_le data on a little-endian
  // host. An odd byte at the end would be dropped.
  std::vector<std::int16_t> data() const {
    const std::string bytes = read_file(prefix + ".sigmf-data");
    std::vector<std::int16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    return words;
  }
  std::string meta() const { return read_file(prefix + ".sigmf-meta"); }

  std::string prefix;
  iio_channel* i = nullptr;
};

TEST_F(Capture, CyclicBufferIsRecordedOnce) {
  iio_buffer* buffer = tx_buffer(3, true);
  ASSERT_NE(buffer, nullptr);
  // Returns 8: seven digits and the terminator. The rate set here must appear in the metadata.
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "sampling_frequency", "2500000"), 8);
  fill(buffer, -3);
  ASSERT_EQ(iio_buffer_push(buffer), 12);
  // A cyclic buffer repeats by itself, so a second push is refused and must not add to the
  // recording.
  ASSERT_EQ(iio_buffer_push(buffer), -EBUSY);
  iio_buffer_destroy(buffer);
  // 3 samples are 6 words, counted up from -3, and they appear a single time.
  EXPECT_EQ(data(), (std::vector<std::int16_t>{-3, -2, -1, 0, 1, 2}));
  // The whole text is compared, so a change in layout or key order fails here too. The test sets
  // no transmit frequency, so the one shown is what the board starts with.
  EXPECT_EQ(meta(),
            "{\n"
            "  \"global\": {\n"
            "    \"core:datatype\": \"ci16_le\",\n"
            "    \"core:version\": \"1.2.5\",\n"
            "    \"core:sample_rate\": 2500000,\n"
            "    \"core:hw\": \"iiosim simulated AD9361 board, transmit path cf-ad9361-dds-core-lpc\",\n"
            "    \"core:extensions\": [{\"name\": \"iiosim\", \"version\": \"1.0.0\", \"optional\": true}]\n"
            "  },\n"
            "  \"captures\": [\n"
            "    {\"core:sample_start\": 0, \"core:frequency\": 2450000000, \"iiosim:cyclic\": true}\n"
            "  ],\n"
            "  \"annotations\": []\n"
            "}\n");
}

TEST_F(Capture, EveryPushIsACaptureUpToTheLimit) {
  set("IIOSIM_CAPTURE_MAX", "5");
  // With 2 samples per push and a limit of 5, the first two pushes fit whole, the third keeps one
  // sample and the fourth none.
  iio_buffer* buffer = tx_buffer(2, false);
  ASSERT_NE(buffer, nullptr);
  iio_channel* tx_lo = channel("ad9361-phy", "altvoltage1", true);
  const long long frequencies[] = {915000000, 868000000, 433000000, 2400000000};
  for (int push = 0; push < 4; ++push) {
    ASSERT_EQ(iio_channel_attr_write_longlong(tx_lo, "frequency", frequencies[push]), 0);
    // The bases 0, 10, 20 and 30 show which push a recorded word came from.
    fill(buffer, static_cast<std::int16_t>(10 * push));
    ASSERT_EQ(iio_buffer_push(buffer), 8) << "accepted even past the limit";
  }
  iio_buffer_destroy(buffer);
  EXPECT_EQ(data(), (std::vector<std::int16_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21}));
  const std::string m = meta();
  // Starts count samples, not bytes: 0, 2 and 4. Each entry has the frequency set for its push, as
  // the board tuned it, so 868000000 is recorded as 867999998. The closing bracket after the third
  // entry shows that the fourth push adds none.
  EXPECT_NE(m.find("{\"core:sample_start\": 0, \"core:frequency\": 915000000, \"iiosim:cyclic\": false},\n"
                   "    {\"core:sample_start\": 2, \"core:frequency\": 867999998, \"iiosim:cyclic\": false},\n"
                   "    {\"core:sample_start\": 4, \"core:frequency\": 433000000, \"iiosim:cyclic\": false}\n  ]"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("\"core:sample_rate\": 30720000,"), std::string::npos);
}

TEST_F(Capture, RunWithoutPushLeavesAnEmptyRecording) {
  // Stands for an earlier recording, which opening a context must empty.
  write_file(prefix + ".sigmf-data", "old samples");
  open_context();
  EXPECT_EQ(read_file(prefix + ".sigmf-data"), "");
  EXPECT_NE(meta().find("\"captures\": [],"), std::string::npos) << meta();
  // No push has happened, so the metadata must not state a sample rate yet.
  EXPECT_EQ(meta().find("core:sample_rate"), std::string::npos);
}

// A push that the disk cannot take whole, in the data or in the metadata,
// is cut out of the data again and ends the recording: data and metadata
// always describe the same whole pushes.
TEST_F(Capture, FailedWriteLeavesNoTornPush) {
  // In the first row a push takes 3000 * 4 = 12000 bytes, so four fit into 50000 and the fifth
  // does not. In the second row six pushes are only 192 bytes of data, so it is the metadata that
  // reaches the limit; how many pushes that allows depends on its text length.
  const struct {
    const char* what;
    rlim_t limit;
    size_t samples;         // per push
    int recorded;           // whole pushes left, -1: whatever the metadata took
  } cases[] = {
      {"data file full in the fifth push", 50000, 3000, 4},
      {"metadata file full first", 700, 8, -1},
  };
  constexpr int kPushes = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The child works on its own copy of the fixture; the parent sees only the files, the exit
    // status and stderr.
    const child_run run = run_with_file_limit(c.limit, [&] {
      iio_buffer* buffer = tx_buffer(c.samples, false);
      if (buffer == nullptr) return 1;
      for (int push = 0; push < kPushes; ++push) {
        fill(buffer, static_cast<std::int16_t>(1000 * push));
        // A push must report its full size even after the recording has ended.
        if (iio_buffer_push(buffer) != static_cast<ssize_t>(c.samples * 4)) return 2;
      }
      iio_buffer_destroy(buffer);
      return 0;
    });
    EXPECT_EQ(run.status, 0) << "every push is still taken";
    EXPECT_NE(run.err.find("iiosim: IIOSIM_CAPTURE: cannot write "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large; the recording ends at the last whole push"), std::string::npos) << run.err;
    // One line break means one message, although further pushes follow the failed write.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    const std::string m = meta();
    int captures = 0;
    for (size_t at = m.find("core:sample_start"); at != std::string::npos; at = m.find("core:sample_start", at + 1)) {
      // Each push must start where the previous ones ended, for example at 6000 for the third push
      // of 3000 samples. The comma keeps 3000 from matching 30000.
      const std::string start = "core:sample_start\": " + std::to_string(captures * c.samples) + ",";
      EXPECT_EQ(m.compare(at, start.size(), start), 0) << m;
      ++captures;
    }
    if (c.recorded >= 0) {
      EXPECT_EQ(captures, c.recorded);
    }
    // Fewer entries than pushes proves that the limit was really reached.
    EXPECT_LT(captures, kPushes);
    const std::vector<std::int16_t> words = data();
    // Two words per sample for each listed push, no more and no less. Fatal on a mismatch, since
    // the loop below indexes by these sizes.
    ASSERT_EQ(words.size(), static_cast<size_t>(captures) * c.samples * 2) << m;
    // The first word of each push is its base, so push 3 must begin with 3000.
    for (int push = 0; push < captures; ++push) EXPECT_EQ(words[push * c.samples * 2], 1000 * push);
  }
}

TEST_F(Capture, LargeBufferIsRecordedWhole) {
  // 4194304 samples of 4 bytes make 16 MiB in a single push.
  constexpr size_t kSamples = 1 << 22;
  iio_buffer* buffer = tx_buffer(kSamples, true);
  ASSERT_NE(buffer, nullptr);
  fill(buffer, 0);
  ASSERT_EQ(iio_buffer_push(buffer), static_cast<ssize_t>(kSamples * 4));
  iio_buffer_destroy(buffer);
  const std::vector<std::int16_t> words = data();
  ASSERT_EQ(words.size(), kSamples * 2);
  EXPECT_EQ(words[65537], 1);  // wrapped 16-bit counter
  // The last word is number 8388607, one less than 128 * 65536, so the wrapped counter ends at -1.
  EXPECT_EQ(words.back(), static_cast<std::int16_t>(kSamples * 2 - 1));
}

}  // namespace
}  // namespace iiosim::testing
