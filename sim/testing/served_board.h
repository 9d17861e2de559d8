// SPDX-License-Identifier: GPL-2.0-or-later
// Support for tests of the board served over the network: a network
// namespace of the test's own (loopback only), processes started with
// files for their output, and the environment of Debian's libiio clients.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace iiosim::testing {

constexpr int kIiodPort = 30431;  // iiod's own

// Moves the calling process into a network namespace of its own (a user
// namespace too, where we are root, when we are not root) with its
// loopback up. Empty, or why it cannot.
std::string enter_own_network();

// Whether something accepts connections on 127.0.0.1 at `port`.
bool accepts_connections(int port = kIiodPort);

// Our environment without a library path or preload of our own, so that
// the clients load Debian's libiio (its network backend), plus `extra`.
std::vector<std::string> client_environment(const std::vector<std::string>& extra = {});

// Starts `argv` with stdin from /dev/null, stdout and stderr into files;
// -1 when it cannot.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err);

// Waits for `pid` and gives its wait status, or -1 when it was not ours.
int wait_status(pid_t pid);

}  // namespace iiosim::testing
