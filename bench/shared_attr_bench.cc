// SPDX-License-Identifier: GPL-2.0-or-later
// Attribute calls on the simulated board from a second process while a
// first one holds it open: microseconds per call, as key=value pairs.
//   shared_attr_bench [CALLS]      (built against the simulated libiio)
#include <iio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double micros(clock_type::duration d, long calls) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(calls);
}

// A channel belongs to its context, so it has to be looked up again for each new one.
iio_channel* tx_lo(iio_context* ctx) {
  return iio_device_find_channel(iio_context_find_device(ctx, "ad9361-phy"), "altvoltage1", true);
}

// The child's whole run: it times reads, writes, reads after the other process's writes, and
// writes with IIOSIM_STATE set, and prints the figures only once all are done. The return value
// becomes its exit status.
int second_process(long calls, int request_fd, int answer_fd, const std::string& state) {
  iio_context* ctx = iio_create_local_context();
  if (ctx == nullptr) return 1;
  iio_channel* lo = tx_lo(ctx);
  char text[64];
  auto start = clock_type::now();
  for (long i = 0; i < calls; ++i) iio_channel_attr_read(lo, "frequency", text, sizeof text);
  const double read_us = micros(clock_type::now() - start, calls);

  start = clock_type::now();
  // The lowest bit alternates, so successive writes carry different values.
  for (long i = 0; i < calls; ++i) iio_channel_attr_write_longlong(lo, "frequency", 1000000000 + (i & 1));
  const double write_us = micros(clock_type::now() - start, calls);

  // The first process writes, then this one reads: the read takes the write in.
  const long rounds = calls / 10;
  clock_type::duration in_reads{};
  for (long i = 0; i < rounds; ++i) {
    char byte = 'w';
    // The answer comes only after the first process has made its write call, so the read timed
    // next follows it; the pipe traffic stays outside the clock.
    if (write(request_fd, &byte, 1) != 1 || read(answer_fd, &byte, 1) != 1) return 1;
    const auto at = clock_type::now();
    iio_channel_attr_read(lo, "frequency", text, sizeof text);
    in_reads += clock_type::now() - at;
  }
  const double changed_read_us = micros(in_reads, rounds);
  iio_context_destroy(ctx);

  // Set after the fork, so the first process's environment stays without it.
  setenv("IIOSIM_STATE", state.c_str(), 1);
  ctx = iio_create_local_context();
  if (ctx == nullptr) return 1;
  lo = tx_lo(ctx);
  start = clock_type::now();
  for (long i = 0; i < rounds; ++i) iio_channel_attr_write_longlong(lo, "frequency", 1000000000 + (i & 1));
  const double state_write_us = micros(clock_type::now() - start, rounds);
  iio_context_destroy(ctx);
  std::printf("read_us=%.2f write_us=%.2f changed_read_us=%.2f state_write_us=%.2f\n", read_us, write_us,
              changed_read_us, state_write_us);
  std::fflush(stdout);  // the process ends with _exit
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 100000;
  // second_process runs a tenth of the calls as rounds and divides by that number, so fewer than
  // 10 would divide by zero. Text that is not a number reads as 0 and stops here too.
  if (calls < 10) return std::fputs("usage: shared_attr_bench [CALLS >= 10]\n", stderr), 2;
  const std::string name = "bench-" + std::to_string(getpid());
  setenv("IIOSIM_NAME", name.c_str(), 1);
  setenv("IIOSIM_REALTIME", "0", 1);
  // Cleared so that settings from the caller's environment do not carry over into the measurement.
  unsetenv("IIOSIM_STATE");
  unsetenv("IIOSIM_TRACE");
  unsetenv("IIOSIM_FAULTS");
  char state[] = "/tmp/shared-attr-bench-XXXXXX";
  const int state_fd = mkstemp(state);
  if (state_fd < 0) return 1;
  close(state_fd);
  iio_context* ctx = iio_create_local_context();
  if (ctx == nullptr) return std::perror("iio_create_local_context"), 1;
  iio_channel* lo = tx_lo(ctx);
  int requests[2], answers[2];
  if (pipe(requests) != 0 || pipe(answers) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(requests[0]);
    close(answers[1]);
    // _exit keeps the child from running the parent's exit handlers or flushing stdio buffers
    // copied by the fork.
    _exit(second_process(calls, requests[1], answers[0], state));
  }
  // The parent must drop its copy of this writing end, or the loop below would never see end of
  // file when the child exits.
  close(requests[1]);
  close(answers[0]);
  char byte;
  for (long i = 0; read(requests[0], &byte, 1) == 1; ++i) {
    iio_channel_attr_write_longlong(lo, "frequency", 2000000000 + (i & 1));
    if (write(answers[1], &byte, 1) != 1) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  iio_context_destroy(ctx);
  unlink(state);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
