// SPDX-License-Identifier: GPL-2.0-or-later
// Run state and the stop-signal handler, shared by both editions of the
// device access layer. Each edition supplies its own message markers and `shutdown`.
#pragma once

#include <atomic>

// Set by the stop-signal handler, polled by the programs' wait loops.
extern std::atomic<bool> stop;
// When true, ptrchk lets a null pointer through.
extern bool allowPtr;
// The process exit status that `shutdown` ends with.
extern int exitCode;

// Texts that differ between the editions: the current edition marks its
// errors with " (!) " and its run-state notices with "\n (/) ", the earlier
// edition prints bare texts. Defined once per edition.
extern const char* const edition_error_marker;
extern const char* const edition_notice_marker;

void handle_sig(int sig);
// The transmitters' stop requests: SIGINT from the terminal, SIGTERM from
// kill or a service manager, SIGHUP from a lost terminal. Each goes to
// handle_sig, so the run ends through its shutdown path, which releases
// the transmitter. Interrupted reads and writes are restarted. SIGHUP
// stays ignored when the process started with it ignored (nohup).
void catch_stop_signals();
// Makes a write to a closed pipe or past the file size limit fail as a
// write (EPIPE, EFBIG) instead of killing the process, so that the run
// still ends through its shutdown path.
void ignore_write_signals();
void set_exit(int exit_code);
void allow_null_ptr(bool yes);
[[noreturn]] void call_shutdown(int exit_code);

// The single exit path; defined by the edition (and, for the current one,
// by the program's hooks it calls).
[[noreturn]] void shutdown();
