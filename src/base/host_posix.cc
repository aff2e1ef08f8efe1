// SPDX-License-Identifier: Apache-2.0
#include "base/host_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/failure.h"
#include "base/secret.h"

namespace {

Failure FileFailure(const char* what, const std::string& path, int error) {
  return Failure(std::string(what) + " " + path + ": " + strerror(error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `path` for appending, creating it when absent with mode 0664 set
// explicitly, whatever the umask, so every member of the folder's group (a
// setgid folder gives the file its group) can append to a log that another
// member, or root, created; -1 with errno set when it cannot. O_NOFOLLOW
// refuses a symbolic link (ELOOP), dangling ones included; O_NONBLOCK keeps a
// FIFO from holding the run, O_NOCTTY a terminal from becoming the probe's. An
// existing file is opened without O_CREAT, which a folder with the sticky bit
// may refuse for other users' files (fs.protected_regular); a new one with
// O_EXCL, so a file that another run creates in between is opened as it is.
int OpenForAppend(const std::string& path) {
  constexpr int kFlags =
      O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int round = 0; round < 2; ++round) {
    const int fd = open(path.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int created = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0664);
    if (created >= 0 && fchmod(created, 0664) != 0) {
      const int error = errno;
      close(created);
      errno = error;
      return -1;
    }
    if (created >= 0 || errno != EEXIST) return created;
  }
  return -1;  // errno EEXIST: it keeps coming and going
}

// One write(2) of `bytes`, again when a signal interrupts it before it
// writes; what write returns, errno set.
ssize_t WriteOnce(int fd, std::string_view bytes) {
  ssize_t written;
  do {
    written = write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  return written;
}

// TakeBackShortWrite cuts the O_APPEND file `fd` back to its size before a
// write of `bytes` that wrote only its first `written` bytes, and returns
// why the rest did not go: the errno of one more write of it (EIO when that
// one writes all the same, the file system having room again: a line in two
// writes may still be torn by another writer's between them). The file is
// cut only while it ends where this run's bytes end: a line another writer
// appended since (a second probe sharing the log) is never cut off; the
// torn piece then stays, between whole lines.
int TakeBackShortWrite(int fd, std::string_view bytes, ssize_t written) {
  const off_t start = lseek(fd, 0, SEEK_CUR) - written;
  int error = EIO;
  const ssize_t more =
      WriteOnce(fd, bytes.substr(static_cast<size_t>(written)));
  if (more < 0) error = errno;
  const off_t end = lseek(fd, 0, SEEK_CUR);
  const off_t ours = written + std::max<ssize_t>(more, 0);
  struct stat info;
  if (start >= 0 && end - ours == start && fstat(fd, &info) == 0 &&
      info.st_size == end) {
    while (ftruncate(fd, start) != 0 && errno == EINTR) {
    }
  }
  return error;
}

// The target of /proc/self/exe. Throws Failure. Most paths fit a small
// buffer; PATH_MAX bytes on the stack would reach a stack page that nothing
// else touches (each page a run touches costs it a page fault), so a longer
// path is read again into PATH_MAX bytes on the heap.
std::string ExeLink() {
  char path[256];
  ssize_t size = readlink("/proc/self/exe", path, sizeof path);
  if (size > 0 && static_cast<size_t>(size) < sizeof path) {
    return std::string(path, static_cast<size_t>(size));
  }
  const std::unique_ptr<char[]> long_path(new char[PATH_MAX]);
  size = readlink("/proc/self/exe", long_path.get(), PATH_MAX);
  if (size <= 0 || size >= PATH_MAX) {
    throw Failure("Cannot find the program's folder");
  }
  return std::string(long_path.get(), static_cast<size_t>(size));
}

constexpr int64_t kNsPerSecond = 1000 * 1000 * 1000;
constexpr int64_t kPauseNs = 10 * 1000 * 1000;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

}  // namespace

PosixHost::PosixHost(int argc, char** argv)
    : arguments_(argv + (argc > 0 ? 1 : 0), argv + argc) {
  // The read community: argument 4, argv[4], or argv[5] when a check
  // (zorveltest --check, run/check.h) comes before the twelve arguments.
  // Other local users read the arguments of every process (ps,
  // /proc/PID/cmdline); the copy above is what the run uses.
  const int community = argc > 1 && strcmp(argv[1], "--check") == 0 ? 5 : 4;
  if (argc > community) memset(argv[community], '*', strlen(argv[community]));
  signal(SIGXFSZ, SIG_IGN);
  // A reader of stdout or stderr that has gone makes the write fail (EPIPE)
  // instead of killing the probe before it ends with its own status.
  signal(SIGPIPE, SIG_IGN);
  // The default 50 us slack would stretch every 10 ms pause of a run.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // A name lookup thread's allocations (the resolver's) share the heap the
  // process has, instead of making the thread a malloc arena of its own:
  // four system calls less in a run that names its agents.
  mallopt(M_ARENA_MAX, 1);
}

std::vector<std::string> PosixHost::Arguments() { return arguments_; }

std::string PosixHost::ProgramDir() {
  if (!program_dir_.empty()) return program_dir_;
  const std::string exe = ExeLink();
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) {
    throw Failure("Cannot find the program's folder");
  }
  program_dir_ = exe.substr(0, slash);
  return program_dir_;
}

LocalTime PosixHost::Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields;
  localtime_r(&now.tv_sec, &fields);
  return LocalTime{fields.tm_year + 1900,
                   fields.tm_mon + 1,
                   fields.tm_mday,
                   fields.tm_hour,
                   fields.tm_min,
                   fields.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000)};
}

