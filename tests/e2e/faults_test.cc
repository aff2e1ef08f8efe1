// The real probe against faults and hostile input: a flood on its port,
// agents that go away or were never there, a debug log that becomes unusable
// mid-run, and the longest run it can make.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using Clock = TestAgent::Clock;
using Seconds = duration<double>;

// An unanswered attempt lasts more than 2 s and at most about 3 s. The lower
// bound allows for the time between the probe's clock reading and the
// request's arrival, the upper one for a loaded machine.
constexpr Seconds kMinUnanswered{1.95};
constexpr Seconds kMaxUnanswered{3.5};
// What a loaded machine may add to a short wait (a pass, a process start).
constexpr Seconds kSlack{0.5};

void ExpectUnanswered(Seconds took, const std::string& what) {
  EXPECT_GT(took, kMinUnanswered) << what;
  EXPECT_LE(took, kMaxUnanswered) << what;
}

Seconds Between(Clock::time_point from, Clock::time_point to) {
  return to - from;
}

// The seconds a log line's stamp stands for, counted from an arbitrary
// origin: stamps of one run can be subtracted.
double StampSeconds(const std::string& line) {
  EXPECT_TRUE(line.size() >= 23 && IsStamp(line.substr(0, 23))) << line;
  if (line.size() < 23) return 0;
  const auto field = [&line](size_t at, size_t size) {
    return std::stoi(line.substr(at, size));
  };
  const std::chrono::year_month_day date{
      std::chrono::year(field(0, 4)),
      std::chrono::month(static_cast<unsigned>(field(5, 2))),
      std::chrono::day(static_cast<unsigned>(field(8, 2)))};
  const double days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + field(11, 2) * 3600 + field(14, 2) * 60 + field(17, 2) +
         field(20, 3) / 1000.0;
}

// A UDP port on 127.0.0.1 that nobody listens on (it was free a moment ago).
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof local;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size), 0);
  close(fd);
  return ntohs(local.sin_port);
}

// ExpectStderrLine checks the end of a run by a failure that no log could
// record: one line on stderr, exit status 1, nothing on stdout.
void ExpectStderrLine(const ProbeResult& result) {
  EXPECT_TRUE(result.exited) << "ended by a signal";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("zorveltest: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.err.find(kReadCommunity), std::string::npos);
  EXPECT_EQ(result.err.find(kSetCommunity), std::string::npos);
}

// The lines of a run whose four links all answer 1 and whose status 1 is
// reported to `manager` and answered.
std::vector<std::string> UpRunLines(const std::vector<std::string>& args,
                                    uint16_t probe_port, int32_t ifIndex,
                                    const TestAgent& manager) {
  std::vector<std::string> lines = {"",
                                    CommandLineLine(MaskedCommandLine(args)),
                                    ManagerStartedLine(probe_port)};
  for (int id = 1; id <= 4; ++id) {
    lines.push_back(SnmpGetLine(id, "127.0.0.1", IfOperStatus(ifIndex)));
    lines.push_back(SnmpRespLine(id, IfOperStatus(ifIndex), "1"));
  }
  lines.push_back(VerdictLine(4));
  lines.push_back(SetSentLine(manager.port(), 1));
  lines.push_back(SetResponseLine(manager.port()));
  return lines;
}

// ---------------------------------------------------------------------------
// Agents that stop answering for good.

struct UnreachableCase {
  const char* name;
  // Link 2's agent is link 1's, which closes its socket once it has answered
  // link 1; else link 2 names a port nobody listens on.
  bool agent_goes_away;
};

void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }

class UnreachableAgentTest
    : public ProbeTest,
      public ::testing::WithParamInterface<UnreachableCase> {};

const UnreachableCase kUnreachable[] = {
    {"AgentStopsAfterTheFirstLink", true},
    {"ClosedPort", false},
};

