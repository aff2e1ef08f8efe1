// SPDX-License-Identifier: Apache-2.0
#include "testing/fake_host.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/failure.h"
#include "base/secret.h"

FakeHost::FakeHost() { wall_ms = (10 * 3600 + 4 * 60 + 9) * 1000 + 250; }

std::string FakeHost::ProgramDir() {
  if (program_dir_fails) throw Failure("Cannot find the program's folder");
  return program_dir;
}

LocalTime FakeHost::Now() {
  LocalTime now = day;
  now.hour = static_cast<int>(wall_ms / 3600000 % 24);
  now.minute = static_cast<int>(wall_ms / 60000 % 60);
  now.second = static_cast<int>(wall_ms / 1000 % 60);
  now.millisecond = static_cast<int>(wall_ms % 1000);
  return now;
}

void FakeHost::Pause10ms() {
  steady_ms += 10;
  wall_ms += 10;
  ++pauses;
  if (on_pause) on_pause(pauses);
}

bool FakeHost::IsRegularFile(const std::string& path) {
  if (failing_paths.count(path)) throw Failure("Cannot examine " + path);
  return files.count(path) > 0 || links.count(path) > 0;
}

bool FakeHost::IsRegularFileNotLink(const std::string& path) {
  return IsRegularFile(path) && links.count(path) == 0;
}

bool FakeHost::MayWrite(const std::string& path) {
  if (read_only.count(path)) return false;
  return path == program_dir || files.count(path) > 0;
}

std::optional<Secret> FakeHost::ReadFile(const std::string& path,
                                         size_t limit) {
  if (dumpable) reads_while_dumpable.push_back(path);
  if (failing_paths.count(path)) throw Failure("Cannot read " + path);
  if (directories.count(path)) throw Failure("Not a regular file: " + path);
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  if (it->second.size() > limit) throw Failure("File too large: " + path);
  return Secret(it->second);
}

void FakeHost::AppendFile(const std::string& path, std::string_view bytes) {
  if (failing_paths.count(path) || directories.count(path) ||
      links.count(path) || (append_fails && append_fails(path, bytes))) {
    throw Failure("Cannot open " + path);
  }
  files[path].append(bytes);
}

void FakeHost::Exit() { throw RunEnded{}; }

void FakeHost::ExitOnFailure(const std::string& description) {
  throw RunAborted{description};
}

std::string FakeHost::File(const std::string& name) const {
  auto it = files.find(program_dir + "/" + name);
  return it == files.end() ? "" : it->second;
}

void FakeHost::PutFile(const std::string& name, const std::string& content) {
  files[program_dir + "/" + name] = content;
}

void FakeHost::WaitUntil(std::condition_variable& changed,
                         std::unique_lock<std::mutex>& lock,
                         int64_t deadline_ms) {
  std::multiset<int64_t>::iterator wait;
  {
    const std::lock_guard<std::mutex> guard(waits_mutex_);
    wait = waits_.insert(deadline_ms);
    waits_changed_.notify_all();
  }
  // One look a millisecond of real time later, or sooner when notified:
  // the caller reads the clock again and waits on. (Whether the wait was
  // notified cannot be told: wait_for says "timeout" whenever the time has
  // passed by its return.)
  if (steady_ms < deadline_ms) {
    changed.wait_for(lock, std::chrono::milliseconds(1));
  }
  const std::lock_guard<std::mutex> guard(waits_mutex_);
  waits_.erase(wait);
}

int64_t FakeHost::NextWakeUp() {
  std::unique_lock<std::mutex> lock(waits_mutex_);
  int64_t next = -1;
  const auto found = [&] {
    const auto later = waits_.upper_bound(steady_ms);
    next = later == waits_.end() ? -1 : *later;
    return next >= 0;
  };
  // Patience for the waiting thread to get there; only spent on failure.
  if (!waits_changed_.wait_for(lock, std::chrono::seconds(10), found)) {
    ADD_FAILURE() << "no thread waits for a later instant than " << steady_ms;
  }
  return next;
}
