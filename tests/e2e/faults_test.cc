// SPDX-License-Identifier: Apache-2.0
// The real probe against faults and hostile input: a flood on its port,
// agents that go away or were never there, a debug log that becomes unusable
// mid-run or sits on a full disk, and the longest run it can make.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/private_network.h"
#include "testing/snmpd.h"
#include "testing/temp_dir.h"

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
// A flood on the probe's port.

// What a flood did.
struct FloodStats {
  uint16_t probe_port = 0;
  int64_t sent = 0;               // datagrams handed to the kernel
  Clock::time_point first, last;  // the first and the last of them
  // Datagrams the kernel dropped at the probe's socket (its buffer full),
  // as last seen in /proc/net/udp.
  int64_t dropped = 0;

  double rate() const {
    const double seconds = Seconds(last - first).count();
    return seconds > 0 ? static_cast<double>(sent) / seconds : 0;
  }
};

// Flood: once the first GET reaches agents[0], sends datagrams to the
// probe's port at up to `per_second` until Stop(), from several ports of its
// own: junk, and valid-looking answers to the latest GET. For kForgeWindow
// after each GET, a third of them come from the asked agent's own port:
// answers to that GET with an error, for another interface, for an older
// request, as a GetRequest, or as SNMPv2c. None of them may count.
class Flood {
 public:
  static constexpr milliseconds kForgeWindow{250};

  Flood(std::vector<TestAgent*> agents, int per_second)
      : agents_(std::move(agents)), per_second_(per_second) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() { Stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  FloodStats Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return stats_;
  }

 private:
  // The latest GET any agent received, and that agent.
  struct Latest {
    TestAgent* agent = nullptr;
    TestAgent::Request get;
  };

  void Run();
  std::optional<Latest> FindLatest() const;
  void Forge(const Latest& latest);
  void SampleDrops();

  std::vector<TestAgent*> agents_;
  int per_second_;
  std::atomic<bool> stop_{false};
  FloodStats stats_;  // the thread's until Stop() has joined it
  std::vector<std::string> junk_, from_strangers_, from_agent_;
  std::thread thread_;
};

