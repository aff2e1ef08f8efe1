// SPDX-License-Identifier: Apache-2.0
// The crypto library (Nettle's libnettle.so.8) is loaded only by a run that
// asks its agents over SNMPv3 with authentication, when its first request
// leaves; a run that cannot load it ends with the report of that send,
// never a crash. The dynamic loader itself tells what a run loads: with
// LD_DEBUG=files it names every object it maps on stderr.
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

// With an empty file where libnettle.so.8 is, an SNMPv3 run's first send
// fails with the loader's reason, nothing is sent, and the run ends with
// that one report, as after any failed send.
TEST_F(ProbeTest, UnloadableCryptoLibraryFailsTheSnmpV3Send) {
  const std::string why_not = CanUseNamespaces();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  const std::string nettle = LoadedPath(kNettleSoname);
  ASSERT_NE(nettle, "") << "the test binary cannot load " << kNettleSoname;
  ScopedTempDir files;
  files.WriteFile("empty", "");
  TestAgent agent, manager;
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager) +
                   "SnmpV3User.sha_user=SHA \"sha user pass\"\r\n");
  tree.WriteTrigger();
  tree.set_launcher(WithOwnFiles({{nettle, files.Path("empty")}}));

  ExpectQuietEnd(RunProbe(tree, ArgsAs("sha_user", 81,
                                       {{agent.address(), "1"},
                                        {agent.address(), "2"},
                                        {agent.address(), "3"},
                                        {agent.address(), "4"}})));

  EXPECT_TRUE(agent.requests().empty());
  EXPECT_TRUE(manager.requests().empty());
  const std::string log = tree.ReadLog(81).value_or("");
  EXPECT_NE(log.find(std::string(" (SnmpSend) cannot load the SNMPv3 crypto "
                                 "library libnettle.so.8: ") +
                     nettle + ": file too short\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
