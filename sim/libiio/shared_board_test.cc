// SPDX-License-Identifier: GPL-2.0-or-later
// One board for many processes: values written in one process read in
// another, one buffer per device across processes, a killed holder
// freeing its device, concurrent writers losing nothing, the state file
// saved from the live values only, named boards kept apart.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

// A process that runs `body` (its exit status) and reports to the test
// through a pipe: `signal_ready` writes one byte, `wait_ready` reads it.
struct child {
  pid_t pid = -1;
  int ready[2] = {-1, -1};
  int go[2] = {-1, -1};

  explicit child(const std::function<int(child&)>& body) {
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      _exit(body(*this));
    }
    close(ready[1]);
    close(go[0]);
  }
  ~child() {
    if (pid > 0 && !reaped) kill(pid, SIGKILL), wait_status();
    close(ready[0]);
    close(go[1]);
  }
  void signal_ready() { (void)!write(ready[1], "r", 1); }
  bool wait_ready() {
    char byte;
    return read(ready[0], &byte, 1) == 1;
  }
  void let_go() { (void)!write(go[1], "g", 1); }
  void wait_go() {
    char byte;
    (void)!read(go[0], &byte, 1);
  }
  int wait_status() {
    int status = 0;
    waitpid(pid, &status, 0);
    reaped = true;
    return status;
  }
  bool reaped = false;
};

std::string read_channel(iio_context* ctx, const char* device, const char* id, bool output, const char* attr) {
  iio_channel* chn = iio_device_find_channel(iio_context_find_device(ctx, device), id, output);
  char text[256];
  const ssize_t n = chn != nullptr ? iio_channel_attr_read(chn, attr, text, sizeof text) : -ENODEV;
  return n < 0 ? "error " + std::to_string(n) : std::string(text);
}

int write_channel(iio_context* ctx, const char* device, const char* id, bool output, const char* attr,
                  const std::string& value) {
  iio_channel* chn = iio_device_find_channel(iio_context_find_device(ctx, device), id, output);
  return chn != nullptr ? static_cast<int>(iio_channel_attr_write(chn, attr, value.c_str())) : -ENODEV;
}

// Opens a context of the board and writes one value: 0 when taken.
int write_in_new_context(const char* device, const char* id, bool output, const char* attr, const char* value) {
  iio_context* ctx = iio_create_local_context();
  if (ctx == nullptr) return 10;
  const int result = write_channel(ctx, device, id, output, attr, value);
  iio_context_destroy(ctx);
  return result > 0 ? 0 : 11;
}

using SharedBoard = SimTest;

TEST_F(SharedBoard, WatcherSeesAnotherProcesssWriteAtItsNextRead) {
  struct row {
    const char* device;
    const char* id;
    bool output;
    const char* attr;
    const char* value;
    // What the watcher reads then, and where (a rule may change another value).
    const char* read_id;
    bool read_output;
    const char* read_attr;
    const char* expected;
  };
  const row rows[] = {
      {"ad9361-phy", "altvoltage1", true, "frequency", "915000000", "altvoltage1", true, "frequency", "915000000"},
      {"ad9361-phy", "voltage0", false, "sampling_frequency", "5000000", "voltage0", true, "sampling_frequency",
       "5000000"},
      {"ad9361-phy", "voltage0", false, "gain_control_mode", "manual", "voltage0", false, "gain_control_mode",
       "manual"},
      {"cf-ad9361-dds-core-lpc", "altvoltage0", true, "phase", "90000", "altvoltage0", true, "phase", "90000"},
  };
  iio_context* watcher = open_context();
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " " + r.id + " " + r.attr);
    const std::string before = read_channel(watcher, r.device, r.read_id, r.read_output, r.read_attr);
    child writer([&](child&) { return write_in_new_context(r.device, r.id, r.output, r.attr, r.value); });
    EXPECT_EQ(writer.wait_status(), 0);
    EXPECT_EQ(read_channel(watcher, r.device, r.read_id, r.read_output, r.read_attr), r.expected) << "was " << before;
  }
  // And the other way: a context opened later sees the watcher's write.
  ASSERT_EQ(write_channel(watcher, "ad9361-phy", "altvoltage0", true, "frequency", "1000000000"), 11);
  child reader([&](child&) {
    iio_context* ctx = iio_create_local_context();
    return ctx != nullptr && read_channel(ctx, "ad9361-phy", "altvoltage0", true, "frequency") == "1000000000" ? 0 : 1;
  });
  EXPECT_EQ(reader.wait_status(), 0);
}

