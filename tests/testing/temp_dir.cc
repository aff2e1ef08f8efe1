// SPDX-License-Identifier: Apache-2.0
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/zorvel-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot create a directory like " + pattern +
                             ": " + std::strerror(errno));
  }
  path_ = std::filesystem::absolute(buffer.data()).string();
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::Path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScopedTempDir::WriteFile(std::string_view name, std::string_view content,
                              bool executable) const {
  const std::string path = Path(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
  }
  using std::filesystem::perms;
  const perms mode = executable ? perms::owner_all | perms::group_read |
                                      perms::group_exec | perms::others_read |
                                      perms::others_exec
                                : perms::owner_read | perms::owner_write |
                                      perms::group_read | perms::others_read;
  std::error_code error;
  std::filesystem::permissions(path, mode, error);
  if (error) throw std::runtime_error("cannot set the mode of " + path);
}

std::string ScopedTempDir::ReadFile(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
