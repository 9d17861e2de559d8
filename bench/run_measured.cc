// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one program in a directory and reports its wall time and peak
// resident memory, for bench/run-bench. Measured from this small process,
// so that the peak is the program's own and not that of the Python that
// starts it (a forked child carries its parent's memory into its peak).
//   run_measured REPORT DIR PROGRAM [ARGS...]
// The program's standard output and error pass through; the figures go to
// the file REPORT as "wall_ms=... peak_kib=... status=...".
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: run_measured REPORT DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(argv[2]) != 0) _exit(126);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &stop);
  const double ms = (stop.tv_sec - start.tv_sec) * 1e3 + (stop.tv_nsec - start.tv_nsec) * 1e-6;
  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  std::fprintf(report, "wall_ms=%.3f peak_kib=%ld status=%d\n", ms, usage.ru_maxrss,
               WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::fclose(report);
  return 0;
}
