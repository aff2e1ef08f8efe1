// SPDX-License-Identifier: Apache-2.0
// The crypto library (Nettle's libnettle.so.8) is loaded only by a run that
// asks its agents over SNMPv3 with authentication, before its first request
// leaves; a run that cannot load it leaves those links not up, says why and
// reports, never a crash. The dynamic loader itself tells what a run loads:
// with LD_DEBUG=files it names every object it maps on stderr.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/private_network.h"
#include "testing/snmpd.h"
#include "testing/temp_dir.h"
#include "testing/test_agent.h"
#include "usm/nettle_library.h"

namespace {

// What the loader writes on stderr when it maps `soname`.
std::string Mapped(const std::string& soname) { return "file=" + soname + " "; }

// The probe's arguments with `community` in its slot (an SNMPv3 user's
// name, or the community).
std::vector<std::string> ArgsAs(const std::string& community, int32_t testId,
                                const std::vector<Link>& links) {
  std::vector<std::string> args = ProbeArgs("crypto", testId, 0, links);
  args[3] = community;
  return args;
}

bool HasLine(const std::string& log, const std::string& expected) {
  const std::vector<std::string> lines = SplitLog(log);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return LineMatches(l, expected);
  });
}

// The file the loader finds for `soname`, or "" when it finds none.
std::string LoadedPath(const char* soname) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "";
  link_map* map = nullptr;
  std::string path;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0) path = map->l_name;
  dlclose(library);
  return path;
}

TEST_F(ProbeTest, OnlyAnSnmpV3RunWithAuthenticationLoadsTheCryptoLibrary) {
  const Snmpd::User authenticated{"sha_user", "SHA", "sha user pass", "AES",
                                  "aes user pass"};
  const Snmpd::User plain{"plain", "", "", "", ""};
  Snmpd::Options options;
  options.read_community = kReadCommunity;
  options.users = {authenticated, plain};
  Snmpd agent(options);
  TestAgent manager;
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager) +
                   "SnmpV3User.sha_user=SHA \"sha user pass\" AES \"aes user "
                   "pass\"\r\nSnmpV3User.plain=\r\n");
  tree.WriteTrigger();
  tree.set_launcher({"/usr/bin/env", "LD_DEBUG=files"});
  // Interface 1, loopback, is up.
  const std::vector<Link> links(4, Link{agent.address(), "1"});
  struct Case {
    std::string community;
    bool loads_nettle;
  };
  const std::vector<Case> cases = {
      {kReadCommunity, false}, {plain.name, false}, {authenticated.name, true}};
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    runs.push_back(
        ArgsAs(cases[i].community, static_cast<int32_t>(i + 1), links));
  }
  const std::vector<ProbeResult> results = RunProbes(tree, runs);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].community);
    const ProbeResult& result = results[i];
    EXPECT_TRUE(result.exited && result.exit_status == 0) << result.err;
    EXPECT_EQ(result.out, "");
    ASSERT_NE(result.err.find(Mapped("libc.so.6")), std::string::npos)
        << "the loader told nothing: " << result.err;
    EXPECT_EQ(result.err.find(Mapped(kNettleSoname)) != std::string::npos,
              cases[i].loads_nettle)
        << result.err;
    const std::string log =
        tree.ReadLog(static_cast<int32_t>(i + 1)).value_or("");
    EXPECT_TRUE(HasLine(log, VerdictLine(4))) << log;
  }
}

// With an empty file, or another library, where libnettle.so.8 is, an
// SNMPv3 run as a user with authentication sends no GET: its links count
// not up, the run goes on and reports (down), and one line on stderr (and
// in the log, debug on) says which library failed and why; the exit status
// stays 0. An SNMPv1 run in the same place reads its links as ever.
TEST_F(ProbeTest, UnloadableCryptoLibraryLeavesTheSnmpV3LinksNotUp) {
  const std::string why_not = CanUseNamespaces();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const std::string nettle = LoadedPath(kNettleSoname);
  ASSERT_NE(nettle, "") << "the test binary cannot load " << kNettleSoname;
  // Another library of the C library's, which no build of the probe loads
  // of itself: the sanitizer builds load libm, and the loader would hand
  // that one back, by its own path, for the same file.
  const std::string other = LoadedPath("libanl.so.1");
  ASSERT_NE(other, "") << "the test binary cannot load libanl.so.1";
  ScopedTempDir files;
  files.WriteFile("empty", "");
  const struct {
    const char* what;
    std::string in_place;
    ProbeTest::Debug debug;
    std::string reason;  // how the loader's reason ends
  } kCases[] = {
      {"an empty file", files.Path("empty"), Debug::kOn, ": file too short"},
      {"another library", other, Debug::kOff,
       ": undefined symbol: nettle_md5, version NETTLE_8"},
  };
  const std::string failed =
      std::string("cannot load the SNMPv3 crypto library ") + kNettleSoname +
      ": " + nettle;
  int32_t testId = 80;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestAgent agent, manager;
    agent.SetReplies({{TestAgent::Value("1")}});
    ProbeTree& tree = NewTreeFor(
        manager, c.debug, "SnmpV3User.sha_user=SHA \"sha user pass\"\r\n");
    tree.set_launcher(WithOwnFiles({{nettle, c.in_place}}));
    const std::vector<Link> links = FourTimes({agent.address(), "1"});

    const ProbeResult v3 = RunProbe(tree, ArgsAs("sha_user", ++testId, links));
    EXPECT_TRUE(v3.exited && v3.exit_status == 0) << v3.err;
    EXPECT_EQ(v3.out, "");
    EXPECT_EQ(v3.err,
              "zorveltest: " + failed + c.reason + ": SNMPv3 links not up\n");
    EXPECT_TRUE(agent.requests().empty());
    ASSERT_EQ(manager.requests().size(), 1u);
    ExpectStatusSet(manager.requests()[0], kSetCommunity, "crypto", testId, 4);
    if (c.debug == Debug::kOn) {
      const std::string log = tree.ReadLog(testId).value_or("");
      const std::vector<std::string> lines = SplitLog(log);
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                return line.ends_with(
                                    " (SnmpSend) " + failed + c.reason +
                                    ": no GET sent, links not up");
                              }),
                1)
          << log;
      EXPECT_EQ(log.find("snmp_get"), std::string::npos) << log;
      EXPECT_TRUE(HasLine(log, VerdictLine(0))) << log;
    }

    ExpectQuietEnd(RunProbe(tree, ArgsAs(kReadCommunity, ++testId, links)));
    EXPECT_EQ(agent.requests().size(), 4u);
    ASSERT_EQ(manager.requests().size(), 2u);
    ExpectStatusSet(manager.requests()[1], kSetCommunity, "crypto", testId, 1);
  }
}

}  // namespace