int64_t PosixHost::SteadySeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

int64_t PosixHost::SteadyMs() { return MonotonicNs() / 1000000; }

void PosixHost::WaitUntil(std::condition_variable& changed,
                          std::unique_lock<std::mutex>& lock,
                          int64_t deadline_ms) {
  // std::chrono::steady_clock is CLOCK_MONOTONIC, as SteadyMs.
  changed.wait_until(lock, std::chrono::steady_clock::time_point(
                               std::chrono::milliseconds(deadline_ms)));
}

void PosixHost::Pause10ms() {
  // Pauses end on a 10 ms beat: each ends 10 ms after the end the previous
  // one aimed at, so the wake-up latency of a pause and the work of a pass
  // come out of the next pause instead of adding up over a run's 20 or
  // more passes (0.1 to 0.2 ms a pass here, more on a busy machine). A pause
  // never lasts more than 10 ms, and the passes of a wait together last what
  // they should. When the previous pause was to end 10 ms ago or more (no
  // wait in between), the beat starts again from now.
  const int64_t now = MonotonicNs();
  int64_t end = pause_end_ns_ + kPauseNs;
  if (end <= now) end = now + kPauseNs;
  pause_end_ns_ = end;
  const timespec until{static_cast<time_t>(end / kNsPerSecond),
                       static_cast<long>(end % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
         EINTR) {
  }
}

bool PosixHost::IsRegularFileNotLink(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw FileFailure("Cannot examine", path, errno);
}

std::optional<Secret> PosixHost::ReadFile(const std::string& path,
                                          size_t limit) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is
  // then refused by its type, checked on the descriptor, so a swap after
  // any look at the path changes nothing. O_NOCTTY: a terminal there never
  // becomes the probe's. Links are followed: the product's file may be one.
  FileDescriptor file(
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw FileFailure("Cannot open", path, errno);
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0) {
    throw FileFailure("Cannot examine", path, errno);
  }
  if (!S_ISREG(info.st_mode)) throw Failure("Not a regular file: " + path);
  const size_t size = static_cast<size_t>(std::max<off_t>(info.st_size, 0));
  if (size > limit) throw Failure("File too large: " + path);
  // The room is taken once, one byte more than the file holds: a file that
  // grows while it is read fills it. The Secret wipes it on every path.
  Secret content(size + 1);
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t read_now =
        read(file.get(), content.data() + got, content.size() - got);
    if (read_now < 0) {
      if (errno == EINTR) continue;
      throw FileFailure("Cannot read", path, errno);
    }
    if (read_now == 0) break;
    got += static_cast<size_t>(read_now);
  }
  if (got > size) throw Failure("File changed while read: " + path);
  content.Truncate(got);
  return content;
}

void PosixHost::AppendFile(const std::string& path, std::string_view bytes) {
  FileDescriptor file(OpenForAppend(path));
  if (file.get() < 0) throw FileFailure("Cannot open", path, errno);
  struct stat info;
  if (fstat(file.get(), &info) != 0) {
    throw FileFailure("Cannot examine", path, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw Failure("Cannot open " + path + ": not a regular file");
  }
  if (info.st_nlink > 1) {
    throw Failure("Cannot open " + path + ": the file has other names");
  }
  // Bytes that would cross the file-size limit are refused whole: the kernel
  // would write the part below the limit, a torn line.
  rlimit size_limit;
  if (getrlimit(RLIMIT_FSIZE, &size_limit) == 0 &&
      size_limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(info.st_size) + bytes.size() > size_limit.rlim_cur) {
    throw FileFailure("Cannot write", path, EFBIG);
  }
  const ssize_t written = WriteOnce(file.get(), bytes);
  if (written < 0) throw FileFailure("Cannot write", path, errno);
  if (static_cast<size_t>(written) == bytes.size()) return;
  // A short write (the disk or the quota full: ENOSPC, EDQUOT; the file
  // system's largest file, EFBIG) leaves a torn line. The rest is offered
  // once, which fails with the reason, then the file is cut back to where
  // this write began, so it ends with whole lines as before.
  const int error = TakeBackShortWrite(file.get(), bytes, written);
  throw FileFailure("Cannot write", path, error);
}

bool PosixHost::MayWrite(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return false;
  // A folder takes new files when it may be written and searched.
  const int mode = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

void PosixHost::WriteStdout(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // The reader has gone (zorveltest --version | true): it wanted no more,
    // and the rest is no one's loss.
    if (written < 0 && errno == EPIPE) return;
    if (written <= 0) {
      throw Failure(std::string("Cannot write to standard output: ") +
                    strerror(written < 0 ? errno : EIO));
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void PosixHost::Warn(std::string_view description) {
  std::string line = "zorveltest: ";
  line.append(description);
  line += '\n';
  ssize_t written;
  do {
    written = write(STDERR_FILENO, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

void PosixHost::ForbidDumps() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw Failure(std::string("Cannot make the process non-dumpable: ") +
                  strerror(errno));
  }
}

void PosixHost::Exit() { _exit(0); }

void PosixHost::ExitOnFailure(const std::string& description) {
  const std::string line = "zorveltest: " + description + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(1);
}
