// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line: drawn on a terminal only, after the first second,
// with the time left estimated from the work done, and wiped at the end.
// Each case runs in a child whose standard error is a pseudo-terminal (or
// a pipe), with a clock the case paces.
#include "progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "math_algorithm.h"

namespace {

double fake_now = 0;
double fake_step = 0;
int clock_reads = 0;
double fake_clock() {
  ++clock_reads;
  fake_now += fake_step;
  return fake_now;
}

// Everything the child writes to its terminal (or pipe), and its status.
struct child_output {
  std::string text;
  int status = -1;
};

child_output read_child(pid_t pid, int fd) {
  child_output out;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      out.text.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // end of the pipe, or EIO once the terminal's last user is gone
  }
  close(fd);
  waitpid(pid, &out.status, 0);
  return out;
}

// Runs `body` in a child with a pseudo-terminal as its standard error
// (and as its other streams, which stay silent), or a pipe.
child_output run_child(bool terminal, const std::function<void()>& body) {
  if (terminal) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      body();
      _exit(0);
    }
    EXPECT_GT(pid, 0);
    return read_child(pid, master);
  }
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    body();
    _exit(0);
  }
  close(ends[1]);
  return read_child(pid, ends[0]);
}

// What a terminal shows on the cursor's line after `text`: carriage returns
// go back to its start, other bytes overwrite.
std::string screen_line(const std::string& text) {
  std::string line;
  size_t column = 0;
  for (char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      line.clear();
      column = 0;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line.push_back(c);
      ++column;
    }
  }
  return line;
}

// A correlation of two sequences of `n` samples, with the clock advancing
// `seconds_per_read` each time it is read.
void correlate(size_t n, double seconds_per_read) {
  progress_clock = fake_clock;
  fake_step = seconds_per_read;
  cplxarr_double a, b, corr;
  create_cplx_arr_double(&a, n);
  create_cplx_arr_double(&b, n);
  create_cplx_arr_double(&corr, 2 * n - 1);
  for (size_t k = 0; k < n; ++k) {
    a.real[k] = b.imag[k] = static_cast<double>(k % 7);
    a.imag[k] = b.real[k] = -static_cast<double>(k % 5);
  }
  xcorr(&a, &b, &corr);
}

bool is_blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

TEST(Progress, LongRunOnATerminalShowsTheLineAndWipesIt) {
  const child_output out = run_child(true, [] { correlate(3000, 0.1); });
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.status;
  EXPECT_NE(out.text.find("correlating: "), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("% of lags, "), std::string::npos) << out.text;
  EXPECT_NE(out.text.find(" elapsed, "), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find('\n'), std::string::npos) << "the line never scrolls";
  // Redrawn several times over the run, then nothing of it left on screen.
  size_t drawings = 0;
  for (size_t at = 0; (at = out.text.find("correlating: ", at)) != std::string::npos; ++at) ++drawings;
  EXPECT_GE(drawings, 2u);
  EXPECT_FALSE(out.text.empty());
  EXPECT_TRUE(is_blank(screen_line(out.text))) << screen_line(out.text);
  EXPECT_EQ(out.text.back(), '\r');
}

TEST(Progress, QuietWithoutATerminalOrInTheFirstSecond) {
  struct quiet_case {
    const char* what;
    bool terminal;
    double seconds_per_read;
  };
  const quiet_case cases[] = {
      {"standard error a pipe, a long run", false, 0.1},
      {"a terminal, a run under a second", true, 0.0001},
  };
  for (const quiet_case& c : cases) {
    const child_output out = run_child(c.terminal, [&] {
      clock_reads = 0;
      correlate(3000, c.seconds_per_read);
      // Without a terminal the clock is not even read.
      if (!c.terminal && clock_reads != 0) _exit(3);
    });
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << c.what;
    EXPECT_EQ(out.text, "") << c.what;
  }
}

// Driven as the lag loop drives it, with the clock following the work: a
// block of 16 lags takes time in proportion to its terms, 10 s in all. The
// line is redrawn all through the run, at most four times a second, and
// the clock is read only now and then, not at every block.
TEST(Progress, RedrawnAllThroughALongRunWithFewClockReads) {
  const child_output out = run_child(true, [] {
    progress_clock = fake_clock;
    fake_now = 0;
    fake_step = 0;
    clock_reads = 0;
    const size_t n = 100000;
    const size_t total = 2 * n - 1;
    const double seconds_per_term = 10.0 / (static_cast<double>(n) * static_cast<double>(n));
    progress_begin(total);
    for (size_t done = 16; done <= total; done += 16) {
      const double mid = static_cast<double>(done) - 8;  // lag index -(n - 1) + mid
      const double terms = static_cast<double>(n) - std::abs(mid - static_cast<double>(n - 1));
      fake_now += 16 * terms * seconds_per_term;
      progress_update(done);
    }
    progress_end();
    if (clock_reads > 2000) _exit(3);  // 12500 blocks
  });
  ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.status;
  size_t drawings = 0;
  for (size_t at = 0; (at = out.text.find("correlating: ", at)) != std::string::npos; ++at) ++drawings;
  EXPECT_GE(drawings, 25u);  // 9 s after the first second, every 0.25 s
  EXPECT_LE(drawings, 37u);
  EXPECT_TRUE(is_blank(screen_line(out.text)));
}

TEST(Progress, TimeLeftFollowsTheWorkNotTheLagCount) {
  // Sequences of 1000 samples: 1999 lags, 10^6 terms. After the first 500
  // lags a quarter of the lags but only 125250 terms are done, so 10 s in
  // about 70 s are left (a count of lags would say 30 s).
  const child_output out = run_child(true, [] {
    progress_clock = fake_clock;
    fake_now = 0;
    fake_step = 0;
    progress_begin(1999);
    fake_now = 10;
    progress_look(500);
    progress_end();
  });
  EXPECT_NE(out.text.find("correlating: 25.0 % of lags, 0:10 elapsed, 1:10 left"), std::string::npos)
      << out.text;
  EXPECT_TRUE(is_blank(screen_line(out.text)));
}

}  // namespace
