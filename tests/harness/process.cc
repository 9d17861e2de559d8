// SPDX-License-Identifier: GPL-2.0-or-later
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a program as a child process and returns its output with its exit status or fatal signal;
// helpers provide scratch directories, file access and a nearly full FIFO that stalls a writer.
// run_program prepares arguments and environment and forks; one poll loop then drains both pipes,
// sends signals on cue and kills the child at the timeout, and the child is reaped after it. A
// full_fifo fits into that loop: holds() can be the cue, so a signal lands while the program is
// stuck in a write.
extern char** environ;

namespace {

double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Drains what `fd` has into `sink`; returns false at end of file.
bool drain(int fd, std::string* sink) {
  char chunk[65536];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n > 0) {
    sink->append(chunk, static_cast<size_t>(n));
    return true;
  }
  // An interrupted or empty read leaves the stream open; any other error counts as its end, so
  // that run_program's loop cannot spin on a broken descriptor.
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

std::string program_path(const std::string& name) { return std::string(SUITE_BIN_DIR) + "/" + name; }

std::string sim_dir() { return SUITE_SIM_DIR; }

namespace {
// The board that the test's programs shared goes with the test process,
// even where a program was killed and could not remove it.
struct test_board_cleanup {
  ~test_board_cleanup() {
    // Must match the default name run_program passes: user 1000 and pid 4242 give
    // /iiosim-1000-test-4242. A board named by the test itself is not removed here.
    shm_unlink(("/iiosim-" + std::to_string(geteuid()) + "-test-" + std::to_string(getpid())).c_str());
  }
} cleanup_at_exit;
}  // namespace

bool programs_emulated() { return !split_words(SUITE_PROGRAM_EMULATOR).empty(); }

run_result run_program(const std::string& program, const std::string& cwd,
                       const run_options& options) {
  std::vector<std::string> argv_text = options.wrapper;
  const std::vector<std::string> emulator = split_words(SUITE_PROGRAM_EMULATOR);
  argv_text.insert(argv_text.end(), emulator.begin(), emulator.end());
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // Settings inherited from the shell must not steer the child; with use_sim off it gets no
    // LD_LIBRARY_PATH at all unless options.env adds one.
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) continue;
    if (std::strncmp(*e, "IIOSIM_", 7) == 0) continue;
    env_text.emplace_back(*e);
  }
  if (options.use_sim) env_text.push_back("LD_LIBRARY_PATH=" + sim_dir());
  if (!options.realtime) env_text.push_back("IIOSIM_REALTIME=0");
  // A board of its own for each test process, so tests that run at once
  // do not share one; a test may name another.
  bool named = false;
  for (const auto& e : options.env) named = named || e.rfind("IIOSIM_NAME=", 0) == 0;
  if (!named) env_text.push_back("IIOSIM_NAME=test-" + std::to_string(getpid()));
  for (const auto& e : options.env) env_text.push_back(e);

  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    // Opened before the chdir, so a relative path counts from the test's directory, not from cwd;
    // without O_CREAT the file must exist already.
    const int out_fd = options.stdout_path.empty() ? out_pipe[1] : open(options.stdout_path.c_str(), O_WRONLY);
    if (out_fd < 0) _exit(126);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], out_fd})
      if (fd > STDERR_FILENO) close(fd);
    // A test runner may ignore SIGINT; the programs must see it. The same
    // for the other stop requests and for the signals of a closed pipe and
    // of the file size limit, unless the test asks for them ignored.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
    // Comes after the resets, so a signal in both lists ends up ignored; exec keeps an ignored
    // signal ignored.
    for (const int sig : options.ignored) signal(sig, SIG_IGN);
    if (options.file_size_limit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                            static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    // _exit skips the static destructors and stdio buffers copied from the test process. Status
    // 127 means the exec failed, 126 that the stdout file or cwd could not be used.
    _exit(127);
  }
  // If the parent kept a write end, read would never report end of file and the loop below would
  // not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.child_pid != nullptr) *options.child_pid = pid;
  if (options.started) options.started(pid);

  run_result result;
  bool out_open = true, err_open = true;
  const bool out_unread = options.stdout_closed || !options.stdout_path.empty();
  if (out_unread) {
    close(out_pipe[0]);
    out_open = false;
  }
  const double start = now_s();
  double cue_time = -1;
  int sent = 0;
  while (out_open || err_open) {
    // poll skips a negative descriptor, so a closed stream drops out. The 20 ms limit keeps cues
    // and the timeout checked while the child is silent.
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) out_open = drain(out_pipe[0], &result.out);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) err_open = drain(err_pipe[0], &result.err);

    const double t = now_s();
    const int to_send = options.signals.empty() ? options.interrupts : static_cast<int>(options.signals.size());
    if ((!options.interrupt_after.empty() || options.interrupt_when) && sent < to_send) {
      const bool cue = options.interrupt_when
                           ? options.interrupt_when()
                           : result.out.find(options.interrupt_after) != std::string::npos;
      // The cue is latched the first time it holds. With signals {SIGHUP, SIGTERM}, a delay of 0
      // and a cue at t = 1.0, SIGHUP goes out at once and SIGTERM no earlier than t = 1.2.
      if (cue_time < 0 && cue) cue_time = t + options.interrupt_delay_ms / 1000.0;
      if (cue_time >= 0 && t >= cue_time) {
        // The child is reaped only after the loop, so pid still names it even if it has already
        // exited.
        kill(pid, options.signals.empty() ? SIGINT : options.signals[static_cast<size_t>(sent)]);
        ++sent;
        cue_time = t + 0.2;
      }
    }
    if (t - start > options.timeout_s && !result.timed_out) {
      result.timed_out = true;
      kill(pid, SIGKILL);
    }
  }
  if (!out_unread) close(out_pipe[0]);
  close(err_pipe[0]);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.term_signal = WTERMSIG(wstatus);
  }
  return result;
}

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/suite-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened yields an empty string, just as an empty file does; holds()
  // relies on this when a thread vanishes before its syscall file is read.
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