// Link 2 gets two GETs that meet a closed port (ICMP port unreachable). Each
// attempt just runs out; the rest of the run is as with any silent link.
TEST_P(UnreachableAgentTest, AttemptsRunOutAndTheRunGoesOn) {
  TestAgent first, up, manager;
  first.SetReplies({{TestAgent::Value("1")}});
  up.SetReplies({{TestAgent::Value("1")}});
  std::string unreachable = "127.0.0.1:" + std::to_string(ClosedPort());
  if (GetParam().agent_goes_away) {
    first.CloseAfter(1);
    unreachable = first.address();
  }
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager));
  tree.WriteTrigger();
  const std::vector<std::string> args = ProbeArgs("Gone", 31, 0,
                                                  {{first.address(), "1"},
                                                   {unreachable, "2"},
                                                   {up.address(), "3"},
                                                   {up.address(), "3"}});

  ExpectQuietEnd(RunProbe(tree, args));

  const uint16_t probe_port = ExpectGets(first, {1}, 1);
  EXPECT_EQ(ExpectGets(up, {4, 5}, 3), probe_port);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Gone", 31, 2);
  const std::string log = tree.ReadLog(31).value_or("");
  ExpectLogLines(log, {
                          "",
                          CommandLineLine(MaskedCommandLine(args)),
                          ManagerStartedLine(probe_port),
                          SnmpGetLine(1, "127.0.0.1", IfOperStatus(1)),
                          SnmpRespLine(1, IfOperStatus(1), "1"),
                          SnmpGetLine(2, "127.0.0.1", IfOperStatus(2)),
                          SnmpGetLine(3, "127.0.0.1", IfOperStatus(2)),
                          SnmpGetLine(4, "127.0.0.1", IfOperStatus(3)),
                          SnmpRespLine(4, IfOperStatus(3), "1"),
                          SnmpGetLine(5, "127.0.0.1", IfOperStatus(3)),
                          SnmpRespLine(5, IfOperStatus(3), "1"),
                          VerdictLine(3),
                          SetSentLine(manager.port(), 2),
                          SetResponseLine(manager.port()),
                      });
  const std::vector<std::string> lines = SplitLog(log);
  ASSERT_GE(lines.size(), 8u);
  ExpectUnanswered(Seconds(StampSeconds(lines[6]) - StampSeconds(lines[5])),
                   "attempt 1 of link 2");
  ExpectUnanswered(Seconds(StampSeconds(lines[7]) - StampSeconds(lines[6])),
                   "attempt 2 of link 2");
}

INSTANTIATE_TEST_SUITE_P(
    Links, UnreachableAgentTest, ::testing::ValuesIn(kUnreachable),
    [](const ::testing::TestParamInfo<UnreachableCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// The longest run: nothing answers.

TEST_F(ProbeTest, RunWithEveryAgentSilentEndsWithinItsWorstCase) {
  TestAgent silent, manager;
  silent.SetReplies({});
  manager.SetReplies({});
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager));
  tree.WriteTrigger();
  const Link link{silent.address(), "6"};
  const std::vector<std::string> args =
      ProbeArgs("Dark", 32, 0, {link, link, link, link});

  const ProbeResult result = RunProbe(tree, args);

  ExpectQuietEnd(result);
  const uint16_t probe_port = ExpectGets(silent, {1, 2, 3, 4, 5, 6, 7, 8}, 6);
  const std::vector<TestAgent::Request> gets = silent.requests();
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Dark", 32, 4);
  ASSERT_EQ(gets.size(), 8u);
  for (size_t i = 0; i < gets.size(); ++i) {
    const Clock::time_point next =
        i + 1 < gets.size() ? gets[i + 1].arrived : sets[0].arrived;
    ExpectUnanswered(Between(gets[i].arrived, next),
                     "attempt of GET " + std::to_string(i + 1));
  }
  // The report's wait, then the debug tail of 500 ms.
  const Seconds tail = Between(sets[0].arrived, result.finished);
  EXPECT_GT(tail, kMinUnanswered + Seconds(0.5));
  EXPECT_LE(tail, kMaxUnanswered + Seconds(0.5));
  // 0.1 + 8 x 3 + 3 + 0.5 s at most, with a margin; more than 0.1 + 9 x 2 +
  // 0.5 s at least.
  EXPECT_LE(Seconds(result.elapsed()), Seconds(29));
  EXPECT_GT(Seconds(result.elapsed()), Seconds(18.5));

  std::vector<std::string> expected = {"",
                                       CommandLineLine(MaskedCommandLine(args)),
                                       ManagerStartedLine(probe_port)};
  for (int id = 1; id <= 8; ++id) {
    expected.push_back(SnmpGetLine(id, "127.0.0.1", IfOperStatus(6)));
  }
  expected.push_back(VerdictLine(0));
  expected.push_back(SetSentLine(manager.port(), 4));
  ExpectLogLines(tree.ReadLog(32).value_or(""), expected);
}

