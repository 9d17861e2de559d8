// SPDX-License-Identifier: GPL-2.0-or-later
// The reason line: what it finds in an IIO sysfs folder and among device
// nodes (small fixture folders), and how it shows the bytes it names.
#include "common/failure_reason.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "process.h"

namespace {

// Runs `check` as an unprivileged user (nobody) when the test runs as root,
// for whom every permission check passes; the result comes back through a
// pipe. "SKIP" when the user cannot be changed.
std::string unprivileged(const std::function<std::string()>& check) {
  // Without root the permission checks already apply, so no child process is needed.
  if (geteuid() != 0) return check();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "SKIP";
  // Once root gives up its ids with setuid it cannot take them back, so that happens in a child
  // and the test process keeps its rights.
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string result = "SKIP";
    // The group has to change first: after setuid the process would no longer be allowed to change
    // it.
    if (setgid(65534) == 0 && setuid(65534) == 0) result = check();
    ssize_t ignored = write(pipe_fds[1], result.data(), result.size());
    (void)ignored;
    // _exit skips the exit handlers and does not flush the stdio buffers copied from the parent,
    // whose text would otherwise appear twice.
    _exit(0);
  }
  // As long as the parent held its own copy of the write end, the read loop below would never see
  // the end of the data.
  close(pipe_fds[1]);
  std::string result;
  char chunk[512];
  // Reads until the child's end closes, and before waitpid, so that a result larger than the pipe
  // cannot leave both processes waiting for each other.
  for (ssize_t got; (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<size_t>(got));
  close(pipe_fds[0]);
  waitpid(pid, nullptr, 0);
  return result;
}

// A folder for the fixtures that the unprivileged user may enter.
struct fixture {
  temp_dir dir;
  // Both paths are built from `dir`, so they must stay declared after it: members are initialised
  // in the order of their declaration.
  std::string sys = dir / "sys", dev = dir / "dev";
  // Only the device folder is made here; `sys` appears with the first call of sysfs, which lets a
  // case show it missing.
  fixture() {
    chmod(dir.path.c_str(), 0755);
    mkdir(dev.c_str(), 0755);
  }
  void sysfs(const std::vector<std::string>& entries) {
    mkdir(sys.c_str(), 0755);
    for (const auto& name : entries) mkdir((sys + "/" + name).c_str(), 0755);
  }
  void node(const std::string& name, mode_t mode) {
    write_file(dev + "/" + name, "");
    // chmod sets the exact mode, while a mode given at creation is cut by the umask (0666 would
    // become 0644 under 022).
    chmod((dev + "/" + name).c_str(), mode);
  }
};

TEST(LocalContextHint, SaysWhatTheIioFolderAndTheDeviceNodesShow) {
  struct {
    const char* name;
    std::function<void(fixture&)> make;
    std::string hint;  // SYS and DEV stand for the fixture's folders
    // Set where the result depends on permission checks, which root would pass.
    bool unprivileged;
  } cases[] = {
      {"no sysfs folder", [](fixture&) {}, "no IIO devices found: SYS is missing (no IIO driver loaded)", false},
      {"empty sysfs folder", [](fixture& f) { f.sysfs({}); },
       "no IIO devices found: SYS lists none (the AD9361 driver not loaded)", false},
      {"only a trigger", [](fixture& f) { f.sysfs({"trigger0"}); },
       "no IIO devices found: SYS lists none (the AD9361 driver not loaded)", false},
      {"devices whose nodes can be used",
       [](fixture& f) {
         f.sysfs({"iio:device0", "iio:device1"});
         f.node("iio:device0", 0666);
         f.node("iio:device1", 0666);
       },
       "", true},
      // A device without a node is no permission matter.
      {"devices without nodes", [](fixture& f) { f.sysfs({"iio:device0"}); }, "", true},
      {"nodes out of reach, listed in order",
       [](fixture& f) {
         // Made out of order and with a trigger among them, so the expected text also shows the
         // sorting and that trigger0 is left out.
         f.sysfs({"iio:device1", "trigger0", "iio:device0", "iio:device2"});
         // With nodes made by root, the last digit decides for the unprivileged user: 0 gives
         // nothing, 4 only reading, 6 both, so device0 and device1 are named and device2 is not.
         f.node("iio:device0", 0600);
         f.node("iio:device1", 0644);
         f.node("iio:device2", 0666);
       },
       "no read and write permission on DEV/iio:device0, DEV/iio:device1", true},
      {"an unreadable sysfs folder",
       [](fixture& f) {
         f.sysfs({"iio:device0"});
         // The folder still exists but cannot be listed, which must read differently from a
         // missing one.
         chmod(f.sys.c_str(), 0);
       },
       "no permission to read SYS", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture f;
    c.make(f);
    std::string expected = c.hint;
    // Each search starts again at the front of the text, so the loop ends only because the fixture
    // paths themselves hold neither mark in capitals.
    for (const auto& [mark, path] : {std::pair{"SYS", f.sys}, std::pair{"DEV", f.dev}})
      for (size_t at; (at = expected.find(mark)) != std::string::npos;) expected.replace(at, 3, path);
    const auto hint = [&] { return local_context_hint(f.sys, f.dev); };
    const std::string got = c.unprivileged ? unprivileged(hint) : hint();
    // The skip returns from the whole test, so the cases after this one do not run either.
    if (got == "SKIP") GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(got, expected);
    // Gives back the access that the unreadable case took away; a run without root could not list
    // the folder otherwise.
    chmod(f.sys.c_str(), 0755);
  }
}

// The closed node is there for each of the four error numbers, so the table shows that the error
// alone decides whether it is looked at.
TEST(BufferFailureReason, NamesTheNodeOnlyWhenPermissionIsTheMatter) {
  fixture f;
  f.node("iio:device5", 0600);
  const struct {
    int err;
    std::string reason;
  } cases[] = {
      {EACCES, "Permission denied; no read and write permission on " + f.dev + "/iio:device5"},
      {EBUSY, "Device or resource busy"},
      {ENOMEM, "Cannot allocate memory"},
      {0, "no error number given"},
  };
  for (const auto& c : cases) {
    const std::string got = unprivileged([&] { return buffer_failure_reason("iio:device5", c.err, f.dev); });
    if (got == "SKIP") GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(got, c.reason);
  }
  // A node that can be used, or none at all, is not named.
  chmod((f.dev + "/iio:device5").c_str(), 0666);
  EXPECT_EQ(unprivileged([&] { return buffer_failure_reason("iio:device5", EACCES, f.dev); }), "Permission denied");
  EXPECT_EQ(buffer_failure_reason("iio:device9", EACCES, f.dev), "Permission denied");
}

// No file is opened here: the error number is handed in with the path. The empty path is included
// because it has no last character to inspect.
TEST(FileOpenReason, NamesTrailingWhiteSpaceOfAMissingFile) {
  const struct {
    const char* path;
    int err;
    const char* reason;
  } cases[] = {
      {"seq/a.txt", ENOENT, "No such file or directory"},
      {"seq/a.txt\r", ENOENT, "No such file or directory; the name ends with a carriage return"},
      {"seq/a.txt ", ENOENT, "No such file or directory; the name ends with a blank"},
      {"seq/a.txt\t", ENOENT, "No such file or directory; the name ends with a tab"},
      {"seq/a.txt ", EACCES, "Permission denied"},  // found, so the name is right
      {"", ENOENT, "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_open_reason(c.path, c.err), c.reason) << c.path;
}

TEST(ReasonLine, ShowsControlBytesAndNonAsciiEscaped) {
  EXPECT_EQ(shown_bytes("plain text: a/b [c]"), "plain text: a/b [c]");
  // The length of 14 is needed because of the NUL byte: built from the bare pointer, the string
  // would end before it and lose the z.
  EXPECT_EQ(shown_bytes(std::string("a\r\n\tb\\\x1b[2J\x7f\xff\0z", 14)), "a\\r\\n\\tb\\\\\\x1b[2J\\x7f\\xff\\x00z");
  testing::internal::CaptureStderr();
  // Printed raw, these bytes would be a terminal sequence that sets the window title.
  print_reason("no device of that name; the context has x\x1b]0;t\x07y");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " (!) Reason: no device of that name; the context has x\\x1b]0;t\\x07y\n");
}

}  // namespace
