// SPDX-License-Identifier: Apache-2.0
// Two unprivileged users of one group, and root, run the real probe from a
// folder set up as the manual page says (group of the users, mode 3775): a
// log created by one, under any umask, is appended by the others, whose
// runs report; a trigger file made with `install -m 0664 -g GROUP` takes
// argument errors from both. Needs root (to act as the users) and setpriv.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

// Numeric ids with no account: the probe needs none.
constexpr gid_t kGroup = 61000;
constexpr uid_t kAlice = 61001;
constexpr uid_t kBob = 61002;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// A launcher that runs the probe as `uid` (primary group of its own, the
// shared group as its only other one) under umask 077, the strictest a
// scheduler may set. Root (uid 0) keeps its ids.
std::vector<std::string> As(uid_t uid) {
  std::vector<std::string> launcher;
  if (uid != 0) {
    const std::string id = std::to_string(uid);
    launcher = {kSetpriv, "--reuid=" + id, "--regid=" + id,
                "--groups=" + std::to_string(kGroup), "--"};
  }
  launcher.insert(launcher.end(),
                  {"/bin/sh", "-c", "umask 077 && exec \"$0\" \"$@\""});
  return launcher;
}

std::string ModeAndOwner(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "absent";
  char text[64];
  snprintf(text, sizeof text, "%04o %u:%u", info.st_mode & 07777, info.st_uid,
           info.st_gid);
  return text;
}

TEST_F(ProbeTest, GroupMembersAndRootAppendToEachOthersLogs) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the probe as two unprivileged users";
  }
  if (access(kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "needs " << kSetpriv << " (util-linux)";
  }
  TestAgent link, manager;
  link.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTree();
  // The folders above the probe's are the test's own: let the users through.
  const std::string dir = tree.program_dir();
  const std::string root = dir.substr(0, dir.rfind('/'));
  ASSERT_EQ(chmod(root.substr(0, root.rfind('/')).c_str(), 0755), 0);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.c_str(), 0, kGroup), 0);
  ASSERT_EQ(chmod(dir.c_str(), 03775), 0);
  tree.WriteConfig(ConfigFor(manager));
  const std::string ini = root + "/Orvane.ini";
  ASSERT_EQ(chown(ini.c_str(), 0, kGroup), 0);
  ASSERT_EQ(chmod(ini.c_str(), 0640), 0);
  // The trigger file, as the operator's guide makes it.
  const std::string make_trigger = "install -m 0664 -g " +
                                   std::to_string(kGroup) + " /dev/null '" +
                                   tree.UnnumberedLogPath() + "'";
  ASSERT_EQ(std::system(make_trigger.c_str()), 0);

  const auto args = [&](int32_t test_id) {
    return ProbeArgs("Shared", test_id, 0, FourTimes({link.address(), "1"}));
  };
  struct Run {
    uid_t user;
    int32_t test_id;
  };
  // Test 42's log is created by alice, test 43's by root; each is then
  // appended by the others.
  const Run kRuns[] = {{kAlice, 42}, {kBob, 42}, {0, 42},
                       {0, 43},      {kBob, 43}, {kAlice, 43}};
  for (const Run& run : kRuns) {
    SCOPED_TRACE("user " + std::to_string(run.user) + ", test " +
                 std::to_string(run.test_id));
    tree.set_launcher(As(run.user));
    ExpectQuietEnd(RunProbe(tree, args(run.test_id)));
  }
  ASSERT_EQ(manager.requests().size(), std::size(kRuns))
      << "a run did not report";
  for (size_t i = 0; i < std::size(kRuns); ++i) {
    ExpectStatusSet(manager.requests()[i], kSetCommunity, "Shared",
                    kRuns[i].test_id, 1);
  }
  const std::string group = ":" + std::to_string(kGroup);
  EXPECT_EQ(ModeAndOwner(tree.LogPath(42)),
            "0664 " + std::to_string(kAlice) + group);
  EXPECT_EQ(ModeAndOwner(tree.LogPath(43)), "0664 0" + group);
  for (int32_t test_id : {42, 43}) {
    // Each of the three runs logged its whole block, report included.
    const std::vector<std::string> lines =
        SplitLog(tree.ReadLog(test_id).value_or(""));
    int command_lines = 0, answered_reports = 0;
    for (const std::string& line : lines) {
      if (line.find(" CommandLine = ") != std::string::npos) ++command_lines;
      if (line.find(" Set Response from ") != std::string::npos) {
        ++answered_reports;
      }
    }
    EXPECT_EQ(command_lines, 3) << "test " << test_id;
    EXPECT_EQ(answered_reports, 3) << "test " << test_id;
  }

  // Argument errors from both users go to the group's trigger file.
  for (uid_t user : {kAlice, kBob}) {
    tree.set_launcher(As(user));
    std::vector<std::string> refused = args(44);
    refused.pop_back();
    ExpectQuietEnd(RunProbe(tree, refused));
  }
  const std::vector<std::string> shared =
      SplitLog(tree.ReadUnnumberedLog().value_or(""));
  int argument_errors = 0;
  for (const std::string& line : shared) {
    if (line.find(" Argument Error") != std::string::npos) ++argument_errors;
  }
  EXPECT_EQ(argument_errors, 2);
  EXPECT_EQ(ModeAndOwner(tree.UnnumberedLogPath()), "0664 0" + group);
  EXPECT_EQ(ModeAndOwner(tree.program_dir() + "/zorveldebug-0.txt"), "absent")
      << "an argument error could not be written to the trigger file";
}

}  // namespace