// ---------------------------------------------------------------------------
// A debug log that cannot be written.

// What happens to a log file.
enum class Breakage {
  kNumberedLogBecomesDirectory,  // moved aside to "<name>.saved"
  kTriggerBecomesDirectory,      // moved aside to "<name>.saved"
  kUnnumberedLogFull,            // at the largest size the file system allows
};

// When it happens.
enum class Moment {
  kBeforeTheRun,
  kFirstGetArrives,
  kReportArrives,  // and the set sent line is in the log
};

struct LogFaultCase {
  const char* name;
  Breakage breakage;
  Moment moment;
  bool link_silent;  // else each GET is answered 1 after 300 ms
  bool bad_config;   // Orvane.ini ends in a bad ServerPort line
  bool refused;      // the command line lacks its last argument
  // Outcome.
  int exit_status;     // 1: one line on stderr
  size_t gets;         // GETs received, request-ids 1, 2, ...
  bool reported;       // the SET was sent
  size_t block_lines;  // lines of the up run's block in the numbered log
};

void PrintTo(const LogFaultCase& c, std::ostream* out) { *out << c.name; }

const LogFaultCase kLogFaults[] = {
    // The link's answer cannot be logged, nor can the error report about it:
    // the run ends at once.
    {"NumberedLogGoneBeforeTheFirstAnswer",
     Breakage::kNumberedLogBecomesDirectory, Moment::kFirstGetArrives, false,
     false, false, 1, 1, false, 4},
    // The second attempt's GET line fails before the GET leaves; so do the
    // reports of SnmpSend and of CheckLinkStatus.
    {"NumberedLogGoneBeforeTheSecondAttempt",
     Breakage::kNumberedLogBecomesDirectory, Moment::kFirstGetArrives, true,
     false, false, 1, 1, false, 4},
    // The report's answer cannot be logged.
    {"NumberedLogGoneBeforeTheReportsAnswer",
     Breakage::kNumberedLogBecomesDirectory, Moment::kReportArrives, false,
     false, false, 1, 4, true, 13},
    // The trigger was tested at the start; the run keeps its debug log.
    {"TriggerGoneMidRun", Breakage::kTriggerBecomesDirectory,
     Moment::kFirstGetArrives, false, false, false, 0, 4, true, 14},
    // The argument error pair goes to the numbered log of test 0 instead.
    {"UnnumberedLogFullOnArgumentError", Breakage::kUnnumberedLogFull,
     Moment::kBeforeTheRun, false, false, true, 0, 0, false, 0},
    // The Readini report's line cannot be written: the run ends at once.
    {"UnnumberedLogFullOnConfigError", Breakage::kUnnumberedLogFull,
     Moment::kBeforeTheRun, false, true, false, 1, 0, false, 0},
};

// FullFile makes `path` as large as its file system lets a file grow
// (sparse: it takes no room), so an append to it fails, and returns that size.
// The destructor empties the file again.
class FullFile {
 public:
  explicit FullFile(const std::string& path) : path_(path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    uint64_t fits = 0, too_large = uint64_t{1} << 63;
    while (fits + 1 < too_large) {
      const uint64_t size = fits + (too_large - fits) / 2;
      (ftruncate(fd, static_cast<off_t>(size)) == 0 ? fits : too_large) = size;
    }
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(fits)), 0);
    close(fd);
    size_ = fits;
  }
  ~FullFile() { std::filesystem::resize_file(path_, 0); }
  FullFile(const FullFile&) = delete;
  FullFile& operator=(const FullFile&) = delete;

  uint64_t size() const { return size_; }

 private:
  std::string path_;
  uint64_t size_ = 0;
};

