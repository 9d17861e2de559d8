// SPDX-License-Identifier: GPL-2.0-or-later
// Inputs that are not what they should be, and output that cannot be
// written: each ends the run through its shutdown path with a message that
// names the file and a status of its own, never with garbage reported as
// success, a hang or death by a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "program_dir.h"

namespace {

const program_traits& program_named(const std::string& name) {
  for (const auto& p : all_programs())
    if (p.name == name) return p;
  throw std::runtime_error("no program " + name);
}

// The file at `path` (if any) becomes a link to `target`, a FIFO or a
// directory.
void replace_with_link(const std::string& target, const std::string& path) {
  unlink(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

void replace_with_fifo(const std::string& path) {
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void replace_with_dir(const std::string& path) {
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// Reading /proc/self/mem at offset 0 fails with EIO: a regular file whose
// read fails.
const char* const kFailingRead = "/proc/self/mem";

std::string config_of(const std::string& program) {
  return program == "seqcaster" ? "conf/tx.conf" : "conf/rx.conf";
}

struct input_case {
  std::string what;
  std::vector<std::string> programs;
  std::string file;  // the file spoilt, relative to the working directory; "CONF": the configuration
  std::function<void(const std::string& dir, const std::string& path)> spoil;  // path: dir/file
  int status;
  std::string reason;  // after " (!) Error reading \"FILE\": "; the whole message when file is empty
};

TEST(HostileInput, UnreadableInputsAndUnwritableResultsEndTheRunWithAMessage) {
  const std::vector<std::string> samplers = {"lagmatch", "freqmatch"};
  const std::vector<std::string> readers = {"seqcaster", "lagmatch", "freqmatch"};
  const auto directory = [](const std::string&, const std::string& path) { replace_with_dir(path); };
  const auto fifo = [](const std::string&, const std::string& path) { replace_with_fifo(path); };
  const auto failing = [](const std::string&, const std::string& path) { replace_with_link(kFailingRead, path); };
  const auto device = [](const char* dev) {
    return [dev](const std::string&, const std::string& path) { replace_with_link(dev, path); };
  };
  const std::string not_regular = "not a regular file", is_dir = "Is a directory", eio = "Input/output error";
  const std::vector<input_case> cases = {
      {"configuration is a directory", readers, "CONF", directory, 1, is_dir},
      {"configuration read fails", readers, "CONF", failing, 1, eio},
      {"configuration is a FIFO without writer", readers, "CONF", fifo, 1, not_regular},
      {"configuration is /dev/zero", readers, "CONF", device("/dev/zero"), 1, not_regular},
      {"paths file is a FIFO without writer", samplers, "paths.txt", fifo, 1, not_regular},
      {"paths file is a directory", samplers, "paths.txt", directory, 1, is_dir},
      {"paths file read fails", samplers, "paths.txt", failing, 1, eio},
      {"sample file is /dev/urandom", samplers, "seq/b.txt", device("/dev/urandom"), 1, not_regular},
      {"sample file read fails", samplers, "seq/a.txt", failing, 1, eio},
      {"sample file is /dev/zero", {"seqcaster"}, "seq/seq1.txt", device("/dev/zero"), 1, not_regular},
      {"sample file is a FIFO without writer", {"seqcaster"}, "seq/seq1.txt", fifo, 1, not_regular},
      {"sample file read fails", {"seqcaster"}, "seq/seq1.txt", failing, 1, eio},
      // Without seqlen the sample file is counted first.
      {"sample file to count is a directory", {"seqcaster"}, "seq/seq1.txt",
       [](const std::string& dir, const std::string& path) {
         write_file(dir + "/conf/tx.conf", "Fc\n2.4 GHz\n");
         replace_with_dir(path);
       },
       1, is_dir},
      {"sample file to count read fails", {"seqcaster"}, "seq/seq1.txt",
       [](const std::string& dir, const std::string& path) {
         write_file(dir + "/conf/tx.conf", "Fc\n2.4 GHz\n");
         replace_with_link(kFailingRead, path);
       },
       1, eio},
      // A paths line that starts with a NUL byte is counted, so it is
      // loaded too: it names no file.
      {"paths line starting with NUL", samplers, "",
       [](const std::string& dir, const std::string&) { write_file(dir + "/paths.txt", std::string("seq/a.txt\n\0\n", 13)); }, 1,
       " (!) Error getting pointer: opening data file []\n (!) Reason: No such file or directory\n"},
      {"out.txt on a full device", samplers, "",
       [](const std::string& dir, const std::string&) { replace_with_link("/dev/full", dir + "/out.txt"); }, 112,
       " (!) Error writing \"out.txt\": No space left on device\n"},
      {"out.txt cannot be opened", samplers, "", [](const std::string& dir, const std::string&) { replace_with_dir(dir + "/out.txt"); },
       112, " (!) Error opening \"out.txt\": Is a directory\n"},
  };
  for (const auto& c : cases) {
    for (const auto& name : c.programs) {
      SCOPED_TRACE(name + ": " + c.what);
      const program_traits& program = program_named(name);
      temp_dir dir;
      prepare_dir(dir, program);
      const std::string file = c.file == "CONF" ? config_of(name) : c.file;
      c.spoil(dir.path, dir / file);
      const std::string err = file.empty() ? c.reason : " (!) Error reading \"" + file + "\": " + c.reason + "\n";
      run_options options;
      options.interrupt_when = [] { return false; };
      options.timeout_s = 20;
      const program_run run = run_in(dir, program, "", options);
      EXPECT_FALSE(run.result.timed_out);
      EXPECT_EQ(run.result.status, c.status);
      EXPECT_EQ(run.result.err, err);
      EXPECT_TRUE(run.result.out.ends_with(shutdown_tail(program))) << run.result.out;
      expect_released_what_was_acquired(run.trace);
    }
  }
}

TEST(HostileInput, OutTxtPastTheFileSizeLimitIsAWriteError) {
  for (const std::string name : {"lagmatch", "freqmatch"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    prepare_dir(dir, program_named(name));
    // 399 lines of output, past a limit of 4096 bytes that the board's
    // trace stays under.
    std::string samples;
    for (int n = 0; n < 200; ++n) samples += std::to_string(n) + "\t" + std::to_string(-n) + "\n";
    write_file(dir / "seq/a.txt", samples);
    write_file(dir / "seq/b.txt", samples);
    write_file(dir / "conf/rx.conf", read_file(dir / "conf/rx.conf") + "seqlen\n200\n");
    run_options options;
    options.file_size_limit = 4096;
    const program_run run = run_in(dir, program_named(name), "", options);
    EXPECT_EQ(run.result.term_signal, 0);
    EXPECT_EQ(run.result.status, 112);
    EXPECT_EQ(run.result.err, " (!) Error writing \"out.txt\": File too large\n");
    expect_released_what_was_acquired(run.trace);
  }
}

TEST(HostileInput, AClosedStdoutDoesNotKillTheRun) {
  // Every program writes to its standard output after the reader has gone;
  // the senders also get their SIGINT then, whose notice hits the pipe.
  for (const auto& program : all_programs()) {
    SCOPED_TRACE(program.name);
    temp_dir dir;
    prepare_dir(dir, program);
    run_options options;
    options.stdout_closed = true;
    options.timeout_s = 20;
    const std::string trace = dir / "trace";
    if (program.name == "steadytone")
      options.interrupt_when = [trace] {
        const std::string t = read_file(trace);
        size_t pushes = 0;
        for (size_t at = t.find("\npush "); at != std::string::npos; at = t.find("\npush ", at + 1)) ++pushes;
        return pushes >= 3;
      };
    const program_run run = run_in(dir, program, "", options);
    EXPECT_EQ(run.result.term_signal, 0);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    expect_released_what_was_acquired(run.trace);
    EXPECT_TRUE(run.trace.ends_with("destroy-context\n")) << run.trace;
    if (!program.sends && !program.earlier) {
      EXPECT_EQ(read_lines(dir / "out.txt").size(), 5u);
    }
  }
}

}  // namespace
