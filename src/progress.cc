// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

double monotonic_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr double kQuiet = 1.0;      // seconds before the line first appears
constexpr double kRedraw = 0.25;    // seconds between two drawings at least
constexpr double kLookEvery = 0.02;  // seconds of lags between two clock reads

struct progress_state {
  size_t total = 0;
  double start = 0;
  double drawn_at = 0;
  size_t width = 0;  // bytes of the line on the screen; 0 when none is
};
progress_state state;

// Straight to the descriptor: standard error is unbuffered anyway, and this
// keeps the line apart from whatever the stream holds.
void put(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t done = write(STDERR_FILENO, text, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // a terminal that fails is not worth an error
    text += done;
    length -= static_cast<size_t>(done);
  }
}

// Share of the run's multiply-adds finished after `done` lags: the lags run
// in ascending order and lag m of sequences of n samples has n - |m| terms,
// so the work is a triangle of n^2 terms in all. The time left is estimated
// from that share, as the middle lags cost n times the outermost ones.
double work_share(size_t done, size_t total) {
  const double n = (static_cast<double>(total) + 1) / 2;
  const double d = static_cast<double>(done);
  const double rest = static_cast<double>(total) - d;
  const double work = done <= (total + 1) / 2 ? d * (d + 1) / 2 : n * n - rest * (rest + 1) / 2;
  return work / (n * n);
}

// "m:ss", or "h:mm:ss" from an hour up.
void put_duration(char* text, size_t room, double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  if (whole >= 3600)
    std::snprintf(text, room, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, room, "%llu:%02llu", whole / 60, whole % 60);
}

void draw(size_t done, double elapsed) {
  const double share = work_share(done, state.total);
  char spent[32], left[32];
  put_duration(spent, sizeof spent, elapsed);
  if (share > 0)
    put_duration(left, sizeof left, elapsed * (1 - share) / share);
  else
    std::snprintf(left, sizeof left, "?");
  char line[160];
  const int length = std::snprintf(line, sizeof line, "\rcorrelating: %.1f %% of lags, %s elapsed, %s left",
                                   100.0 * static_cast<double>(done) / static_cast<double>(state.total),
                                   spent, left);
  if (length <= 0) return;
  size_t used = std::min(static_cast<size_t>(length), sizeof line - 1);
  // Spaces over what a longer line before left behind.
  const size_t width = used - 1;
  while (used - 1 < state.width && used < sizeof line - 1) line[used++] = ' ';
  put(line, used);
  state.width = width > state.width ? width : state.width;
}

}  // namespace

size_t progress_next_look = SIZE_MAX;
double (*progress_clock)() = monotonic_seconds;

void progress_begin(size_t total_lags) {
  state = progress_state{};
  progress_next_look = SIZE_MAX;
  if (total_lags == 0 || isatty(STDERR_FILENO) != 1) return;
  state.total = total_lags;
  state.start = progress_clock();
  progress_next_look = 1;
}

void progress_look(size_t done) {
  const double now = progress_clock();
  const double elapsed = now - state.start;
  if (elapsed > kQuiet && (state.width == 0 || now - state.drawn_at >= kRedraw)) {
    draw(done, elapsed);
    state.drawn_at = now;
  }
  // The next look about kLookEvery seconds of lags ahead at the pace so
  // far, but at most as many lags ahead as are done: the first lags are
  // the cheapest and the first look comes after microseconds, so the pace
  // is known only once it has been watched for a while.
  const double pace = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  const double ahead = std::min(pace * kLookEvery, static_cast<double>(done));
  progress_next_look = done + (ahead >= 1 ? static_cast<size_t>(ahead) : 1);
}

void progress_end() {
  progress_next_look = SIZE_MAX;
  if (state.width == 0) return;
  char blank[192];
  const size_t width = state.width < sizeof blank - 2 ? state.width : sizeof blank - 2;
  blank[0] = '\r';
  std::memset(blank + 1, ' ', width);
  blank[width + 1] = '\r';
  put(blank, width + 2);
  state.width = 0;
}