// Writes past the end of the log: the values go into a fresh snapshot, and
// a context that took in only the first writes still ends with all.
TEST_F(SharedBoard, WatcherCatchesUpAcrossALogMadeIntoASnapshot) {
  iio_context* watcher = open_context();
  EXPECT_EQ(read_channel(watcher, "ad9361-phy", "altvoltage1", true, "frequency"), "2450000000");
  const std::string page(4000, 'p');
  child writer([&](child&) {
    iio_context* own = iio_create_local_context();
    if (own == nullptr) return 10;
    if (write_channel(own, "ad9361-phy", "altvoltage1", true, "frequency", "915000000") <= 0) return 11;
    // Some 4 MB of records, the log several times over.
    for (int i = 0; i < 1000; ++i)
      if (write_channel(own, "cf-ad9361-dds-core-lpc", "altvoltage0", true, "phase", page + std::to_string(i)) <= 0)
        return 12;
    if (write_channel(own, "cf-ad9361-dds-core-lpc", "altvoltage1", true, "phase", "77") <= 0) return 13;
    iio_context_destroy(own);
    return 0;
  });
  EXPECT_EQ(writer.wait_status(), 0);
  EXPECT_EQ(read_channel(watcher, "ad9361-phy", "altvoltage1", true, "frequency"), "915000000");
  EXPECT_EQ(read_channel(watcher, "cf-ad9361-dds-core-lpc", "altvoltage1", true, "phase"), "77");
  iio_channel* phase = iio_device_find_channel(iio_context_find_device(watcher, "cf-ad9361-dds-core-lpc"),
                                               "altvoltage0", true);
  char text[4200];
  ASSERT_GT(iio_channel_attr_read(phase, "phase", text, sizeof text), 0);
  EXPECT_EQ(std::string(text), page + "999");
}