// Moves the file at `path` aside to path + ".saved" and puts an empty
// directory in its place.
void ReplaceByDirectory(const std::string& path) {
  ASSERT_EQ(std::rename(path.c_str(), (path + ".saved").c_str()), 0) << path;
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// The content of the regular file at `path`, or nullopt when there is none.
std::optional<std::string> ReadFileText(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Waits, up to `timeout`, until the file at `path` holds `text`.
bool WaitForText(const std::string& path, const std::string& text,
                 milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    if (ReadFileText(path).value_or("").find(text) != std::string::npos) {
      return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

class LogFaultTest : public ProbeTest,
                     public ::testing::WithParamInterface<LogFaultCase> {};

TEST_P(LogFaultTest, RunEndsAsItsErrorReportsSay) {
  const LogFaultCase& fault = GetParam();
  constexpr int32_t kTestId = 33;
  TestAgent links, manager;
  if (fault.link_silent) {
    links.SetReplies({});
  } else {
    links.SetReplies({{TestAgent::Value("1", milliseconds(300))}});
  }
  TestAgent::Answer late_answer;  // carries the SET's variables back
  late_answer.delay = milliseconds(300);
  manager.SetReplies({{late_answer}});
  ProbeTree& tree = NewTree();
  tree.WriteConfig(ConfigFor(manager) +
                   (fault.bad_config ? "ServerPort=none\r\n" : ""));
  tree.WriteTrigger();
  const Link link{links.address(), "1"};
  std::vector<std::string> args =
      ProbeArgs("Logs", kTestId, 0, {link, link, link, link});
  if (fault.refused) args.pop_back();
  const std::string broken =
      fault.breakage == Breakage::kNumberedLogBecomesDirectory
          ? tree.LogPath(kTestId)
          : tree.UnnumberedLogPath();

  std::optional<FullFile> full;
  if (fault.breakage == Breakage::kUnnumberedLogFull) full.emplace(broken);
  std::thread breaker([&] {
    if (fault.moment == Moment::kFirstGetArrives) {
      ASSERT_TRUE(links.WaitForRequests(1, milliseconds(30000)));
    } else if (fault.moment == Moment::kReportArrives) {
      ASSERT_TRUE(manager.WaitForRequests(1, milliseconds(30000)));
      // The line is written right after the SET has left.
      ASSERT_TRUE(WaitForText(tree.LogPath(kTestId), "Set Command Sent",
                              milliseconds(250)));
    } else {
      return;
    }
    ReplaceByDirectory(broken);
  });
  const ProbeResult result = RunProbe(tree, args);
  breaker.join();

  if (fault.exit_status == 0) {
    ExpectQuietEnd(result);
  } else {
    ExpectStderrLine(result);
  }
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= static_cast<int32_t>(fault.gets); ++id) {
    ids.push_back(id);
  }
  const uint16_t probe_port = ExpectGets(links, ids, 1);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), fault.reported ? 1u : 0u);
  if (fault.reported)
    ExpectStatusSet(sets[0], kSetCommunity, "Logs", kTestId, 1);

  // What the run had logged by the time the log broke, complete to the line.
  const std::vector<std::string> up_run =
      UpRunLines(args, probe_port, 1, manager);
  const std::vector<std::string> block(up_run.begin(),
                                       up_run.begin() + fault.block_lines);
  std::optional<std::string> numbered = tree.ReadLog(kTestId);
  if (fault.breakage == Breakage::kNumberedLogBecomesDirectory) {
    numbered = ReadFileText(tree.LogPath(kTestId) + ".saved");
  }
  if (fault.block_lines > 0) {
    ExpectLogLines(numbered.value_or(""), block);
  } else {
    EXPECT_FALSE(numbered.has_value()) << *numbered;
  }
  if (fault.breakage == Breakage::kTriggerBecomesDirectory) {
    EXPECT_EQ(ReadFileText(broken + ".saved"), "");
  }
  if (full) {
    EXPECT_EQ(std::filesystem::file_size(broken), full->size())
        << "something was appended to the full log";
  }
  // A refused command line whose pair cannot be appended to the unnumbered
  // log: the report of ReadCmdLine writes to test 0's log, with the reason.
  const std::optional<std::string> log0 = tree.ReadLog(0);
  if (fault.refused) {
    const std::vector<std::string> lines = SplitLog(log0.value_or(""));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].size() > 23 && IsStamp(lines[0].substr(0, 23)) &&
                lines[0][23] != ' ')
        << lines[0];
    EXPECT_EQ(lines[1], "CommandLine = " + MaskedCommandLine(args));
  } else {
    EXPECT_FALSE(log0.has_value()) << *log0;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, LogFaultTest, ::testing::ValuesIn(kLogFaults),
    [](const ::testing::TestParamInfo<LogFaultCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
