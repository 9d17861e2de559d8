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

void link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

void fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }

void replace_with_dir(const std::string& path) {
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// Reading /proc/self/mem at offset 0 fails with EIO: a regular file whose
// read fails.
const char* const kFailingRead = "/proc/self/mem";

struct input_case {
  std::string what;
  std::vector<std::string> programs;
  std::function<void(const temp_dir&)> spoil;  // applied to a normal working directory
  int status;
  std::string err;  // standard error, exactly
};

TEST(HostileInput, UnreadableInputsAndUnwritableResultsEndTheRunWithAMessage) {
  const std::vector<std::string> samplers = {"lagmatch", "freqmatch"};
  const std::vector<std::string> readers = {"seqcaster", "lagmatch", "freqmatch"};
  auto conf_of = [](const std::string& program) {
    return program == "seqcaster" ? std::string("conf/tx.conf") : std::string("conf/rx.conf");
  };
  const std::vector<input_case> cases = {
      // A paths line that starts with a NUL byte is counted, so it is
      // loaded too: it names no file.
      {"paths line starting with NUL", samplers,
       [](const temp_dir& d) { write_file(d / "paths.txt", std::string("seq/a.txt\n\0\n", 13)); }, 1,
       " (!) Error getting pointer: opening data file []\n"},
      {"configuration is a directory", readers, nullptr, 1, ""},
      {"configuration read fails", readers, nullptr, 1, ""},
      {"configuration is a FIFO without writer", readers, nullptr, 1, ""},
      {"configuration is /dev/zero", readers, nullptr, 1, ""},
      {"paths file is a FIFO without writer", samplers,
       [](const temp_dir& d) { unlink((d / "paths.txt").c_str()), fifo(d / "paths.txt"); }, 1,
       " (!) Error reading \"paths.txt\": not a regular file\n"},
      {"paths file is a directory", samplers, [](const temp_dir& d) { replace_with_dir(d / "paths.txt"); }, 1,
       " (!) Error reading \"paths.txt\": Is a directory\n"},
      {"paths file read fails", samplers,
       [](const temp_dir& d) { unlink((d / "paths.txt").c_str()), link(kFailingRead, d / "paths.txt"); }, 1,
       " (!) Error reading \"paths.txt\": Input/output error\n"},
      {"sample file is /dev/urandom", samplers,
       [](const temp_dir& d) { unlink((d / "seq/b.txt").c_str()), link("/dev/urandom", d / "seq/b.txt"); }, 1,
       " (!) Error reading \"seq/b.txt\": not a regular file\n"},
      {"sample file read fails", samplers,
       [](const temp_dir& d) { unlink((d / "seq/a.txt").c_str()), link(kFailingRead, d / "seq/a.txt"); }, 1,
       " (!) Error reading \"seq/a.txt\": Input/output error\n"},
      {"sample file is /dev/zero", {"seqcaster"},
       [](const temp_dir& d) { unlink((d / "seq/seq1.txt").c_str()), link("/dev/zero", d / "seq/seq1.txt"); }, 1,
       " (!) Error reading \"seq/seq1.txt\": not a regular file\n"},
      {"sample file is a FIFO without writer", {"seqcaster"},
       [](const temp_dir& d) { unlink((d / "seq/seq1.txt").c_str()), fifo(d / "seq/seq1.txt"); }, 1,
       " (!) Error reading \"seq/seq1.txt\": not a regular file\n"},
      {"sample file read fails", {"seqcaster"},
       [](const temp_dir& d) { unlink((d / "seq/seq1.txt").c_str()), link(kFailingRead, d / "seq/seq1.txt"); }, 1,
       " (!) Error reading \"seq/seq1.txt\": Input/output error\n"},
      // Without seqlen the sample file is counted first.
      {"sample file to count is a directory", {"seqcaster"},
       [](const temp_dir& d) {
         write_file(d / "conf/tx.conf", "Fc\n2.4 GHz\n");
         replace_with_dir(d / "seq/seq1.txt");
       },
       1, " (!) Error reading \"seq/seq1.txt\": Is a directory\n"},
      {"sample file to count read fails", {"seqcaster"},
       [](const temp_dir& d) {
         write_file(d / "conf/tx.conf", "Fc\n2.4 GHz\n");
         unlink((d / "seq/seq1.txt").c_str()), link(kFailingRead, d / "seq/seq1.txt");
       },
       1, " (!) Error reading \"seq/seq1.txt\": Input/output error\n"},
      {"out.txt on a full device", samplers, [](const temp_dir& d) { link("/dev/full", d / "out.txt"); }, 112,
       " (!) Error writing \"out.txt\": No space left on device\n"},
      {"out.txt cannot be opened", samplers, [](const temp_dir& d) { replace_with_dir(d / "out.txt"); }, 112,
       " (!) Error opening \"out.txt\": Is a directory\n"},
  };
  for (const auto& c : cases) {
    for (const auto& name : c.programs) {
      SCOPED_TRACE(name + ": " + c.what);
      const program_traits& program = program_named(name);
      temp_dir dir;
      prepare_dir(dir, program);
      std::string err = c.err;
      const std::string conf = dir / conf_of(name);
      if (c.what == "configuration is a directory") {
        replace_with_dir(conf);
        err = " (!) Error reading \"" + conf_of(name) + "\": Is a directory\n";
      } else if (c.what == "configuration read fails") {
        unlink(conf.c_str());
        link(kFailingRead, conf);
        err = " (!) Error reading \"" + conf_of(name) + "\": Input/output error\n";
      } else if (c.what == "configuration is a FIFO without writer") {
        unlink(conf.c_str());
        fifo(conf);
        err = " (!) Error reading \"" + conf_of(name) + "\": not a regular file\n";
      } else if (c.what == "configuration is /dev/zero") {
        unlink(conf.c_str());
        link("/dev/zero", conf);
        err = " (!) Error reading \"" + conf_of(name) + "\": not a regular file\n";
      } else {
        c.spoil(dir);
      }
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
