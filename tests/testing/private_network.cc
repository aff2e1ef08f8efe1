// SPDX-License-Identifier: Apache-2.0
#include "testing/private_network.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Runs `argv` (looked up in PATH) from the calling thread, so in its network
// namespace; true when it exits with status 0.
bool Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const std::string& word : argv)
    words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, words[0], nullptr, nullptr, words.data(), environ)) {
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

std::string CanUseNamespaces() {
  if (geteuid() != 0) return "needs root to make network and mount namespaces";
  if (!Spawn({"ip", "-V"})) return "needs ip(8) (Debian package iproute2)";
  if (!Spawn({"unshare", "--version"})) {
    return "needs unshare(1) (Debian package util-linux)";
  }
  return "";
}

std::string RunInPrivateNetwork(
    const std::vector<std::vector<std::string>>& ip_commands,
    const std::function<void()>& body) {
  std::string why_not = CanUseNamespaces();
  if (!why_not.empty()) return why_not;
  // A network namespace belongs to a thread: this one, and all it starts.
  std::thread thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      why_not = std::string("cannot make a network namespace: ") +
                std::strerror(errno);
      return;
    }
    std::vector<std::vector<std::string>> commands = {
        {"link", "set", "lo", "up"}};
    commands.insert(commands.end(), ip_commands.begin(), ip_commands.end());
    for (std::vector<std::string> command : commands) {
      command.insert(command.begin(), "ip");
      if (!Spawn(command)) {
        why_not =
            "cannot shape the private network: " + Joined(command) + " failed";
        return;
      }
    }
    body();
  });
  thread.join();
  return why_not;
}

std::vector<std::vector<std::string>> OnlyLoopback127001() {
  return {
      {"route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local"}};
}

NameFiles::NameFiles(const std::string& sources,
                     const std::optional<std::string>& hosts,
                     const std::optional<std::string>& resolv_conf) {
  const auto put = [this](const std::string& name, const std::string& content) {
    files_.WriteFile(name, content);
    mounts_.emplace_back("/etc/" + name, files_.Path(name));
  };
  if (resolv_conf) put("resolv.conf", *resolv_conf);
  if (hosts) put("hosts", *hosts);
  put("nsswitch.conf", "hosts: " + sources + "\n");
}

std::vector<std::string> WithOwnFiles(
    const std::vector<std::pair<std::string, std::string>>& files) {
  std::string script;
  for (const auto& [system_path, own] : files) {
    script += "mount --bind '" + own + "' '" + system_path + "' && ";
  }
  script += "exec \"$0\" \"$@\"";
  return {"/usr/bin/unshare", "--mount", "--propagation", "private",
          "/bin/sh",          "-c",      script};
}
