// SPDX-License-Identifier: Apache-2.0
#include "testing/pysnmp_v3_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "testing/child_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Debian's own interpreter: python3-pysnmp4 installs for it alone.
constexpr char kPython[] = "/usr/bin/python3";

std::string AgentScript() {
  return (std::filesystem::path(ZORVEL_SOURCE_DIR) / "tests" / "agents" /
          "pysnmp_agent.py")
      .string();
}

// The script's --user argument: NAME[:AUTH:PASS[:PRIV:PASS]].
std::string UserArgument(const Snmpd::User& user) {
  std::string text = user.name;
  if (!user.auth.empty()) text += ":" + user.auth + ":" + user.auth_pass;
  if (!user.priv.empty()) text += ":" + user.priv + ":" + user.priv_pass;
  return text;
}

}  // namespace

bool PysnmpV3Agent::Available() {
  return access(kPython, X_OK) == 0 &&
         std::system((std::string(kPython) + " '" + AgentScript() +
                      "' --check >/dev/null 2>&1")
                         .c_str()) == 0;
}

PysnmpV3Agent::PysnmpV3Agent(Options options) : options_(std::move(options)) {
  std::vector<std::string> args = {kPython, AgentScript(), "--v3"};
  if (!options_.engine_id.empty()) {
    args.insert(args.end(), {"--engine-id", options_.engine_id});
  }
  if (options_.ipv6) args.push_back("--ipv6");
  for (const Snmpd::User& user : options_.users) {
    args.insert(args.end(), {"--user", UserArgument(user)});
  }
  for (const auto& [if_index, status] : options_.statuses) {
    args.push_back(std::to_string(if_index) + "=" + std::to_string(status));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const int error =
      posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  if (error != 0) {
    pid_ = -1;
    close(out[0]);
    throw std::runtime_error("cannot start the pysnmp agent");
  }
  // PORT <port>, then ENGINE <hex>; nothing else follows.
  std::string text;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (text.find("\nENGINE ") == std::string::npos || text.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    pollfd ready{out[0], POLLIN, 0};
    char buffer[512];
    ssize_t got = 0;
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        (got = read(out[0], buffer, sizeof buffer)) <= 0) {
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  const size_t port_at = text.find("PORT ");
  const size_t engine_at = text.find("\nENGINE ");
  if (port_at != 0 || engine_at == std::string::npos) {
    Stop();
    throw std::runtime_error("the pysnmp agent told no port: " + text);
  }
  port_ = static_cast<uint16_t>(std::stoi(text.substr(5)));
  engine_id_ = text.substr(engine_at + 8);
  engine_id_.erase(engine_id_.find('\n'));
}

PysnmpV3Agent::~PysnmpV3Agent() { Stop(); }

void PysnmpV3Agent::Stop() {
  if (stdin_ >= 0) close(stdin_);  // the agent ends when its stdin closes
  stdin_ = -1;
  if (pid_ <= 0) return;
  AwaitOrKill(pid_);
  pid_ = -1;
}

std::string PysnmpV3Agent::address() const {
  return (options_.ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::string PysnmpV3Agent::snmpget_address() const {
  return (options_.ipv6 ? "udp6:[::1]:" : "127.0.0.1:") + std::to_string(port_);
}
