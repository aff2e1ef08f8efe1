// SPDX-License-Identifier: Apache-2.0
// Where the real probe finds the manager's configuration, what it takes from
// it, and that a bad file is logged while the run goes on.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::string_literals;

constexpr uint16_t kDefaultServerPort = 1625;
constexpr char kDefaultSetCommunity[] = ZORVEL_DEFAULT_SET_COMMUNITY;

struct ConfigCase {
  const char* name;
  // Orvane.ini, "{port}" standing for the manager's agent; nullopt: no file.
  std::optional<std::string> content;
  bool readini_error;  // the Readini tagged error line is logged
  bool to_manager;     // else the report goes to the default port
};

void PrintTo(const ConfigCase& config, std::ostream* out) {
  *out << config.name;
}

// Each case runs a probe with debug on, whose four links all answer 2 and
// whose previous status is 0, so it reports status 4.
class ManagerConfigTest : public ProbeTest,
                          public ::testing::WithParamInterface<ConfigCase> {};

const ConfigCase kConfigs[] = {
    {"SectionsCommentsAndLineEnds",
     "; ServerPort=1\r\n[Orvane]\r\nServerPort=1\r\n[Agent]\r\n"
     "  ServerPort = {port}\rSnmpAgentSetComm = s3tC0mm\n"s,
     false, true},
    {"BadServerPortKeepsTheLinesBeforeIt",
     "ServerPort={port}\r\nSnmpAgentSetComm=s3tC0mm\r\nServerPort=12ab\r\n"
     "SnmpAgentSetComm=other\r\n"s,
     true, true},
    {"NulByteKeepsTheLinesBeforeIt",
     "ServerPort={port}\r\nSnmpAgentSetComm=s3tC0mm\r\nNote=a\0b\r\n"
     "SnmpAgentSetComm=other\r\n"s,
     true, true},
    {"NoFileGivesTheDefaults", std::nullopt, false, false},
    {"FileOverOneMiBGivesTheDefaults",
     "ServerPort={port}\r\nSnmpAgentSetComm=s3tC0mm\r\n; "s +
         std::string(1 << 20, 'x') + "\r\n",
     true, false},
};

std::string WithPort(std::string text, uint16_t port) {
  const std::string mark = "{port}";
  for (size_t at; (at = text.find(mark)) != text.npos;) {
    text.replace(at, mark.size(), std::to_string(port));
  }
  return text;
}