std::string Encoded(const SnmpMessage& message) {
  const std::optional<std::string> bytes = EncodeMessage(message);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

// Junk: random bytes, and a valid answer cut short or with one byte changed.
std::vector<std::string> MakeJunk(const SnmpMessage& sample) {
  std::mt19937 random(7);
  std::vector<std::string> junk;
  const std::string valid = Encoded(sample);
  for (int i = 0; i < 64; ++i) {
    std::string bytes(1 + random() % 120, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    junk.push_back(bytes);
    junk.push_back(valid.substr(0, random() % valid.size()));
    std::string changed = valid;
    changed[random() % changed.size()] ^= static_cast<char>(1 + random() % 255);
    junk.push_back(changed);
  }
  return junk;
}

std::optional<Flood::Latest> Flood::FindLatest() const {
  std::optional<Latest> latest;
  for (TestAgent* agent : agents_) {
    const std::vector<TestAgent::Request> requests = agent->requests();
    if (requests.empty()) continue;
    if (!latest || requests.back().arrived > latest->get.arrived) {
      latest = Latest{agent, requests.back()};
    }
  }
  return latest;
}

void Flood::Forge(const Latest& latest) {
  SnmpMessage answer = ResponseTo(latest.get.message);
  answer.vars[0].type = kTagInteger;
  answer.vars[0].value = "1";
  from_strangers_ = {Encoded(answer)};
  if (junk_.empty()) junk_ = MakeJunk(answer);
  from_agent_.clear();
  SnmpMessage error = answer;
  error.error_status = 5;  // genErr
  from_agent_.push_back(Encoded(error));
  SnmpMessage other = answer;
  other.vars[0].oid += "00";
  from_agent_.push_back(Encoded(other));
  SnmpMessage older = answer;
  older.request_id -= 1;
  from_agent_.push_back(Encoded(older));
  SnmpMessage request = answer;
  request.pdu = kTagGetRequest;
  from_agent_.push_back(Encoded(request));
  SnmpMessage v2c = answer;
  v2c.version = 1;
  from_agent_.push_back(Encoded(v2c));
}

// Reads the drop count of the probe's socket, the 13th field of its line in
// /proc/net/udp.
void Flood::SampleDrops() {
  char port[8];
  std::snprintf(port, sizeof port, ":%04X", stats_.probe_port);
  std::ifstream table("/proc/net/udp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    if (fields.size() < 13 || !fields[1].ends_with(port)) continue;
    stats_.dropped =
        std::max<int64_t>(stats_.dropped, std::atoll(fields[12].c_str()));
  }
}

void Flood::Run() {
  while (!stop_ && agents_[0]->requests().empty()) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  std::optional<Latest> latest = FindLatest();
  if (!latest) return;
  stats_.probe_port = latest->get.from.port;
  Forge(*latest);
  std::vector<int> sockets;
  for (int i = 0; i < 4; ++i) {
    sockets.push_back(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  }
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  probe.sin_port = htons(stats_.probe_port);
  const Endpoint probe_endpoint{INADDR_LOOPBACK, stats_.probe_port};
  const Clock::time_point start = Clock::now();
  Clock::time_point sampled = start;
  uint64_t n = 0;
  while (!stop_) {
    const std::optional<Latest> now_latest = FindLatest();
    if (now_latest->get.arrived != latest->get.arrived) {
      latest = now_latest;
      Forge(*latest);
    }
    const Clock::time_point now = Clock::now();
    const bool forging = now < latest->get.arrived + kForgeWindow;
    const auto due =
        static_cast<int64_t>(Seconds(now - start).count() * per_second_);
    for (int burst = 0; stats_.sent < due && burst < 1000; ++burst, ++n) {
      if (forging && n % 3 == 0) {
        latest->agent->Send(probe_endpoint,
                            from_agent_[n / 3 % from_agent_.size()]);
      } else {
        const std::string& bytes =
            n % 3 == 1 ? from_strangers_[0] : junk_[n % junk_.size()];
        if (sendto(sockets[n % sockets.size()], bytes.data(), bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&probe),
                   sizeof probe) < 0) {
          continue;
        }
      }
      if (stats_.sent++ == 0) stats_.first = Clock::now();
      stats_.last = Clock::now();
    }
    if (now - sampled > milliseconds(50)) {
      SampleDrops();
      sampled = now;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (int fd : sockets) close(fd);
}

struct FloodCase {
  const char* name;
  bool link3_silent;  // else every link answers after kAnswerDelay
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class FloodTest : public ProbeTest,
                  public ::testing::WithParamInterface<FloodCase> {};

const FloodCase kFloods[] = {
    {"EveryLinkAnswers", false},
    {"OneLinkSilent", true},
};

constexpr int kFloodRate = 15000;  // datagrams per second wanted
constexpr double kMinFloodRate = 10000;
// Not a multiple of the probe's 10 ms beat: answers come between its passes,
// when its socket has been filling for a while.
constexpr milliseconds kAnswerDelay{405};

// Links 1 and 3 answer 1, links 2 and 4 answer 2, each after kAnswerDelay
// (link 3 not at all in one case), while the flood runs: status noResp
// (2). Every wait still ends on time, every link is answered at its first
// attempt, and the log holds the run's own lines.
TEST_P(FloodTest, RunEndsOnTimeWithTheRightVerdict) {
  const bool link3_silent = GetParam().link3_silent;
  TestAgent link_agents[4];
  TestAgent manager;
  for (int link = 1; link <= 4; ++link) {
    const bool up = link % 2 == 1;
    TestAgent& agent = link_agents[link - 1];
    if (link == 3 && link3_silent) {
      agent.SetReplies({});
    } else {
      agent.SetReplies({{TestAgent::Value(up ? "1" : "2", kAnswerDelay)}});
    }
  }
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const std::vector<std::string> args =
      ProbeArgs("Flood", 34, 0,
                {{link_agents[0].address(), "1"},
                 {link_agents[1].address(), "2"},
                 {link_agents[2].address(), "3"},
                 {link_agents[3].address(), "4"}});

  Flood flood(
      {&link_agents[0], &link_agents[1], &link_agents[2], &link_agents[3]},
      kFloodRate);
  const ProbeResult result = RunProbe(tree, args);
  const FloodStats stats = flood.Stop();

  std::printf(
      "flood: %lld datagrams in %.2f s, %.0f/s; the kernel dropped %lld at "
      "the probe's socket; the run took %.2f s\n",
      static_cast<long long>(stats.sent),
      Seconds(stats.last - stats.first).count(), stats.rate(),
      static_cast<long long>(stats.dropped), Seconds(result.elapsed()).count());
  ExpectQuietEnd(result);
  EXPECT_GE(stats.rate(), kMinFloodRate);
  const std::vector<TestAgent::Request> sets = manager.requests();
  ASSERT_EQ(sets.size(), 1u);
  ExpectStatusSet(sets[0], kSetCommunity, "Flood", 34, 2);
  if (stats.dropped > 0) {
    // The kernel dropped datagrams at the probe's socket (a slow or busy
    // machine): a real answer may have been lost before the probe could see
    // it, and its link asked again. The verdict above and the bounds of
    // every attempt must hold all the same.
    std::vector<TestAgent::Request> gets;
    for (TestAgent& agent : link_agents) {
      for (const TestAgent::Request& get : agent.requests()) {
        gets.push_back(get);
      }
    }
    std::sort(gets.begin(), gets.end(), [](const auto& a, const auto& b) {
      return a.arrived < b.arrived;
    });
    for (size_t i = 0; i < gets.size(); ++i) {
      const Clock::time_point next =
          i + 1 < gets.size() ? gets[i + 1].arrived : sets[0].arrived;
      EXPECT_LE(Between(gets[i].arrived, next), kMaxUnanswered) << i;
    }
    EXPECT_LE(Between(sets[0].arrived, result.finished),
              Seconds(0.52) + kSlack);
    return;
  }
  std::vector<std::vector<int32_t>> ids = {{1}, {2}, {3}, {4}};
  if (link3_silent) ids = {{1}, {2}, {3, 4}, {5}};
  std::vector<TestAgent::Request> gets;
  for (int link = 1; link <= 4; ++link) {
    EXPECT_EQ(ExpectGets(link_agents[link - 1], ids[link - 1], link),
              stats.probe_port);
    for (const TestAgent::Request& get : link_agents[link - 1].requests()) {
      gets.push_back(get);
    }
  }
  EXPECT_LE(stats.first - gets.front().arrived, kAnswerDelay / 2)
      << "the flood started late";
  EXPECT_GE(stats.last, sets[0].arrived) << "the flood ended early";

  // No wait is held by the flood: an answered GET is followed by the next
  // one when its answer comes, an unanswered attempt lasts 2 to 3 s, and
  // the run ends 20 + 500 ms after the report is answered.
  for (size_t i = 0; i < gets.size(); ++i) {
    const Clock::time_point next =
        i + 1 < gets.size() ? gets[i + 1].arrived : sets[0].arrived;
    const Seconds took = Between(gets[i].arrived, next);
    const std::string what = "attempt of GET " + std::to_string(i + 1);
    if (link3_silent && (i == 2 || i == 3)) {
      ExpectUnanswered(took, what);
    } else {
      EXPECT_LE(took, kAnswerDelay + kSlack) << what;
    }
  }
  EXPECT_LE(Between(sets[0].arrived, result.finished), Seconds(0.52) + kSlack);

  // The log holds the run's lines, and the answers to older requests that
  // came from an asked agent's port, which are logged but not counted.
  const std::vector<std::string> lines =
      SplitLog(tree.ReadLog(34).value_or(""));
  std::vector<std::string> own;
  int latest_id = 0, older_answers = 0;
  const std::regex get_line(".* --> snmp_get\t([0-9]+)\t.*");
  const std::regex resp_line(".* <-- snmp_resp\t(-?[0-9]+)\t.*");
  for (const std::string& line : lines) {
    EXPECT_TRUE(IsCatalogueLine(line)) << line;
    std::smatch id;
    if (std::regex_match(line, id, get_line)) latest_id = std::stoi(id[1]);
    if (std::regex_match(line, id, resp_line) && std::stoi(id[1]) < latest_id) {
      ++older_answers;
      continue;
    }
    own.push_back(line);
  }
  std::vector<std::string> expected = {"",
                                       CommandLineLine(MaskedCommandLine(args)),
                                       ManagerStartedLine(stats.probe_port)};
  for (int link = 1, id = 1; link <= 4; ++link, ++id) {
    const std::string oid = IfOperStatus(link);
    expected.push_back(SnmpGetLine(id, "127.0.0.1", oid));
    if (link == 3 && link3_silent) {
      expected.push_back(SnmpGetLine(++id, "127.0.0.1", oid));
    } else {
      expected.push_back(SnmpRespLine(id, oid, link % 2 == 1 ? "1" : "2"));
    }
  }
  expected.push_back(VerdictLine(link3_silent ? 1 : 2));
  expected.push_back(SetSentLine(manager.port(), 2));
  expected.push_back(SetResponseLine(manager.port()));
  std::string kept;
  for (const std::string& line : own) kept += line + "\r\n";
  ExpectLogLines(kept, expected);
  EXPECT_GT(older_answers, 0) << "no forged answer reached the probe";
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest, ::testing::ValuesIn(kFloods),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                           return std::string(info.param.name);
                         });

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
  std::string unreachable = "127.0.0.1:" + std::to_string(FreeUdpPort());
  if (GetParam().agent_goes_away) {
    first.CloseAfter(1);
    unreachable = first.address();
  }
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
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
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  const Link link{silent.address(), "6"};
  const std::vector<std::string> args =
      ProbeArgs("Dark", 32, 0, FourTimes(link));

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
  bool link_silent;  // else GETs are answered 1, the first after kBreakTime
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

// FullFile makes the file at `path` as large as its file system lets a file
// grow (sparse: it takes no room), so an append to it fails; size() is that
// size. The destructor empties the file again.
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

// How long the first link answer and the report's answer are held back, so
// the log breaks before the probe goes on.
constexpr milliseconds kBreakTime{1000};

class LogFaultTest : public ProbeTest,
                     public ::testing::WithParamInterface<LogFaultCase> {};

TEST_P(LogFaultTest, RunEndsAsItsErrorReportsSay) {
  const LogFaultCase& fault = GetParam();
  constexpr int32_t kTestId = 33;
  TestAgent links, manager;
  if (fault.link_silent) {
    links.SetReplies({});
  } else {
    links.SetReplies(
        {{TestAgent::Value("1", kBreakTime)}, {TestAgent::Value("1")}});
  }
  TestAgent::Answer late_answer;  // carries the SET's variables back
  late_answer.delay = kBreakTime;
  manager.SetReplies({{late_answer}});
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn,
                               fault.bad_config ? "ServerPort=none\r\n" : "");
  const Link link{links.address(), "1"};
  std::vector<std::string> args =
      ProbeArgs("Logs", kTestId, 0, FourTimes(link));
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
  const std::optional<std::string> numbered = ReadFileText(
      tree.LogPath(kTestId) +
      (fault.breakage == Breakage::kNumberedLogBecomesDirectory ? ".saved"
                                                                : ""));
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

// OnFullDisk is a launcher (ProbeTree::set_launcher) that runs the probe in
// a mount namespace of its own, where the file at `log` (which must exist)
// is one on a tmpfs of one page (4 KiB) in `scratch`, holding what the file
// `filler` holds. When the probe has ended, that file is copied to `saved`
// and the probe's exit status passed on.
std::vector<std::string> OnFullDisk(const ScopedTempDir& scratch,
                                    const std::string& log,
                                    const std::string& filler,
                                    const std::string& saved) {
  const std::string disk = scratch.Path("disk");
  std::filesystem::create_directory(disk);
  const std::string script = "mount -t tmpfs -o size=4k zorvelfull '" + disk +
                             "' && cp '" + filler + "' '" + disk +
                             "/log' && mount --bind '" + disk + "/log' '" +
                             log + "' && { \"$0\" \"$@\"; status=$?; cp '" +
                             disk + "/log' '" + saved + "'; exit $status; }";
  return {"/usr/bin/unshare", "--mount", "--propagation", "private",
          "/bin/sh",          "-c",      script};
}

// A numbered log on a disk with a few bytes to spare: the line that no
// longer fits is taken back, not torn, and the run ends as with any log that
// cannot be written (exit status 1, the reason on stderr). The log ends
// with whole lines, whatever room was left.
TEST_F(ProbeTest, LogOnAFullDiskEndsWithWholeLines) {
  const std::string why_not = CanUseNamespaces();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  constexpr size_t kPage = 4096;
  TestAgent links, manager;
  for (const size_t room : {size_t{40}, size_t{200}, size_t{400}}) {
    SCOPED_TRACE(room);
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    const int32_t test_id = static_cast<int32_t>(room);
    ScopedTempDir scratch;
    const std::string line = std::string(62, 'f') + "\r\n";
    std::string filler;
    while (filler.size() + line.size() <= kPage - room) filler += line;
    filler += std::string(kPage - room - filler.size() - 2, 'g') + "\r\n";
    scratch.WriteFile("filler", filler);
    scratch.WriteFile("empty", "");
    std::filesystem::copy_file(scratch.Path("empty"), tree.LogPath(test_id));
    tree.set_launcher(OnFullDisk(scratch, tree.LogPath(test_id),
                                 scratch.Path("filler"),
                                 scratch.Path("saved")));

    const ProbeResult result = RunProbe(
        tree, ProbeArgs("Full", test_id, 0, FourTimes({links.address(), "1"})));

    ASSERT_TRUE(result.exited) << "killed by a signal";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "zorveltest: Cannot write " + tree.LogPath(test_id) +
                              ": " + std::strerror(ENOSPC) + "\n");
    const std::string saved = scratch.ReadFile("saved");
    ASSERT_EQ(saved.substr(0, filler.size()), filler);
    EXPECT_LE(saved.size(), kPage);
    EXPECT_GT(saved.size() + 200, kPage) << "the run stopped short of full";
    const std::vector<std::string> lines =
        SplitLog(std::string_view(saved).substr(filler.size()));
    for (const std::string& written : lines) {
      EXPECT_TRUE(IsCatalogueLine(written)) << written;
    }
  }
}

}  // namespace
