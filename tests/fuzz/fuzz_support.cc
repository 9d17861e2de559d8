#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AD9361_config.h"

std::jmp_buf shutdown_jump;
bool shutdown_armed = false;

// The programs' exit path, here a way back to the target. Reached from
// outside FUZZ_RUN it is a fault of the target itself.
void shutdown() {
  if (!shutdown_armed) std::abort();
  exitCode = 1;
  std::longjmp(shutdown_jump, 1);
}

// The unit set-up is not under test: a buffer is never created.
void RF_unit_create_buffer(RF_unit* unit, long long, uint8_t) { unit->buffer = nullptr; }

fd_snapshot::fd_snapshot() {
  for (int fd = 0; fd < kChecked; ++fd) open[fd] = fcntl(fd, F_GETFD) != -1;
}

void fd_snapshot::close_new() const {
  for (int fd = 0; fd < kChecked; ++fd)
    if (!open[fd] && fcntl(fd, F_GETFD) != -1) close(fd);
}

void enter_work_dir() {
  static bool entered = false;
  if (entered) return;
  // In memory where there is such a file system: every input is a file.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  pattern += "/suite-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  static std::string work_dir = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
  });
  entered = true;
}

void write_input(const char* name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void write_text(const char* name, const std::string& text) {
  write_input(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
