// SPDX-License-Identifier: Apache-2.0
#include "testing/probe_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gtest/gtest.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoot = "root";
constexpr std::string_view kProgramDir = "root/Abcdefg";
constexpr std::string_view kOutDir = "out";
constexpr std::string_view kTriggerName = "zorveldebug.txt";

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A probe that has been started and not yet reaped.
struct Started {
  pid_t pid = -1;
  std::string out_path, err_path;
};

Started Spawn(ProbeTree& tree, const std::vector<std::string>& args,
              ProbeResult& result) {
  const int run = tree.NextRun();
  Started started;
  started.out_path = tree.out_dir() + "/" + std::to_string(run) + ".stdout";
  started.err_path = tree.out_dir() + "/" + std::to_string(run) + ".stderr";
  const std::string probe = tree.program();
  const std::string program =
      tree.launcher().empty() ? probe : tree.launcher().front();
  std::vector<char*> argv;
  for (const std::string& word : tree.launcher()) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(const_cast<char*>(probe.c_str()));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  result.args = args;
  result.started = ProbeResult::Clock::now();
  const int error = posix_spawn(&started.pid, program.c_str(), &actions,
                                nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << strerror(error);
    started.pid = -1;
  }
  return started;
}

std::chrono::microseconds Micros(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) +
         std::chrono::microseconds(time.tv_usec);
}

// Records how the process of `status` ended, its CPU time, and what it
// wrote.
void Finish(const Started& started, int status, const rusage& usage,
            ProbeResult& result) {
  result.finished = ProbeResult::Clock::now();
  result.cpu = Micros(usage.ru_utime) + Micros(usage.ru_stime);
  result.ended = true;
  result.exited = WIFEXITED(status);
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  result.out = ReadWholeFile(started.out_path).value_or("");
  result.err = ReadWholeFile(started.err_path).value_or("");
}

}  // namespace

ProbeTree::ProbeTree(const std::string& binary) {
  fs::create_directories(dir_.Path(kProgramDir));
  fs::create_directories(dir_.Path(kOutDir));
  fs::copy_file(binary, program());
  fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec |
                                 fs::perms::others_read |
                                 fs::perms::others_exec);
}

std::string ProbeTree::program_dir() const { return dir_.Path(kProgramDir); }

std::string ProbeTree::program() const { return program_dir() + "/zorveltest"; }

std::string ProbeTree::out_dir() const { return dir_.Path(kOutDir); }

void ProbeTree::WriteConfig(std::string_view content) const {
  dir_.WriteFile(std::string(kRoot) + "/Orvane.ini", content);
}

void ProbeTree::WriteTrigger(std::string_view content) const {
  dir_.WriteFile(std::string(kProgramDir) + "/" + std::string(kTriggerName),
                 content);
}

std::string ProbeTree::UnnumberedLogPath() const {
  return program_dir() + "/" + std::string(kTriggerName);
}

std::string ProbeTree::LogPath(int32_t testId) const {
  return program_dir() + "/zorveldebug-" + std::to_string(testId) + ".txt";
}

std::optional<std::string> ProbeTree::ReadLog(int32_t testId) const {
  return ReadWholeFile(LogPath(testId));
}

std::optional<std::string> ProbeTree::ReadUnnumberedLog() const {
  return ReadWholeFile(UnnumberedLogPath());
}

std::map<std::string, std::string> ProbeTree::Files() const {
  std::map<std::string, std::string> files;
  const fs::path root = dir_.Path(kRoot);
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), root).string()] =
        ReadWholeFile(entry.path().string()).value_or("");
  }
  return files;
}

std::map<std::string, std::string> ProbeTree::Logs() const {
  std::map<std::string, std::string> logs;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(program_dir())) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !name.starts_with("zorveldebug")) continue;
    logs[name] = ReadWholeFile(entry.path().string()).value_or("");
  }
  return logs;
}

ProbeResult RunProbe(ProbeTree& tree, const std::vector<std::string>& args,
                     std::chrono::seconds timeout) {
  return RunProbes(tree, {args}, timeout).front();
}

std::vector<ProbeResult> RunProbes(
    ProbeTree& tree, const std::vector<std::vector<std::string>>& runs,
    std::chrono::seconds timeout) {
  std::vector<ProbeResult> results(runs.size());
  std::vector<Started> started;
  for (size_t i = 0; i < runs.size(); ++i) {
    started.push_back(Spawn(tree, runs[i], results[i]));
  }
  const auto deadline = ProbeResult::Clock::now() + timeout;
  size_t running = 0;
  for (const Started& s : started) running += s.pid > 0 ? 1 : 0;
  while (running > 0) {
    for (size_t i = 0; i < started.size(); ++i) {
      if (started[i].pid <= 0) continue;
      int status = 0;
      rusage usage{};
      if (wait4(started[i].pid, &status, WNOHANG, &usage) != started[i].pid) {
        continue;
      }
      Finish(started[i], status, usage, results[i]);
      started[i].pid = -1;
      --running;
    }
    if (running == 0) break;
    if (ProbeResult::Clock::now() >= deadline) {
      for (Started& s : started) {
        if (s.pid <= 0) continue;
        kill(s.pid, SIGKILL);
        waitpid(s.pid, nullptr, 0);
        s.pid = -1;
        ADD_FAILURE() << "a probe was still running after " << timeout.count()
                      << " s and was killed";
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return results;
}

void ExpectQuietEnd(const ProbeResult& result) {
  std::string command;
  for (const std::string& arg : result.args) command += " [" + arg + "]";
  SCOPED_TRACE("probe arguments:" + command);
  EXPECT_TRUE(result.ended);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}
