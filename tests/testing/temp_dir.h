// SPDX-License-Identifier: Apache-2.0
// ScopedTempDir: a fresh directory for one test, removed with everything in
// it when the object goes away.
#ifndef ZORVEL_TESTING_TEMP_DIR_H_
#define ZORVEL_TESTING_TEMP_DIR_H_

#include <string>
#include <string_view>

class ScopedTempDir {
 public:
  // Creates a directory (mode 0700) under $TMPDIR, or /tmp when that is unset.
  // Throws std::runtime_error when it cannot.
  ScopedTempDir();
  // Removes the directory and its content; errors are ignored.
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // The directory's absolute path, without a trailing "/".
  const std::string& path() const { return path_; }
  // Path is path() + "/" + `name`.
  std::string Path(std::string_view name) const;
  // WriteFile replaces file `name` with `content`, mode 0755 when
  // `executable`, else 0644. Throws std::runtime_error when it cannot.
  void WriteFile(std::string_view name, std::string_view content,
                 bool executable = false) const;
  // ReadFile is the content of file `name`, or empty text when it is missing.
  std::string ReadFile(std::string_view name) const;

 private:
  std::string path_;
};

#endif  // ZORVEL_TESTING_TEMP_DIR_H_