full_fifo::full_fifo(const std::string& path, size_t room) {
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path);
  // The read end comes first: a non-blocking open for writing fails while a FIFO has no reader.
  read_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int write_fd = read_fd >= 0 ? open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  // One page of pipe, so that what is left free is exactly `room`.
  const long page = sysconf(_SC_PAGESIZE);
  // With a 4096-byte page and room 100, 3996 filler bytes go in. A room above one page leaves the
  // block empty and makes ready false below.
  const std::string block(room <= static_cast<size_t>(page) ? static_cast<size_t>(page) - room : 0, '#');
  const bool ready = write_fd >= 0 && room <= static_cast<size_t>(page) && fcntl(read_fd, F_SETPIPE_SZ, page) == page &&
                     write(write_fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  // Once closed, this end no longer counts as a writer, so drain() can meet end of file when the
  // program closes its own; the filler stays because read_fd is open.
  if (write_fd >= 0) close(write_fd);
  if (!ready) {
    if (read_fd >= 0) close(read_fd);
    throw std::runtime_error("cannot open, size or fill FIFO " + path);
  }
  filler = block.size();
}

full_fifo::~full_fifo() {
  if (read_fd >= 0) close(read_fd);
}

std::string full_fifo::drain() {
  std::string bytes;
  char chunk[65536];
  const double deadline = now_s() + 20;
  while (read_fd >= 0 && now_s() < deadline) {
    const ssize_t n = read(read_fd, chunk, sizeof chunk);
    // Zero means no writer has the FIFO open, which is also so before the program opens it; call
    // drain() only once it has. An empty pipe with a writer present gives an error instead and is
    // retried until the deadline.
    if (n == 0) break;
    if (n > 0) {
      bytes.append(chunk, static_cast<size_t>(n));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return bytes.size() >= filler ? bytes.substr(filler) : std::string();
}

namespace {
// The file that descriptor `fd` of process `pid` is open on, as the kernel
// names it ("" when there is none).
std::string open_file_of(const std::string& pid, long fd) {
  char target[4096];
  const std::string link = "/proc/" + pid + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string(target, static_cast<size_t>(n)) : "";
}
}  // namespace

bool full_fifo::holds(int pid) const {
  const std::string fifo = open_file_of("self", read_fd);
  const std::string proc = "/proc/" + std::to_string(pid);
  DIR* tasks = fifo.empty() ? nullptr : opendir((proc + "/task").c_str());
  if (tasks == nullptr) return false;
  bool held = false;
  while (dirent* task = held ? nullptr : readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    // "NR ARG0 ... SP PC" for a thread the kernel has seen stay asleep in a
    // system call, "running" or "-1 SP PC" otherwise. A write's first
    // argument is its descriptor; the numbers are the host's, also when
    // the program runs under an emulator.
    std::istringstream call(read_file(proc + "/task/" + task->d_name + "/syscall"));
    long number = -1;
    std::string first;
    if (!(call >> number >> first) || number < 0) continue;
    char* end = nullptr;
    const long fd = std::strtol(first.c_str(), &end, 16);
    // A first argument of 0x5 gives descriptor 5, whose link in that process must name the same
    // FIFO. The call number is not checked, so any sleeping call with that first argument counts.
    held = *end == '\0' && open_file_of(std::to_string(pid), fd) == fifo;
  }
  closedir(tasks);
  return held;
}
