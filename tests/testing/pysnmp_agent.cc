// SPDX-License-Identifier: Apache-2.0
#include "testing/pysnmp_agent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "testing/child_process.h"

extern char** environ;

namespace {

std::string AgentScript(const std::string& script) {
  return (std::filesystem::path(ZORVEL_SOURCE_DIR) / "tests" / "agents" /
          script)
      .string();
}

}  // namespace

bool HavePysnmp() {
  // The agent script itself imports what it needs: a bare import of pysnmp
  // could fail where the script, which mends pysnmp's imports first, runs.
  return access(kPysnmpPython, X_OK) == 0 &&
         std::system((std::string(kPysnmpPython) + " '" +
                      AgentScript("pysnmp_agent.py") +
                      "' --check >/dev/null 2>&1")
                         .c_str()) == 0;
}

PysnmpAgent::PysnmpAgent(const std::string& script,
                         const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  std::vector<std::string> argv_text = {kPysnmpPython, AgentScript(script)};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const int error = posix_spawn(&pid_, kPysnmpPython, &actions, nullptr,
                                argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << kPysnmpPython << ": "
                  << strerror(error);
    pid_ = -1;
    close(out[0]);
    return;
  }
  reader_ = std::thread([this, fd = out[0]] { Read(fd); });
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (port() == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port() == 0) ADD_FAILURE() << "the pysnmp agent told no port";
}

PysnmpAgent::~PysnmpAgent() {
  if (stdin_ >= 0) close(stdin_);  // the agent ends when its stdin closes
  if (pid_ > 0) AwaitOrKill(pid_);
  if (reader_.joinable()) reader_.join();
}

uint16_t PysnmpAgent::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

std::vector<PysnmpAgent::Set> PysnmpAgent::sets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sets_;
}

std::vector<std::string> PysnmpAgent::answers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

void PysnmpAgent::Read(int fd) {
  std::string pending;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    const Clock::time_point now = Clock::now();
    pending.append(buffer, static_cast<size_t>(got));
    size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
      Take(pending.substr(0, end), now);
      pending.erase(0, end + 1);
    }
  }
  close(fd);
}

void PysnmpAgent::Take(const std::string& line, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (line.starts_with("PORT ")) {
    port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
  } else if (line.starts_with("ANSWER ")) {
    answers_.push_back(line.substr(7));
  } else if (line.starts_with("SET ")) {
    // SET <oid> <type> <value, which may hold blanks>
    const size_t type_at = line.find(' ', 4) + 1;
    const size_t value_at = line.find(' ', type_at) + 1;
    sets_.push_back({line.substr(4, type_at - 5),
                     line.substr(type_at, value_at - type_at - 1),
                     line.substr(value_at), now});
  }
}
