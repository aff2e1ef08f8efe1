// SPDX-License-Identifier: Apache-2.0
// The real host's files, in a temporary directory: what an append writes to,
// and what it refuses.
#include "base/host_posix.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/secret.h"
#include "testing/temp_dir.h"

namespace {

struct AppendCase {
  const char* what;
  // Puts something at `path`; `target` is a file of its own beside it.
  void (*make)(const std::string& path, const std::string& target);
  bool written;  // the append goes to `path`; else it throws
};

const AppendCase kAppends[] = {
    {"absent: created", [](const std::string&, const std::string&) {}, true},
    {"regular file",
     [](const std::string& path, const std::string&) {
       std::ofstream(path) << "a\n";
     },
     true},
    {"symbolic link to a file",
     [](const std::string& path, const std::string& target) {
       ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
     },
     false},
    {"dangling symbolic link",
     [](const std::string& path, const std::string& target) {
       ASSERT_EQ(symlink((target + ".none").c_str(), path.c_str()), 0);
     },
     false},
    {"hard link",
     [](const std::string& path, const std::string& target) {
       ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
     },
     false},
    {"FIFO",
     [](const std::string& path, const std::string&) {
       ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
     },
     false},
    {"directory",
     [](const std::string& path, const std::string&) {
       ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
     },
     false},
};

TEST(PosixHost, AppendsOnlyToARegularFileWithOneName) {
  PosixHost host(0, nullptr);
  for (const AppendCase& c : kAppends) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string path = dir.Path("zorveldebug-1.txt");
    const std::string target = dir.Path("precious.txt");
    dir.WriteFile("precious.txt", "precious\n");
    c.make(path, target);
    if (c.written) {
      const std::string before = dir.ReadFile("zorveldebug-1.txt");
      host.AppendFile(path, "line\r\n");
      EXPECT_EQ(dir.ReadFile("zorveldebug-1.txt"), before + "line\r\n");
      struct stat info;
      ASSERT_EQ(lstat(path.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
    } else {
      EXPECT_THROW(host.AppendFile(path, "line\r\n"), Failure);
    }
    EXPECT_EQ(dir.ReadFile("precious.txt"), "precious\n");
    EXPECT_NE(access((target + ".none").c_str(), F_OK), 0);
  }
}

// A log the probe creates is 0664 under any umask, so the folder's group can
// append to it; an existing file keeps its mode.
TEST(PosixHost, CreatesLogsGroupWritableWhateverTheUmask) {
  PosixHost host(0, nullptr);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0777}}) {
    SCOPED_TRACE(mask);
    ScopedTempDir dir;
    const mode_t before = umask(mask);
    host.AppendFile(dir.Path("new.txt"), "line\r\n");
    umask(before);
    struct stat info;
    ASSERT_EQ(stat(dir.Path("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
  }
  ScopedTempDir dir;
  dir.WriteFile("old.txt", "");
  ASSERT_EQ(chmod(dir.Path("old.txt").c_str(), 0600), 0);
  host.AppendFile(dir.Path("old.txt"), "line\r\n");
  struct stat info;
  ASSERT_EQ(stat(dir.Path("old.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(PosixHost, ASymbolicLinkIsARegularFileOnlyWhenFollowed) {
  PosixHost host(0, nullptr);
  ScopedTempDir dir;
  dir.WriteFile("file", "a");
  ASSERT_EQ(symlink(dir.Path("file").c_str(), dir.Path("link").c_str()), 0);
  EXPECT_EQ(host.ReadFile(dir.Path("link"), 1)->view(), "a");
  EXPECT_FALSE(host.IsRegularFileNotLink(dir.Path("link")));
  EXPECT_TRUE(host.IsRegularFileNotLink(dir.Path("file")));
  EXPECT_FALSE(host.IsRegularFileNotLink(dir.Path("none")));
}

// ArgumentMemory is argv as the kernel hands it to a process: writable
// strings, ended by a null pointer.
class ArgumentMemory {
 public:
  explicit ArgumentMemory(const std::vector<std::string>& given) {
    for (const std::string& arg : given) {
      memory_.emplace_back(arg.begin(), arg.end());
      memory_.back().push_back('\0');
    }
    for (std::vector<char>& arg : memory_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::vector<char>> memory_;
  std::vector<char*> argv_;
};

// The read community leaves the process's argument memory (what ps and
// /proc/PID/cmdline show) as "*" of its length; the run still reads it.
TEST(PosixHost, HidesTheCommunityFromTheProcessList) {
  const std::vector<std::string> given = {
      "zorveltest", "T", "7", "0", "se cret\"", "127.0.0.1:161"};
  ArgumentMemory memory(given);
  char** argv = memory.argv();

  PosixHost host(static_cast<int>(given.size()), argv);

  EXPECT_EQ(host.Arguments(),
            std::vector<std::string>(given.begin() + 1, given.end()));
  EXPECT_STREQ(argv[4], "********");
  for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(argv[i], given[i]) << i;

  // Fewer arguments: nothing to hide, nothing touched.
  PosixHost few(4, argv);
  EXPECT_EQ(few.Arguments(), std::vector<std::string>({"T", "7", "0"}));
}

// After --check the twelve arguments start one later: the community is the
// fifth, and the fourth (the previous status) stays as it is.
TEST(PosixHost, HidesTheCommunityAfterCheck) {
  const std::vector<std::string> given = {"zorveltest", "--check", "T",  "7",
                                          "0",          "secret",  "a:1"};
  ArgumentMemory memory(given);
  char** argv = memory.argv();

  PosixHost host(static_cast<int>(given.size()), argv);

  EXPECT_EQ(host.Arguments()[4], "secret");
  EXPECT_STREQ(argv[5], "******");
  for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(argv[i], given[i]) << i;
}

TEST(PosixHost, MayWriteFilesAndFolders) {
  ScopedTempDir dir;
  PosixHost host(0, nullptr);
  const std::string file = dir.path() + "/log.txt";
  const std::string closed = dir.path() + "/closed";
  ASSERT_EQ(mkdir(closed.c_str(), 0555), 0);
  host.AppendFile(file, "x");
  EXPECT_TRUE(host.MayWrite(dir.path()));
  EXPECT_TRUE(host.MayWrite(file));
  EXPECT_FALSE(host.MayWrite(dir.path() + "/absent"));
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // Root writes whatever the mode says.
  EXPECT_EQ(host.MayWrite(file), geteuid() == 0);
  EXPECT_EQ(host.MayWrite(closed), geteuid() == 0);
  rmdir(closed.c_str());
}

// A line that would take the log past the file-size limit is refused whole
// with EFBIG, not torn at the limit.
TEST(PosixHost, AppendBeyondTheFileSizeLimitFailsWhole) {
  PosixHost host(0, nullptr);
  ScopedTempDir dir;
  dir.WriteFile("zorveldebug-1.txt", "0123456789");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  std::string beyond;
  try {
    // 10 + 15 bytes: the kernel would write 6 of them.
    host.AppendFile(dir.Path("zorveldebug-1.txt"), "a longer line\r\n");
  } catch (const Failure& failure) {
    beyond = failure.description();
  }
  const std::string before = dir.ReadFile("zorveldebug-1.txt");
  bool fits = true;
  try {
    host.AppendFile(dir.Path("zorveldebug-1.txt"), "line\r\n");  // 16 bytes
  } catch (const Failure&) {
    fits = false;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(beyond, "Cannot write " + dir.Path("zorveldebug-1.txt") + ": " +
                        strerror(EFBIG));
  EXPECT_EQ(before, "0123456789");
  EXPECT_TRUE(fits);
  EXPECT_EQ(dir.ReadFile("zorveldebug-1.txt"), "0123456789line\r\n");
}

// ReadFile takes the file whole, refuses one past the limit, reads a
// missing file as none and fails with a description for one it cannot
// open.
TEST(PosixHost, ReadsAFileWholeWithinItsLimit) {
  PosixHost host(0, nullptr);
  ScopedTempDir dir;
  dir.WriteFile("ini", "ServerPort=1\r\n");
  dir.WriteFile("empty", "");
  EXPECT_EQ(host.ReadFile(dir.Path("ini"), 14)->view(), "ServerPort=1\r\n");
  EXPECT_EQ(host.ReadFile(dir.Path("empty"), 14)->view(), "");
  EXPECT_THROW(host.ReadFile(dir.Path("ini"), 13), Failure);
  EXPECT_FALSE(host.ReadFile(dir.Path("none"), 14).has_value());
  EXPECT_FALSE(host.ReadFile(dir.Path("ini/below"), 14).has_value());
  ASSERT_EQ(symlink(dir.Path("none").c_str(), dir.Path("dangling").c_str()), 0);
  EXPECT_FALSE(host.ReadFile(dir.Path("dangling"), 14).has_value());
  ASSERT_EQ(chmod(dir.Path("ini").c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_THROW(host.ReadFile(dir.Path("ini"), 14), Failure);
  }
}

// A FIFO, a device or a folder where the file should be is refused as no
// regular file, at once: the FIFO has no writer, and reading it would wait
// for one for good.
TEST(PosixHost, ReadsOnlyARegularFile) {
  PosixHost host(0, nullptr);
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.Path("fifo").c_str(), dir.Path("link").c_str()), 0);
  for (const std::string& path :
       {dir.Path("fifo"), dir.Path("folder"), dir.Path("link"),
        std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    try {
      host.ReadFile(path, 100);
      ADD_FAILURE() << "read something that is no regular file";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.description(), "Not a regular file: " + path);
    }
  }
}

// A file that holds more than its size said when its room was taken (here
// one of /proc, whose size reads 0) is refused, not read in part.
TEST(PosixHost, RefusesAFileThatGrowsWhileRead) {
  PosixHost host(0, nullptr);
  try {
    host.ReadFile("/proc/self/status", 100000);
    ADD_FAILURE() << "read a file that grew";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(),
              "File changed while read: /proc/self/status");
  }
}

// A log on a file system that is full: the append that no longer fits
// fails with the reason, and takes back the part the kernel wrote, so the
// log ends with the whole lines it had. Run in a child, in a mount
// namespace of its own, on a tmpfs of one page.
TEST(PosixHost, AShortWriteIsTakenBack) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ScopedTempDir dir;
  const std::string kept(4000, 'k');
  EXPECT_EXIT(
      {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=4k") != 0) {
          _exit(2);
        }
        const std::string path = dir.Path("zorveldebug-1.txt");
        std::ofstream(path) << kept << std::flush;
        PosixHost host(0, nullptr);
        std::string failure;
        try {
          host.AppendFile(path, std::string(200, 'x'));  // 96 bytes fit
        } catch (const Failure& caught) {
          failure = caught.description();
        }
        std::ifstream in(path);
        const std::string after((std::istreambuf_iterator<char>(in)), {});
        _exit(failure == "Cannot write " + path + ": " + strerror(ENOSPC) &&
                      after == kept
                  ? 0
                  : 1);
      },
      testing::ExitedWithCode(0), "");
}

// After ForbidDumps the process is no longer dumpable (checked in a child,
// so the test binary itself is left as it was).
TEST(PosixHost, ForbidDumpsMakesTheProcessNotDumpable) {
  EXPECT_EXIT(
      {
        PosixHost host(0, nullptr);
        const bool before = prctl(PR_GET_DUMPABLE) == 1;
        host.ForbidDumps();
        _exit(before && prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