TEST_P(ManagerConfigTest, ReportGoesWhereTheFileSays) {
  const ConfigCase& config = GetParam();
  const int32_t test_id = 100 + static_cast<int32_t>(&config - kConfigs);
  TestAgent links, manager;
  links.SetReplies({{TestAgent::Value("2")}});
  // Catches the report on the default port when that port is free; when it
  // is taken, only the log tells where the report went.
  TestAgent default_manager(kDefaultServerPort);
  ProbeTree& tree = NewTree();
  if (config.content)
    tree.WriteConfig(WithPort(*config.content, manager.port()));
  tree.WriteTrigger();

  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Cfg", test_id, 0,
                                          {{links.address(), "1"},
                                           {links.address(), "2"},
                                           {links.address(), "3"},
                                           {links.address(), "4"}})));

  const std::vector<std::string> unnumbered =
      SplitLog(tree.ReadUnnumberedLog().value_or(""));
  if (config.readini_error) {
    ASSERT_EQ(unnumbered.size(), 1u);
    EXPECT_TRUE(
        LineMatches(unnumbered[0].substr(0, 34), kStamp + " (Readini) "))
        << unnumbered[0];
    EXPECT_GT(unnumbered[0].size(), 34u) << "no failure description";
    EXPECT_EQ(unnumbered[0].find("12ab"), std::string::npos)
        << "the description shows the file's text";
  } else {
    EXPECT_EQ(unnumbered.size(), 0u);
  }
  // The run went on to its report.
  const uint16_t port = config.to_manager ? manager.port() : kDefaultServerPort;
  const std::vector<std::string> numbered =
      SplitLog(tree.ReadLog(test_id).value_or(""));
  ASSERT_GE(numbered.size(), 2u);
  EXPECT_TRUE(
      LineMatches(numbered[numbered.size() - 1], SetSentLine(port, 4)) ||
      LineMatches(numbered[numbered.size() - 2], SetSentLine(port, 4)))
      << "no report to port " << port;
  if (config.to_manager) {
    const std::vector<TestAgent::Request> sets = manager.requests();
    ASSERT_EQ(sets.size(), 1u);
    ExpectStatusSet(sets[0], kSetCommunity, "Cfg", test_id, 4);
    EXPECT_TRUE(LineMatches(numbered.back(), SetResponseLine(port)));
  } else {
    EXPECT_EQ(manager.requests().size(), 0u);
    // Other tests may report to the default port too: find this one's.
    for (const TestAgent::Request& set : default_manager.requests()) {
      if (set.message.vars.size() == 3 &&
          set.message.vars[1].value == std::to_string(test_id)) {
        ExpectStatusSet(set, kDefaultSetCommunity, "Cfg", test_id, 4);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ManagerConfigTest,
                         ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                           return std::string(info.param.name);
                         });

// Orvane.ini as a symbolic link to a file elsewhere (an administrator's way
// to keep the file in /etc): the probe reads the file the link leads to.
using ManagerConfigLinkTest = ProbeTest;

TEST_F(ManagerConfigLinkTest, ReportGoesToThePortTheLinkedFileNames) {
  TestAgent links, manager;
  links.SetReplies({{TestAgent::Value("2")}});
  ProbeTree& tree = NewTree();
  ScopedTempDir etc;
  etc.WriteFile("Orvane.ini", ConfigFor(manager));
  const std::string config =
      tree.program_dir().substr(0, tree.program_dir().size() - 8) +
      "/Orvane.ini";
  ASSERT_EQ(symlink(etc.Path("Orvane.ini").c_str(), config.c_str()), 0);
  tree.WriteTrigger();

  ExpectQuietEnd(RunProbe(tree, ProbeArgs("Link", 120, 0,
                                          {{links.address(), "1"},
                                           {links.address(), "2"},
                                           {links.address(), "3"},
                                           {links.address(), "4"}})));

  EXPECT_EQ(tree.ReadUnnumberedLog().value_or(""), "");
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Link", 120, 4);
  const std::vector<std::string> numbered =
      SplitLog(tree.ReadLog(120).value_or(""));
  ASSERT_FALSE(numbered.empty());
  EXPECT_TRUE(LineMatches(numbered.back(), SetResponseLine(manager.port())))
      << numbered.back();
}

// A FIFO, a folder, or a link to a FIFO where Orvane.ini should be is no
// file: the run takes the defaults, says so in the trigger file with the
// debug log on, and ends within its bounds (a FIFO opened for reading
// without a writer would hold it for good). A FIFO in the trigger file's
// place is no trigger file: the debug log stays off.
TEST_F(ProbeTest, NoRegularFileInItsPlaceIsNoFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& config, const std::string& trigger)>
        make;
    bool debug;
    bool logged;  // the Readini line
  };
  const auto fifo = [](const std::string& path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
  };
  const Case kCases[] = {
      {"FIFO", [&](const std::string& c, const std::string&) { fifo(c); }, true,
       true},
      {"FIFO, debug off",
       [&](const std::string& c, const std::string&) { fifo(c); }, false,
       false},
      {"link to a FIFO",
       [&](const std::string& c, const std::string&) {
         fifo(c + ".fifo");
         ASSERT_EQ(symlink((c + ".fifo").c_str(), c.c_str()), 0);
       },
       true, true},
      {"folder",
       [](const std::string& c, const std::string&) {
         ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
       },
       true, true},
      {"FIFO as the trigger file",
       [&](const std::string&, const std::string& t) { fifo(t); }, false,
       false},
  };
  TestAgent links;
  links.SetReplies({{TestAgent::Value("2")}});
  int32_t test_id = 130;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ProbeTree& tree = NewTree();
    const std::string config =
        tree.program_dir().substr(0, tree.program_dir().size() - 8) +
        "/Orvane.ini";
    if (c.debug) tree.WriteTrigger();
    c.make(config, tree.UnnumberedLogPath());
    const ProbeResult result = RunProbe(
        tree,
        ProbeArgs("Fifo", ++test_id, 0, FourTimes({links.address(), "1"})));
    ExpectQuietEnd(result);
    // The documented worst case of a run, far more than this one needs.
    EXPECT_LT(result.elapsed(), std::chrono::seconds(28));
    if (c.debug) {
      const std::vector<std::string> unnumbered =
          SplitLog(tree.ReadUnnumberedLog().value_or(""));
      EXPECT_EQ(unnumbered.size(), c.logged ? 1u : 0u);
      if (c.logged && !unnumbered.empty()) {
        EXPECT_TRUE(LineMatches(unnumbered[0], kStamp +
                                                   " (Readini) Not a regular "
                                                   "file: " +
                                                   config))
            << unnumbered[0];
      }
      const std::vector<std::string> numbered =
          SplitLog(tree.ReadLog(test_id).value_or(""));
      ASSERT_GE(numbered.size(), 2u);
      EXPECT_TRUE(LineMatches(numbered[numbered.size() - 1],
                              SetSentLine(kDefaultServerPort, 4)) ||
                  LineMatches(numbered[numbered.size() - 2],
                              SetSentLine(kDefaultServerPort, 4)));
    } else {
      EXPECT_EQ(tree.Logs().size(), 0u);
    }
  }
}

}  // namespace
