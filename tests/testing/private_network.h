// SPDX-License-Identifier: Apache-2.0
// Private networks and name files for tests that shape what the probe meets:
// routes that refuse, a resolver that fails for now, names that exist only
// in a hosts file of the test's own. Nothing here can reach beyond the
// machine, and nothing changes the machine's own network or files.
//
// Both need root (CAP_SYS_ADMIN); where it is missing they say why, and the
// test skips with that text.
#ifndef ZORVEL_TESTING_PRIVATE_NETWORK_H_
#define ZORVEL_TESTING_PRIVATE_NETWORK_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

// RunInPrivateNetwork runs `body` on a thread of its own inside a new network
// namespace, once loopback is up and each of `ip_commands` (arguments of
// ip(8), such as {"route", "add", "prohibit", "127.0.0.3"}) has run there.
// Every socket, thread and process that `body` makes lives in that namespace.
// Returns an empty text when `body` ran, else why it could not run.
std::string RunInPrivateNetwork(
    const std::vector<std::vector<std::string>>& ip_commands,
    const std::function<void()>& body);

// OnlyLoopback127001 is the ip(8) commands that leave 127.0.0.1 as the only
// local IPv4 address, so that other 127.x addresses follow the routes a test
// adds (or have none at all).
std::vector<std::vector<std::string>> OnlyLoopback127001();

// WithOwnFiles is a launcher (ProbeTree::set_launcher) that starts the probe
// in a mount namespace of its own, where each of `files` (system path, then
// the test's file put over it) is bind-mounted, e.g.
// {{"/etc/hosts", my_hosts}}.
std::vector<std::string> WithOwnFiles(
    const std::vector<std::pair<std::string, std::string>>& files);

// NameFiles: name files of the test's own, put in place for the probe alone
// by Launcher() (WithOwnFiles): an nsswitch.conf whose hosts line reads
// `sources` ("files", "files dns"), and `hosts` and `resolv_conf` when
// given; the system's own stand for the others.
class NameFiles {
 public:
  NameFiles(const std::string& sources, const std::optional<std::string>& hosts,
            const std::optional<std::string>& resolv_conf = std::nullopt);
  std::vector<std::string> Launcher() const { return WithOwnFiles(mounts_); }

 private:
  ScopedTempDir files_;
  std::vector<std::pair<std::string, std::string>> mounts_;
};

// CanUseNamespaces is empty when this process may make network and mount
// namespaces, else why not.
std::string CanUseNamespaces();

#endif  // ZORVEL_TESTING_PRIVATE_NETWORK_H_
