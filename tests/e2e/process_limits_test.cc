// SPDX-License-Identifier: Apache-2.0
// The real probe as other local users and the system's limits see it: its
// argument list shows no community while it runs, a log that reaches the
// file-size limit ends the run the documented way, not by a signal, and a
// name whose lookup cannot get a thread says so.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

using std::chrono::milliseconds;

// The arguments of the running process whose executable is `program`, as
// /proc/PID/cmdline shows them, or nullopt when no such process is found.
std::optional<std::vector<std::string>> CmdlineOf(const std::string& program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    char target[PATH_MAX];
    const std::string exe = entry.path().string() + "/exe";
    const ssize_t size = readlink(exe.c_str(), target, sizeof target - 1);
    if (size <= 0 || std::string(target, static_cast<size_t>(size)) != program)
      continue;
    std::ifstream in(entry.path().string() + "/cmdline", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::vector<std::string> args;
    std::istringstream words(content.str());
    for (std::string word; std::getline(words, word, '\0');) {
      args.push_back(word);
    }
    return args;
  }
  return std::nullopt;
}

// While link 1's first attempt goes unanswered, another user reads the
// probe's argument list: the community is "*" of its length there, every
// other argument as given. The run itself still uses it.
TEST_F(ProbeTest, ProcessListShowsNoCommunity) {
  TestAgent agent, manager;
  agent.SetReplies({{}, {TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args =
      ProbeArgs("Hidden", 41, 0, FourTimes({agent.address(), "1"}));
  std::optional<std::vector<std::string>> seen;
  std::thread reader([&] {
    if (agent.WaitForRequests(1, milliseconds(20000))) {
      seen = CmdlineOf(tree.program());
    }
  });
  const ProbeResult result = RunProbe(tree, args);
  reader.join();

  ExpectQuietEnd(result);
  ASSERT_TRUE(seen) << "the running probe was not found in /proc";
  std::vector<std::string> expected = {tree.program()};
  expected.insert(expected.end(), args.begin(), args.end());
  expected[4] = std::string(sizeof kReadCommunity - 1, '*');
  EXPECT_EQ(*seen, expected);
  ExpectGets(agent, {1, 2, 3, 4, 5}, 1);  // the GETs carry the community
  const std::string log = tree.ReadLog(41).value_or("");
  EXPECT_TRUE(LineMatches(SplitLog(log).at(1),
                          CommandLineLine(MaskedCommandLine(args))))
      << log;
}

// Under a file-size limit (RLIMIT_FSIZE) that the numbered log reaches
// mid-run, the line that would cross it is not written and the run ends with
// exit status 1 and one line on stderr: no SIGXFSZ, no torn line.
TEST_F(ProbeTest, FileSizeLimitEndsTheRunWithAStderrLine) {
  if (access("/usr/bin/prlimit", X_OK) != 0) {
    GTEST_SKIP() << "needs prlimit(1) (Debian package util-linux)";
  }
  constexpr size_t kLimit = 400;  // the command line fits, the run does not
  TestAgent agent, manager;
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  tree.set_launcher(
      {"/usr/bin/prlimit", "--fsize=" + std::to_string(kLimit), "--"});

  const ProbeResult result =
      RunProbe(tree, ProbeArgs("Limited", 42, 0,
                               {{agent.address(), "1"},
                                {agent.address(), "2"},
                                {agent.address(), "3"},
                                {agent.address(), "4"}}));

  ExpectStderrLine(result);
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  const std::string log = tree.ReadLog(42).value_or("");
  EXPECT_LE(log.size(), kLimit);
  EXPECT_GE(SplitLog(log).size(), 2u) << log;  // the command line is there
  EXPECT_TRUE(log.ends_with("\r\n")) << "a torn line: " << log;
}

// A user id of this test's own, with no other process: RLIMIT_NPROC 1
// then leaves the probe's process alone, and no thread can be made.
uid_t UnusedUserId() { return 47000 + static_cast<uid_t>(getpid() % 1000); }

// Under RLIMIT_NPROC 1, as a scheduler may run it, no lookup thread can be
// made (snmpget, which looks names up on its one thread, reads such an
// agent): each link of "localhost" logs its GET, then at once the line that
// says the lookup could not run, sends nothing, and counts not up; the run
// goes on and reports. The limit binds root only without CAP_SYS_RESOURCE,
// so root runs the probe as a user of the test's own.
TEST_F(ProbeTest, LookupThatCannotGetAThreadSaysSoAfterItsGetLine) {
  for (const char* tool : {"/usr/bin/prlimit", "/usr/bin/setpriv"}) {
    if (access(tool, X_OK) != 0) {
      GTEST_SKIP() << "needs " << tool << " (Debian package util-linux)";
    }
  }
  TestAgent agent, manager;
  agent.SetReplies({{TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  std::vector<std::string> launcher = {"/usr/bin/prlimit", "--nproc=1", "--"};
  if (geteuid() == 0) {
    // The probe's user reaches its folder, reads its configuration and
    // writes its log there.
    const uid_t uid = UnusedUserId();
    const std::string dir = tree.program_dir();
    for (const std::string& folder :
         {dir.substr(0, dir.rfind('/')),
          dir.substr(0, dir.rfind('/', dir.rfind('/') - 1))}) {
      ASSERT_EQ(chmod(folder.c_str(), 0755), 0) << folder;
    }
    ASSERT_EQ(chown(dir.c_str(), uid, uid), 0) << dir;
    launcher.insert(launcher.end(),
                    {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                     "--regid=" + std::to_string(uid), "--clear-groups"});
  }
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer's check at exit needs a thread of its own, which the
  // limit forbids as it forbids the probe's.
  launcher.insert(launcher.end(),
                  {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"});
#endif
  tree.set_launcher(launcher);
  const std::string named = "localhost:" + std::to_string(agent.port());
  const std::vector<std::string> args =
      ProbeArgs("Limited", 43, 0,
                {{named, "1"}, {named, "2"}, {named, "3"}, {named, "4"}});

  const ProbeResult result = RunProbe(tree, args);

  ExpectQuietEnd(result);
  EXPECT_TRUE(agent.requests().empty());  // no address, no GET
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Limited", 43, 4);
  std::vector<std::string> expected = {
      "",
      CommandLineLine(MaskedCommandLine(args)),
      ManagerStartedLine(sets[0].from.port),
  };
  for (int link = 1; link <= 4; ++link) {
    expected.push_back(SnmpGetLine(link, "localhost", IfOperStatus(link)));
    expected.push_back(LookupCannotRunLine(
        "localhost",
        "no thread could be made for it: Resource temporarily unavailable"));
  }
  expected.insert(expected.end(),
                  {VerdictLine(0), SetSentLine(manager.port(), 4),
                   SetResponseLine(manager.port())});
  ExpectLogLines(tree.ReadLog(43).value_or(""), expected);
  // No attempt waits for an answer that cannot come: the report's wait
  // and the debug tail are most of the run.
  EXPECT_LT(result.elapsed(), std::chrono::seconds(5));
}

}  // namespace
