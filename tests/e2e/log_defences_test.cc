// SPDX-License-Identifier: Apache-2.0
// The real probe against agents and arguments that try to flood its debug
// log, forge lines or fields in it, or read the community out of it, and
// against log files that are links.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag/log_allowance.h"
#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

using std::chrono::milliseconds;
using Seconds = std::chrono::duration<double>;

// The bytes of an answer to `get` with the request-id `id` that names what
// `get` asked for and carries `value` as an OCTET STRING: logged, and not
// counted, when `id` is not the GET's own.
std::string AnswerWith(const SnmpMessage& get, int32_t id,
                       const std::string& value) {
  SnmpMessage answer = ResponseTo(get);
  answer.request_id = id;
  answer.vars[0].type = kTagOctetString;
  answer.vars[0].value = value;
  return EncodeMessage(answer).value();
}

// Every line of `log` is a line of the catalogue; returns the lines.
std::vector<std::string> ExpectCatalogueLines(const std::string& log) {
  const std::vector<std::string> lines = SplitLog(log);
  for (const std::string& line : lines) {
    EXPECT_TRUE(IsCatalogueLine(line)) << line;
  }
  return lines;
}

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  int count = 0;
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// What the next run of `tree` costs, measured by GNU time around it.
class RunCost {
 public:
  explicit RunCost(ProbeTree& tree)
      : path_(tree.out_dir() + "/cost-" + std::to_string(tree.NextRun())) {
    tree.set_launcher({"/usr/bin/time", "-f", "%U %S %M", "-o", path_});
  }
  // CPU seconds (user, system) and peak memory in kB; -1 when unknown.
  double user() const { return Field(0); }
  double system() const { return Field(1); }
  double peak_kb() const { return Field(2); }

 private:
  double Field(int n) const {
    std::istringstream in(ReadFile(path_).value_or(""));
    double value = -1;
    for (int i = 0; i <= n; ++i) {
      if (!(in >> value)) return -1;
    }
    return value;
  }
  std::string path_;
};

// ---------------------------------------------------------------------------
// A flood of logged answers.