TEST_F(SharedBoard, OneBufferPerDeviceAcrossProcessesFreedWhenItsHolderEnds) {
  enum class end { destroys, exits, killed };
  const end ends[] = {end::destroys, end::exits, end::killed};
  iio_context* ctx = open_context();
  iio_device* dds = iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc");
  iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
  for (const end how : ends) {
    SCOPED_TRACE(static_cast<int>(how));
    child holder([&](child& self) {
      iio_context* own = iio_create_local_context();
      if (own == nullptr) return 10;
      iio_device* dev = iio_context_find_device(own, "cf-ad9361-dds-core-lpc");
      iio_channel_enable(iio_device_find_channel(dev, "voltage0", true));
      iio_buffer* buf = iio_device_create_buffer(dev, 1024, false);
      if (buf == nullptr) return 11;
      self.signal_ready();
      self.wait_go();
      if (how == end::destroys) iio_buffer_destroy(buf);
      return 0;  // `exits`: without destroying anything
    });
    ASSERT_TRUE(holder.wait_ready());
    errno = 0;
    EXPECT_EQ(iio_device_create_buffer(dds, 1024, false), nullptr);
    EXPECT_EQ(errno, EBUSY);
    // Another device stays free.
    iio_device* adc = iio_context_find_device(ctx, "cf-ad9361-lpc");
    iio_channel_enable(iio_device_find_channel(adc, "voltage0", false));
    iio_buffer* rx = iio_device_create_buffer(adc, 1024, false);
    EXPECT_NE(rx, nullptr);
    if (rx != nullptr) iio_buffer_destroy(rx);
    if (how == end::killed) {
      kill(holder.pid, SIGKILL);
      holder.wait_status();
    } else {
      holder.let_go();
      const int status = holder.wait_status();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    iio_buffer* mine = iio_device_create_buffer(dds, 1024, false);
    EXPECT_NE(mine, nullptr) << std::strerror(errno);
    // Now held here: a second context of this process gets EBUSY too.
    child other([&](child&) {
      iio_context* own = iio_create_local_context();
      if (own == nullptr) return 10;
      iio_device* dev = iio_context_find_device(own, "cf-ad9361-dds-core-lpc");
      iio_channel_enable(iio_device_find_channel(dev, "voltage0", true));
      return iio_device_create_buffer(dev, 1024, false) == nullptr && errno == EBUSY ? 0 : 1;
    });
    EXPECT_EQ(other.wait_status(), 0);
    if (mine != nullptr) iio_buffer_destroy(mine);
  }
}

TEST_F(SharedBoard, ConcurrentWritersLoseNothingLiveOrInTheStateFile) {
  const std::string state = dir / "state";
  set("IIOSIM_STATE", state);
  iio_context* ctx = open_context();  // a long-lived copy that must not win over the writers
  constexpr int kWrites = 200;
  // Each writer its own attributes, every write a new value.
  const char* const attrs[2][2] = {{"altvoltage0", "altvoltage1"}, {"altvoltage2", "altvoltage3"}};
  auto writer = [&](int which) {
    return [&, which](child& self) {
      iio_context* own = iio_create_local_context();
      if (own == nullptr) return 10;
      self.signal_ready();
      self.wait_go();
      for (int i = 0; i < kWrites; ++i)
        if (write_channel(own, "cf-ad9361-dds-core-lpc", attrs[which][i % 2], true, "phase",
                          std::to_string(1000 * which + i)) <= 0)
          return 11;
      iio_context_destroy(own);
      return 0;
    };
  };
  child first(writer(0)), second(writer(1));
  ASSERT_TRUE(first.wait_ready());
  ASSERT_TRUE(second.wait_ready());
  first.let_go();
  second.let_go();
  EXPECT_EQ(first.wait_status(), 0);
  EXPECT_EQ(second.wait_status(), 0);
  const std::string expected[4] = {"198", "199", "1198", "1199"};
  const char* const all[4] = {"altvoltage0", "altvoltage1", "altvoltage2", "altvoltage3"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(read_channel(ctx, "cf-ad9361-dds-core-lpc", all[i], true, "phase"), expected[i]) << all[i];
  // The long-lived context writes something else; the file keeps all.
  ASSERT_GT(write_channel(ctx, "ad9361-phy", "altvoltage1", true, "frequency", "1500000000"), 0);
  const std::string file = read_file(state);
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(file.find(std::string("cf-ad9361-dds-core-lpc/") + all[i] + "/out/phase=" + expected[i] + "\n"),
              std::string::npos)
        << all[i] << "\n"
        << file;
  EXPECT_NE(file.find("ad9361-phy/altvoltage1/out/frequency=1500000000\n"), std::string::npos) << file;
}

TEST_F(SharedBoard, KilledWriterLeavesTheBoardUsable) {
#ifdef SUITE_UNDER_EMULATOR
  // The writer may die holding the board's robust lock, which qemu-user
  // never hands on (no robust-futex list for its guest).
  GTEST_SKIP() << "the emulator gives robust locks no owner-died hand-over";
#endif
  iio_context* ctx = open_context();
  child writer([&](child& self) {
    iio_context* own = iio_create_local_context();
    if (own == nullptr) return 10;
    self.signal_ready();
    for (long i = 0;; ++i) write_channel(own, "cf-ad9361-dds-core-lpc", "altvoltage0", true, "phase", std::to_string(i));
  });
  ASSERT_TRUE(writer.wait_ready());
  // Killed in the middle of its writes, perhaps holding the lock.
  while (read_channel(ctx, "cf-ad9361-dds-core-lpc", "altvoltage0", true, "phase") == "0") usleep(100);
  usleep(2000);
  kill(writer.pid, SIGKILL);
  writer.wait_status();
  ASSERT_GT(write_channel(ctx, "cf-ad9361-dds-core-lpc", "altvoltage1", true, "phase", "4242"), 0);
  EXPECT_EQ(read_channel(ctx, "cf-ad9361-dds-core-lpc", "altvoltage1", true, "phase"), "4242");
  child reader([&](child&) {
    iio_context* own = iio_create_local_context();
    return own != nullptr && read_channel(own, "cf-ad9361-dds-core-lpc", "altvoltage1", true, "phase") == "4242" ? 0
                                                                                                                 : 1;
  });
  EXPECT_EQ(reader.wait_status(), 0);
}

TEST_F(SharedBoard, BoardsOfTwoNamesAreIndependentAndABoardEndsWithItsLastUser) {
  iio_context* ctx = open_context();
  child other([&](child&) {
    setenv("IIOSIM_NAME", ("other-" + std::to_string(getpid())).c_str(), 1);
    iio_context* own = iio_create_local_context();
    if (own == nullptr) return 10;
    if (write_channel(own, "ad9361-phy", "altvoltage1", true, "frequency", "915000000") <= 0) return 11;
    // Its own buffer on the device that the other board holds.
    iio_device* dev = iio_context_find_device(own, "cf-ad9361-dds-core-lpc");
    iio_channel_enable(iio_device_find_channel(dev, "voltage0", true));
    const bool made = iio_device_create_buffer(dev, 1024, false) != nullptr;
    iio_context_destroy(own);  // and its board with it
    return made ? 0 : 12;
  });
  iio_device* dds = iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc");
  iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
  iio_buffer* buf = iio_device_create_buffer(dds, 1024, false);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(other.wait_status(), 0);
  EXPECT_EQ(read_channel(ctx, "ad9361-phy", "altvoltage1", true, "frequency"), "2450000000");
  iio_buffer_destroy(buf);

  // Written, then every context closed: the next first user starts from
  // the power-on values (no state file here).
  ASSERT_GT(write_channel(ctx, "ad9361-phy", "altvoltage1", true, "frequency", "915000000"), 0);
  iio_context_destroy(context);
  context = nullptr;
  child later([&](child&) {
    iio_context* own = iio_create_local_context();
    return own != nullptr && read_channel(own, "ad9361-phy", "altvoltage1", true, "frequency") == "2450000000" ? 0 : 1;
  });
  EXPECT_EQ(later.wait_status(), 0);
}

// A board whose users all ended, closing or killed, starts afresh for the
// next first user: from the state file, else from the power-on values,
// never from what the dead board held last.
TEST_F(SharedBoard, NextFirstUserStartsFromTheStateFileOrPowerOn) {
  struct row {
    bool state_file;
    bool killed;
    const char* expected;  // the TX LO that the next first user reads
  };
  const row rows[] = {{false, false, "2450000000"}, {false, true, "2450000000"},
                      {true, false, "1300000000"},  {true, true, "1300000000"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.state_file ? "state file" : "none") + (r.killed ? ", killed" : ", closed"));
    const std::string state = dir / "state";
    unlink(state.c_str());
    set("IIOSIM_STATE", r.state_file ? state.c_str() : nullptr);
    child user([&](child& self) {
      iio_context* own = iio_create_local_context();
      if (own == nullptr) return 10;
      if (write_channel(own, "ad9361-phy", "altvoltage1", true, "frequency", "1300000000") <= 0) return 11;
      // On the board, but not in its state file: written through a
      // context that saves elsewhere.
      setenv("IIOSIM_STATE", (state + ".elsewhere").c_str(), 1);
      iio_context* second = iio_create_local_context();
      if (second == nullptr) return 12;
      if (write_channel(second, "ad9361-phy", "altvoltage1", true, "frequency", "1400000000") <= 0) return 13;
      if (read_channel(own, "ad9361-phy", "altvoltage1", true, "frequency") != "1400000000") return 14;
      self.signal_ready();
      self.wait_go();
      iio_context_destroy(second);
      iio_context_destroy(own);
      return 0;
    });
    ASSERT_TRUE(user.wait_ready());
    if (r.killed) {
      kill(user.pid, SIGKILL);
      user.wait_status();
    } else {
      user.let_go();
      EXPECT_EQ(user.wait_status(), 0);
    }
    EXPECT_EQ(read_channel(open_context(), "ad9361-phy", "altvoltage1", true, "frequency"), r.expected);
    iio_context_destroy(context);
    context = nullptr;
  }
}

// A context joining a live board with a damaged state file of its own
// leaves that file as it is, as the context that starts a board does.
TEST_F(SharedBoard, JoiningContextNeverReplacesItsDamagedStateFile) {
  iio_context* ctx = open_context();
  const std::string state = dir / "damaged";
  const std::string damaged = "ad9361-phy/altvoltage1/out/frequency=12\n";
  write_file(state, damaged);
  set("IIOSIM_STATE", state);
  iio_context* joining = iio_create_local_context();
  ASSERT_NE(joining, nullptr);
  EXPECT_GT(write_channel(joining, "ad9361-phy", "altvoltage1", true, "frequency", "1300000000"), 0);
  EXPECT_EQ(read_channel(ctx, "ad9361-phy", "altvoltage1", true, "frequency"), "1300000000");
  iio_context_destroy(joining);
  EXPECT_EQ(read_file(state), damaged);
}

TEST_F(SharedBoard, NamesThatCannotNameABoardAreRefused) {
  const char* const names[] = {"a/b", "two words", "tab\there", "\x01", "caf\xc3\xa9",
                               "12345678901234567890123456789012345678901234567890123456789012345"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    set("IIOSIM_NAME", name);
    errno = 0;
    iio_context* ctx = iio_create_local_context();
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(errno, EINVAL);
    if (ctx != nullptr) iio_context_destroy(ctx);
  }
}

}  // namespace
}  // namespace iiosim::testing
