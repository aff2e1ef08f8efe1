// SPDX-License-Identifier: Apache-2.0
// Host: the operating system as the run sees it: arguments, program
// directory, clocks, the 10 ms pause, files and the end of the process.
//
// The real host (host_posix.cc) is the only code that talks to the system for
// these; tests drive the run with a fake whose clock moves only when paused.
#ifndef ZORVEL_BASE_HOST_H_
#define ZORVEL_BASE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/steady_clock.h"

class Secret;

// One reading of the local date and time.
struct LocalTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Host : public SteadyClock {
 public:
  virtual ~Host() = default;

  // The command-line arguments, without the program's own name.
  virtual std::vector<std::string> Arguments() = 0;
  // The directory that holds the real executable file, without a trailing
  // "/". Throws Failure when it cannot be found.
  virtual std::string ProgramDir() = 0;

  // The local date and time, read once.
  virtual LocalTime Now() = 0;
  // Whole seconds of a steady clock: never stepped by date or time changes.
  virtual int64_t SteadySeconds() = 0;
  // SteadyMs (SteadyClock) reads the same steady clock in milliseconds, and
  // WaitUntil (SteadyClock) waits on it.
  // Pauses the thread for 10 ms.
  virtual void Pause10ms() = 0;

  // True when `path` itself names a regular file: a symbolic link is false,
  // wherever it points, and so is a missing file or a path through a
  // non-directory; a path that cannot be examined throws Failure.
  virtual bool IsRegularFileNotLink(const std::string& path) = 0;
  // The whole content of the regular file `path` (a symbolic link is
  // followed), in a Secret (base/secret.h): the file may hold passphrases and
  // keys. Its room is taken once, before reading, so no copy is left behind
  // in freed memory, and it is wiped on every path. nullopt when there is no
  // file at `path` (nor at the end of its link). The type is checked on the
  // file as opened, which never waits: a FIFO, device or folder put in the
  // file's place, even after a look at it, throws Failure ("Not a regular
  // file: PATH") without a byte read, so a FIFO cannot hold the run. Throws
  // Failure too when the file cannot be opened or read, holds more than
  // `limit` bytes, or grew while it was read.
  virtual std::optional<Secret> ReadFile(const std::string& path,
                                         size_t limit) = 0;
  // Appends `bytes` to the file in one write, creating it when absent with
  // mode 0664 whatever the umask (group members append to each other's
  // logs). Throws Failure when it cannot, and without writing a byte when
  // the file is a symbolic link, is no regular file, or has other names
  // (hard links): another user of its folder may have put it there to have
  // the probe write into one of the probe's user's files. Bytes that would
  // take the file past the process's file-size limit are refused whole
  // (EFBIG), and a write the system takes only in part (a full disk or
  // quota) is cut back off before the Failure, so no line is torn.
  virtual void AppendFile(const std::string& path, std::string_view bytes) = 0;
  // MayWrite is true when this process may write to `path` as the system's
  // permission checks say for its effective user and groups: a file it may
  // append to, or a folder it may create files in. False when `path` does
  // not exist, is neither, or may not be written (a read-only file system
  // included). Never throws.
  virtual bool MayWrite(const std::string& path) = 0;
  // Writes `text` to standard output, all of it, or as much as a reader
  // takes before it goes away (a pipe closed early is no failure). Throws
  // Failure when it cannot write otherwise.
  virtual void WriteStdout(std::string_view text) = 0;
  // Warn writes one line to standard error, "zorveltest: " and
  // `description`, in one write, and the run goes on. A standard error that
  // cannot take it loses the line: nothing throws.
  virtual void Warn(std::string_view description) = 0;

  // ForbidDumps makes the process non-dumpable: no core file, and other
  // processes of its user can neither trace it nor read its memory, so the
  // secrets it reads stay its own. Throws Failure when it cannot.
  virtual void ForbidDumps() = 0;

  // Ends the run at once, exit status 0. Nothing after it runs.
  [[noreturn]] void EndRun() {
    Exit();
    std::abort();  // Exit does not return
  }
  // Ends the run at once after a failure that no error report caught: one
  // line on stderr, exit status 1.
  [[noreturn]] void AbortRun(const std::string& description) {
    ExitOnFailure(description);
    std::abort();
  }

 protected:
  // End the process, or (in tests) throw; never return.
  virtual void Exit() = 0;
  virtual void ExitOnFailure(const std::string& description) = 0;
};

#endif  // ZORVEL_BASE_HOST_H_