// Link 1's agent, while link 2's first attempt goes unanswered, sends
// thousands of answers that name link 2's interface, each with a 30 KB
// value full of controls: a third with link 1's old request-id, the rest
// with ids no GET carries (negative, and far above the GETs' own). Each id gets
// its few lines, every GET's own answer its line, and the log stays within the
// bound; the verdict, the report and the time the run takes are those of a run
// without the flood.
TEST_F(ProbeTest, FloodOfLoggedAnswersStaysWithinTheLogBound) {
  if (access("/usr/bin/time", X_OK) != 0) {
    GTEST_SKIP() << "needs GNU time (/usr/bin/time, Debian package time)";
  }
  TestAgent first, second, third, fourth, manager;
  for (TestAgent* agent : {&first, &third, &fourth}) {
    agent->SetReplies({{TestAgent::Value("1")}});
  }
  second.SetReplies({{}, {TestAgent::Value("1")}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args = ProbeArgs("Flood", 35, 0,
                                                  {{first.address(), "1"},
                                                   {second.address(), "2"},
                                                   {third.address(), "3"},
                                                   {fourth.address(), "4"}});

  std::atomic<bool> stop{false};
  long sent = 0;
  std::thread flood([&] {
    if (!second.WaitForRequests(1, milliseconds(10000))) return;
    const TestAgent::Request get = second.requests()[0];
    std::string value(30000, 'v');
    for (size_t i = 0; i + 10 < value.size(); i += 500) {
      value.replace(i, 10, "\r\n\t\x1B[2J\xC2\x9B\x7F");
    }
    for (int i = 0; !stop && third.requests().empty(); ++i) {
      const int32_t id = i % 3 == 0 ? 1 : i % 3 == 1 ? -1 - i : 100000 + i;
      first.Send(get.from, AnswerWith(get.message, id, value));
      ++sent;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  const RunCost cost(tree);
  const ProbeResult result = RunProbe(tree, args);
  stop = true;
  flood.join();

  ExpectQuietEnd(result);
  const std::string log = tree.ReadLog(35).value_or("");
  std::printf(
      "flood: %ld answers of 30 KB (%.0f MB) during link 2's poll; log %zu "
      "bytes; run %.2f s, CPU user %.2f s + system %.2f s, peak %.0f kB\n",
      sent, sent * 30000 / 1e6, log.size(), Seconds(result.elapsed()).count(),
      cost.user(), cost.system(), cost.peak_kb());
  EXPECT_GT(sent, 1000);
  EXPECT_LE(log.size(), kMaxRunLogBytes);
  const std::vector<std::string> lines = ExpectCatalogueLines(log);
  for (int id : {1, 3, 4, 5}) {
    EXPECT_EQ(CountLines(lines, "<-- snmp_resp\t" + std::to_string(id) + "\t" +
                                    IfOperStatus(id == 1 ? 1 : id - 1) + "\t1"),
              1)
        << "the answer to GET " << id;
  }
  // GET 1's own answer, then the flood's lines for id 1.
  EXPECT_EQ(CountLines(lines, "<-- snmp_resp\t1\t"),
            1 + LogAllowance::kAnswerLinesPerRequest);
  // The four own answers, id 1's lines, and the stray ids' shared lines.
  EXPECT_EQ(CountLines(lines, "<-- snmp_resp\t"),
            4 + LogAllowance::kAnswerLinesPerRequest +
                LogAllowance::kStrayAnswerLines);
  EXPECT_EQ(
      CountLines(lines, "[cut: 30000 bytes]"),
      LogAllowance::kAnswerLinesPerRequest + LogAllowance::kStrayAnswerLines);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(LineMatches(lines[lines.size() - 3], VerdictLine(4)));
  ASSERT_EQ(manager.requests().size(), 1u);
  ExpectStatusSet(manager.requests()[0], kSetCommunity, "Flood", 35, 1);
  // 100 ms, an unanswered attempt of 2 to 3 s, four answered GETs, the
  // report and 500 ms: as without the flood, with room for a busy machine.
  EXPECT_LT(result.elapsed(), std::chrono::seconds(5));
}

// ---------------------------------------------------------------------------
// Forged lines and fields.

// Values with line ends, TABs, terminal sequences, DEL and C1 controls,
// logged for answers to older requests; a test name that holds a whole
// forged line; and an agent argument that holds one. Every line of the log
// is a line of the catalogue with its fields, and the report still carries
// the name byte for byte.
TEST_F(ProbeTest, ForgedLinesAndFieldsAreWrittenEscaped) {
  const std::string forged =
      "\r\n2026-12-16 20:00:00.000 Test is up (all links are up)\r\n";
  const std::vector<std::string> values = {
      "up" + forged,
      "a\tfake\tfield",
      "\x1B[2J\x1B[31mred",
      "del\x7F",
      "\u009B31m csi \u0085 nel",
      "na\xC3\xAFve \xE6\x97\xA5",  // valid UTF-8, unchanged
  };
  const std::vector<std::string> shown = {
      "up\\x0D\\x0A2026-12-16 20:00:00.000 Test is up (all links are "
      "up)\\x0D\\x0A",
      "a\\x09fake\\x09field",
      "\\x1B[2J\\x1B[31mred",
      "del\\x7F",
      "\\xC2\\x9B31m csi \\xC2\\x85 nel",
      "na\xC3\xAFve \xE6\x97\xA5",
  };
  TestAgent agent, manager;
  // Each GET is answered 1, and the first also with each value under an
  // id no GET carries.
  TestAgent::Reply first = {TestAgent::Value("1")};
  for (size_t i = 0; i < values.size(); ++i) {
    first.push_back(TestAgent::Raw([&values, i](const SnmpMessage& get) {
      return AnswerWith(get, -1 - static_cast<int32_t>(i), values[i]);
    }));
  }
  agent.SetReplies({first, {TestAgent::Value("1")}});
  const std::string name = "Core" + forged + "\x1B[2J\t\xC2\x9B";
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args = ProbeArgs(name, 36, 0,
                                                  {{agent.address(), "1"},
                                                   {agent.address(), "2"},
                                                   {agent.address(), "3"},
                                                   {agent.address(), "4"}});
  ExpectQuietEnd(RunProbe(tree, args));

  const std::vector<std::string> lines =
      ExpectCatalogueLines(tree.ReadLog(36).value_or(""));
  EXPECT_EQ(lines.size(), 14 + values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(
        CountLines(lines, "<-- snmp_resp\t" + std::to_string(-1 - int(i)) +
                              "\t" + IfOperStatus(1) + "\t" + shown[i]),
        1)
        << shown[i];
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(LineMatches(lines[1],
                          kStamp +
                              " CommandLine = \"Core\\x0D\\x0A2026-12-16 "
                              "20:00:00.000 Test is up (all links are "
                              "up)\\x0D\\x0A\\x1B[2J\t\\xC2\\x9B\" 36 0 **** " +
                              MaskedCommandLine(args).substr(
                                  MaskedCommandLine(args).find("**** ") + 5)))
      << lines[1];
  ASSERT_EQ(manager.requests().size(), 1u);
  ExpectStatusSet(manager.requests()[0], kSetCommunity, name, 36, 1);

  // An agent argument: the host shows escaped in the command line, the
  // snmp_get line and the failure (or, with no name server, in both
  // attempts).
  ProbeTree& host_tree = NewTreeFor(manager, Debug::kOn);
  std::vector<std::string> host_args = args;
  host_args[0] = "Core";
  host_args[4] = "[::1" + forged + "]:161";
  ExpectQuietEnd(RunProbe(host_tree, host_args));
  const std::vector<std::string> host_lines =
      ExpectCatalogueLines(host_tree.ReadLog(36).value_or(""));
  EXPECT_GE(CountLines(host_lines,
                       "--> snmp_get\t1\t::1\\x0D\\x0A2026-12-16 20:00:00.000 "
                       "Test is up (all links are up)\\x0D\\x0A\t****\t"),
            1);
  // The forged verdict shows only inside the lines that carry the host.
  EXPECT_EQ(CountLines(host_lines, "Test is up"),
            CountLines(host_lines, "\\x0D"));
}

// ---------------------------------------------------------------------------
// The community inside other texts.

struct HiddenCase {
  const char* what;
  const char* community;
  // Changes the arguments; `agent` is the one agent of all four links.
  std::function<void(std::vector<std::string>& args, const TestAgent& agent)>
      edit;
};

// The read community inside a host, an interface index and an agent's
// value shows in no line, in any form: each text that holds it shows it
// masked, so no two lines can be compared to find it.
TEST_F(ProbeTest, CommunityInsideOtherTextsShowsInNoLine) {
  const HiddenCase kCases[] = {
      {"in a host", "host",
       [](auto& args, const TestAgent& agent) {
         for (size_t slot : {4, 6, 8, 10}) {
           args[slot] = "localhost:" + std::to_string(agent.port());
         }
       }},
      {"in an interface index", "94417",
       [](auto& args, const TestAgent&) { args[9] = "94417"; }},
      {"in a host that does not resolve", "core",
       [](auto& args, const TestAgent&) { args[4] = "core-sw1.invalid:161"; }},
  };
  for (const HiddenCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TestAgent agent, manager;
    // Every GET is answered 1, and also with the community (and more) in
    // the value of an answer to an id no GET carries.
    const std::string community = c.community;
    agent.SetReplies({{TestAgent::Value("1"),
                       TestAgent::Raw([community](const SnmpMessage& get) {
                         return AnswerWith(get, -get.request_id,
                                           "g" + community + "\n" + community);
                       })}});
    std::vector<std::string> args = ProbeArgs("Hidden", 37, 0,
                                              {{agent.address(), "1"},
                                               {agent.address(), "2"},
                                               {agent.address(), "3"},
                                               {agent.address(), "4"}});
    args[3] = community;
    c.edit(args, agent);
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    const ProbeResult result = RunProbe(tree, args);

    ExpectQuietEnd(result);
    const std::string log = tree.ReadLog(37).value_or("");
    const std::vector<std::string> lines = ExpectCatalogueLines(log);
    EXPECT_GE(lines.size(), 4u) << log;
    EXPECT_NE(log.find("****"), std::string::npos);
    ExpectNoCommunities(tree.Logs(), {community});
  }
}

// ---------------------------------------------------------------------------
// Log files that are links.

struct LinkCase {
  const char* what;
  bool trigger;  // the trigger file is made; else the numbered log
  // Makes `path` a link to (or a FIFO beside) `target`; false: cannot.
  bool (*make)(const std::string& path, const std::string& target);
};

bool SymbolicLink(const std::string& path, const std::string& target) {
  return symlink(target.c_str(), path.c_str()) == 0;
}
bool HardLink(const std::string& path, const std::string& target) {
  return link(target.c_str(), path.c_str()) == 0;
}
bool Fifo(const std::string& path, const std::string&) {
  return mkfifo(path.c_str(), 0644) == 0;
}

// In a folder others may write to, a numbered log or the trigger file can
// be a link to one of the probe's user's files. Nothing is written through
// it: a numbered log that is a link is a log that cannot be written (the
// run ends with one line on stderr), and a trigger file that is a symbolic
// link does not turn the log on.
TEST_F(ProbeTest, NothingIsWrittenThroughALinkedLog) {
  const LinkCase kCases[] = {
      {"numbered log: symbolic link", false, SymbolicLink},
      {"numbered log: dangling symbolic link", false, SymbolicLink},
      {"numbered log: hard link", false, HardLink},
      {"numbered log: FIFO", false, Fifo},
      {"trigger file: symbolic link", true, SymbolicLink},
  };
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TestAgent agent, manager;
    agent.SetReplies({{TestAgent::Value("1")}});
    ProbeTree& tree = NewTreeFor(manager, Debug::kOff);
    const std::string target = tree.out_dir() + "/precious.txt";
    const bool dangling =
        std::string(c.what).find("dangling") != std::string::npos;
    if (!dangling) {
      std::ofstream(target, std::ios::binary) << "precious\n";
    }
    if (c.trigger) {
      ASSERT_TRUE(c.make(tree.UnnumberedLogPath(), target));
    } else {
      tree.WriteTrigger();
      ASSERT_TRUE(c.make(tree.LogPath(38), target));
    }
    const std::vector<std::string> args = ProbeArgs("Linked", 38, 0,
                                                    {{agent.address(), "1"},
                                                     {agent.address(), "2"},
                                                     {agent.address(), "3"},
                                                     {agent.address(), "4"}});
    const ProbeResult result = RunProbe(tree, args, std::chrono::seconds(20));

    EXPECT_TRUE(result.ended) << "the run hung";
    if (dangling) {
      EXPECT_FALSE(ReadFile(target).has_value()) << "created through a link";
    } else {
      EXPECT_EQ(ReadFile(target).value_or(""), "precious\n");
    }
    if (c.trigger) {
      // No log: the run goes on and reports as without the trigger file.
      ExpectQuietEnd(result);
      EXPECT_FALSE(tree.ReadLog(38).has_value());
      EXPECT_EQ(manager.requests().size(), 1u);
    } else {
      ExpectStderrLine(result);
      EXPECT_TRUE(agent.requests().empty());
      EXPECT_EQ(tree.ReadUnnumberedLog().value_or("?"), "");
    }
  }
}

}  // namespace
