// SPDX-License-Identifier: Apache-2.0
#include "testing/fake_host.h"

#include "base/failure.h"
#include "usm/secret.h"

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

Secret FakeHost::ReadFile(const std::string& path, size_t limit) {
  if (dumpable) reads_while_dumpable.push_back(path);
  if (failing_paths.count(path) || directories.count(path)) {
    throw Failure("Cannot read " + path);
  }
  auto it = files.find(path);
  if (it == files.end()) throw Failure("Cannot open " + path);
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
