// SPDX-License-Identifier: Apache-2.0
// Answers as agents in the field encode them, read side by side by the real
// probe and by net-snmp's snmpget, the manager operators check agents with.
//
// Each row is one crafted GetResponse to a GET of ifOperStatus.1. A scripted
// agent sends it, filled in with the request-id, once to `snmpget -v1 -r0`
// and once to the probe's first GET; 50 ms later the agent sends a plain
// answer with the value 7 (kFallback), so that whoever drops the crafted
// answer takes that one at once instead of waiting out its timeout. The
// value each prints first tells whether it took the crafted answer, and as
// what. Every row agrees with net-snmp except those with a reason: there the
// probe refuses a number that does not fit its field, where net-snmp cuts it
// down to one that does, or takes an answer whose further variable, which it
// does not judge, net-snmp cannot read.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/answer_template.h"
#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/child_process.h"

namespace {

using std::chrono::milliseconds;
using Text = std::optional<std::string>;  // a value as text; nullopt: refused

constexpr char kSnmpget[] = "/usr/bin/snmpget";
const Text kRefused = std::nullopt;
// The value of the plain answer that follows each crafted one.
constexpr char kFallback[] = "7";

// A GetResponse of ifOperStatus.1 as a template (answer_template.h), from its
// parts. Each row changes some of them.
struct Crafted {
  std::string open = "[";  // how each SEQUENCE and the PDU write their length
  std::string version = "02 01 00";
  std::string request_id = "02 [ ID ]";
  std::string error_status = "02 01 00";
  std::string error_index = "02 01 00";
  std::string name = "06 0A 2B 06 01 02 01 02 02 01 08 01";
  std::string value = "02 01 01";
  std::string after_value{};  // inside the VarBind
  std::string further{};      // value of a second variable, ifOperStatus.2
  std::string after_further{};
  std::string after_list{};     // inside the PDU
  std::string after_pdu{};      // inside the message
  std::string after_message{};  // in the datagram
  std::string whole{};          // when set, the whole template instead

  std::string Template() const {
    if (!whole.empty()) return whole;
    const std::string o = " " + open + " ";
    std::string list = "30" + o + name + " " + value + " " + after_value + " ]";
    if (!further.empty()) {
      list += " 30" + o + "06 0A 2B 06 01 02 01 02 02 01 08 02 " + further +
              " " + after_further + " ]";
    }
    return "30" + o + version + " 04" + o + "'r3adC0mm' ] A2" + o + request_id +
           " " + error_status + " " + error_index + " 30" + o + list + " ] " +
           after_list + " ] " + after_pdu + " ] " + after_message;
  }
};

struct Row {
  const char* what;
  Crafted answer;
  Text net_snmp;              // the value snmpget prints
  Text probe;                 // the value the probe logs
  const char* why = nullptr;  // where the two differ: why the probe does
};

const char kShortestForm[] =
    "30 [ 02 01 00 04 [ 'r3adC0mm' ] A2 [ 02 [ ID ] 02 01 00 02 01 00"
    " 30 [ 30 [ 06 0A 2B 06 01 02 01 02 02 01 08 01 02 01 01 ] ] ] ]";

// clang-format off
const Row kRows[] = {
    {"shortest form", {}, "1", "1"},
    // version
    {"version 00 00", {.version = "02 02 00 00"}, "1", "1"},
    {"version in 8 bytes", {.version = "02 08 00 00 00 00 00 00 00 00"}, "1",
     "1"},
    {"version in 9 bytes", {.version = "02 09 00 00 00 00 00 00 00 00 00"},
     kRefused, kRefused},
    {"version 1 (SNMPv2c)", {.version = "02 01 01"}, kRefused, kRefused},
    {"version -1", {.version = "02 01 FF"}, kRefused, kRefused},
    {"version without contents", {.version = "02 00"}, kRefused, kRefused},
    {"version 2^32 in 5 bytes", {.version = "02 05 01 00 00 00 00"}, "1",
     kRefused, "beyond 32 bits; net-snmp cuts it to 0, the version sent"},
    // request-id
    {"request-id in 4 bytes", {.request_id = "02 04 ID4"}, "1", "1"},
    {"request-id in 8 bytes", {.request_id = "02 08 ID8"}, "1", "1"},
    {"request-id in 6 bytes", {.request_id = "02 06 ID6"}, "1", "1"},
    {"request-id in 9 bytes", {.request_id = "02 09 ID9"}, kRefused, kRefused},
    {"request-id without contents", {.request_id = "02 00"}, kRefused,
     kRefused},
    // error-status and error-index
    {"error-status and error-index in 4 bytes",
     {.error_status = "02 04 00 00 00 00", .error_index = "02 04 00 00 00 00"},
     "1", "1"},
    {"error-index -1 as FF FF", {.error_index = "02 02 FF FF"}, "1", "1"},
    {"error-status noSuchName in 3 bytes",
     {.error_status = "02 03 00 00 02", .error_index = "02 02 00 01"},
     kRefused, kRefused},
    {"error-status without contents", {.error_status = "02 00"}, kRefused,
     kRefused},
    {"error-status 2^32 in 5 bytes",
     {.error_status = "02 05 01 00 00 00 00"}, "1", kRefused,
     "beyond 32 bits; net-snmp cuts it to 0, noError"},
    // INTEGER values
    {"value 00 01", {.value = "02 02 00 01"}, "1", "1"},
    {"value in 4 bytes", {.value = "02 04 00 00 00 01"}, "1", "1"},
    {"value in 8 bytes", {.value = "02 08 00 00 00 00 00 00 00 01"}, "1", "1"},
    {"value in 9 bytes", {.value = "02 09 00 00 00 00 00 00 00 00 01"},
     kRefused, kRefused},
    {"value -1 as FF FF", {.value = "02 02 FF FF"}, "-1", "-1"},
    {"value -128 as FF 80", {.value = "02 02 FF 80"}, "-128", "-128"},
    {"value -2147483648 in 5 bytes", {.value = "02 05 FF 80 00 00 00"},
     "-2147483648", "-2147483648"},
    {"value without contents", {.value = "02 00"}, kRefused, kRefused},
    {"value 2147483648 in 5 bytes", {.value = "02 05 00 80 00 00 00"},
     "2147483648", kRefused, "beyond Integer32, which an INTEGER value is"},
    {"value 2^32 in 5 bytes", {.value = "02 05 01 00 00 00 00"}, "0",
     kRefused, "beyond 32 bits; net-snmp cuts it to 0"},
    {"value -2147483649 in 5 bytes", {.value = "02 05 FF 7F FF FF FF"},
     "-2147483647", kRefused, "beyond 32 bits; net-snmp makes another number"},
    // other types of value
    {"Counter32 in 6 bytes", {.value = "41 06 00 00 00 00 00 05"}, "5", "5"},
    {"Counter32 in 9 bytes", {.value = "41 09 00 00 00 00 00 00 00 00 05"},
     "5", "5"},
    {"Counter32 in 10 bytes",
     {.value = "41 0A 00 00 00 00 00 00 00 00 00 05"}, kRefused, kRefused},
    {"Counter32 with its top bit set, no 00", {.value = "41 04 FF FF FF FF"},
     "4294967295", "4294967295"},
    {"Counter32 80", {.value = "41 01 80"}, "128", "128"},
    {"Counter32 without contents", {.value = "41 00"}, kRefused, kRefused},
    {"Counter32 2^32 in 5 bytes", {.value = "41 05 01 00 00 00 00"}, "0",
     kRefused, "beyond 32 bits; net-snmp cuts it to 0"},
    {"Gauge32 in 3 bytes", {.value = "42 03 00 00 05"}, "5", "5"},
    {"TimeTicks with its top bit set, no 00", {.value = "43 04 80 00 00 00"},
     "2147483648", "2147483648"},
    {"TimeTicks in 5 bytes", {.value = "43 05 00 00 01 E2 40"}, "123456",
     "123456"},
    {"Counter64 with its top bit set, no 00",
     {.value = "46 08 FF FF FF FF FF FF FF FF"}, "18446744073709551615",
     "18446744073709551615"},
    {"Counter64 in 9 bytes", {.value = "46 09 00 00 00 00 00 00 00 00 05"},
     "5", "5"},
    {"Counter64 above 64 bits",
     {.value = "46 09 01 00 00 00 00 00 00 00 00"}, kRefused, kRefused},
    {"Counter64 without contents", {.value = "46 00"}, "0", kRefused,
     "no contents is no number (X.690 8.3.1)"},
    {"NULL with contents", {.value = "05 01 00"}, "", ""},
    {"IpAddress", {.value = "40 04 0A 00 00 01"}, "10.0.0.1", "10.0.0.1"},
    {"IpAddress in 5 bytes", {.value = "40 05 0A 00 00 01 02"}, kRefused,
     kRefused},
    {"IpAddress in 3 bytes", {.value = "40 03 0A 00 00"}, kRefused, kRefused},
    {"OCTET STRING with a 4-byte length", {.value = "04 L4[ 'up' ]"}, "up",
     "up"},
    {"OID value padded with 80", {.value = "06 04 2B 06 80 01"}, "1.3.6.1",
     "1.3.6.1"},
    {"OID value without contents", {.value = "06 00"}, "0", kRefused,
     "no sub-identifier is no OID (X.690 8.19.2); net-snmp shows .0"},
    {"OID value cut inside a sub-identifier", {.value = "06 02 2B 86"},
     kRefused, kRefused},
    {"OID value sub-identifier above 32 bits",
     {.value = "06 06 2B 90 80 80 80 00"}, kRefused, kRefused},
    {"OID value sub-identifier 2^64 - 1",
     {.value = "06 0B 2B 81 FF FF FF FF FF FF FF FF 7F"}, kRefused, kRefused},
    {"OID value sub-identifier 2^64",
     {.value = "06 0B 2B 82 80 80 80 80 80 80 80 80 00"}, "1.3.0", kRefused,
     "2^64 and more is beyond 32 bits; net-snmp reduces it modulo 2^64"},
    // the name
    {"name with a sub-identifier padded with 80",
     {.name = "06 0B 2B 06 01 02 01 02 02 01 08 80 01"}, "1", "1"},
    {"name with its first sub-identifier padded twice",
     {.name = "06 0C 80 80 2B 06 01 02 01 02 02 01 08 01"}, "1", "1"},
    {"name with its last sub-identifier 2^64 + 1",
     {.name = "06 13 2B 06 01 02 01 02 02 01 08 82 80 80 80 80 80 80 80 80 01"},
     "1", kRefused,
     "beyond 32 bits; net-snmp reduces it modulo 2^64, to the interface asked"},
    // lengths
    {"lengths in 1 byte, long form", {.open = "L1["}, "1", "1"},
    {"lengths in 4 bytes", {.open = "L4["}, "1", "1"},
    {"lengths in 8 bytes", {.open = "L8["}, "1", "1"},
    {"lengths in 9 bytes", {.open = "L9["}, kRefused, kRefused},
    {"indefinite length of the message",
     {.whole = "30 80 02 01 00 04 [ 'r3adC0mm' ] A2 [ 02 [ ID ] 02 01 00"
               " 02 01 00 30 [ 30 [ 06 0A 2B 06 01 02 01 02 02 01 08 01"
               " 02 01 01 ] ] ] 00 00"},
     kRefused, kRefused},
    {"indefinite length of the list",
     {.whole = "30 [ 02 01 00 04 [ 'r3adC0mm' ] A2 [ 02 [ ID ] 02 01 00"
               " 02 01 00 30 80 30 [ 06 0A 2B 06 01 02 01 02 02 01 08 01"
               " 02 01 01 ] 00 00 ] ]"},
     kRefused, kRefused},
    // bytes after
    {"bytes after the message", {.after_message = "00 00"}, "1", "1"},
    {"a cut element after the message", {.after_message = "30 05 01"}, "1",
     "1"},
    {"an element after the PDU", {.after_pdu = "02 01 00"}, "1", "1"},
    {"an element after the list", {.after_list = "02 01 00"}, "1", "1"},
    {"junk after the list", {.after_list = "FF FF FF"}, "1", "1"},
    {"an element after the value", {.after_value = "02 01 00"}, kRefused,
     kRefused},
    {"a byte after a further value",
     {.further = "02 01 01", .after_further = "00"}, kRefused, kRefused},
    // further variables
    {"further variable", {.further = "02 01 02"}, "1", "1"},
    {"further Counter32 with its top bit set, no 00",
     {.further = "41 04 FF FF FF FF"}, "1", "1"},
    {"further TimeTicks with its top bit set, no 00",
     {.further = "43 04 80 00 00 00"}, "1", "1"},
    {"further Gauge32 in 3 bytes", {.further = "42 03 00 00 05"}, "1", "1"},
    {"further NULL with contents", {.further = "05 01 00"}, "1", "1"},
    {"further INTEGER 2^32", {.further = "02 05 01 00 00 00 00"}, "1", "1"},
    {"further INTEGER without contents", {.further = "02 00"}, kRefused, "1",
     "only the first variable is judged; a further one never refuses"},
    {"further IpAddress in 5 bytes", {.further = "40 05 0A 00 00 01 02"},
     kRefused, "1",
     "only the first variable is judged; a further one never refuses"},
    // all at once
    {"every field padded",
     {.open = "L4[",
      .version = "02 04 00 00 00 00",
      .request_id = "02 04 ID4",
      .error_status = "02 04 00 00 00 00",
      .error_index = "02 04 00 00 00 00",
      .name = "06 0B 2B 06 01 02 01 02 02 01 08 80 01",
      .value = "02 04 00 00 00 01",
      .further = "41 04 FF FF FF FF",
      .after_list = "00",
      .after_pdu = "00",
      .after_message = "00"},
     "1",
     "1"},
};
// clang-format on

// The plain answer that follows the crafted one.
TestAgent::Answer Fallback() {
  return TestAgent::Value(kFallback, milliseconds(50));
}

TestAgent::Answer CraftedAnswer(const std::string& answer) {
  return TestAgent::Raw([answer](const SnmpMessage& request) {
    return AnswerBytes(answer, request.request_id);
  });
}

// The first variable's value snmpget printed (-Oqv -Ot: one line each, the
// value alone, time ticks as a number), as the probe writes it: a string
// without its quotes, an OID without the leading dot, NULL as empty text.
// nullopt when it printed the fallback or nothing.
Text SnmpgetValue(std::string out) {
  out = out.substr(0, out.find('\n'));
  if (out.empty() || out == kFallback) return kRefused;
  if (out == "NULL") return "";
  if (out.size() >= 2 && out.front() == '"' && out.back() == '"') {
    return out.substr(1, out.size() - 2);
  }
  if (out.front() == '.') return out.substr(1);
  return out;
}

// Runs snmpget against `agent` and returns what it wrote on stdout.
std::string RunSnmpget(const TestAgent& agent) {
  const std::string command = std::string(kSnmpget) + " -v1 -r0 -t5 -c " +
                              kReadCommunity + " -On -Oqv -Oe -Ot " +
                              agent.address() + " " + IfOperStatus(1) +
                              " 2>/dev/null";
  return CommandOutput(command);
}

// The value of the first answer to request 1 that the probe logged, or
// nullopt when that was the fallback (or there was none).
Text ProbeValue(const std::string& log) {
  const std::string mark = " <-- snmp_resp\t1\t" + IfOperStatus(1) + "\t";
  for (const std::string& line : SplitLog(log)) {
    const size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + mark.size());
    if (value == kFallback) return kRefused;
    return value;
  }
  return kRefused;
}

std::string Show(const Text& text) {
  return text ? "\"" + *text + "\"" : "(refused)";
}

TEST_F(ProbeTest, ReadsCraftedAnswersAsNetSnmpDoes) {
  if (access(kSnmpget, X_OK) != 0) {
    GTEST_SKIP() << kSnmpget << " is missing: install the Debian package snmp";
  }
  // The templates write what the codec writes where nothing is changed.
  SnmpMessage plain;
  plain.pdu = kTagGetResponse;
  plain.community = kReadCommunity;
  plain.request_id = 300;
  plain.vars = {{IfOperStatus(1), kTagInteger, "1"}};
  ASSERT_EQ(AnswerBytes(Crafted().Template(), 300), EncodeMessage(plain));
  ASSERT_EQ(AnswerBytes(kShortestForm, 300), EncodeMessage(plain));

  // Rows run in batches: snmpget on threads, the probes all at once (each
  // with its own test number, so its own log) in one tree, debug on. The
  // previous status 3 never reports, so a run ends 0.5 s after its last link.
  ProbeTree& tree = NewTree();
  tree.WriteTrigger();
  constexpr size_t kBatch = 16;
  const size_t count = std::size(kRows);
  std::vector<Text> net_snmp(count), probe(count);
  for (size_t first = 0; first < count; first += kBatch) {
    const size_t end = std::min(count, first + kBatch);
    std::vector<std::unique_ptr<TestAgent>> for_snmpget, for_probe;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = first; i < end; ++i) {
      const std::string answer = kRows[i].answer.Template();
      for_snmpget.push_back(std::make_unique<TestAgent>());
      for_snmpget.back()->SetReplies({{CraftedAnswer(answer), Fallback()}});
      for_probe.push_back(std::make_unique<TestAgent>());
      // Links 2 to 4 ask the same agent and end at once on the value 2.
      for_probe.back()->SetReplies(
          {{CraftedAnswer(answer), Fallback()}, {TestAgent::Value("2")}});
      const Link link{for_probe.back()->address(), "1"};
      runs.push_back(
          ProbeArgs("Row", static_cast<int32_t>(100 + i), 3, FourTimes(link)));
    }
    std::vector<std::string> outs(end - first);
    std::vector<std::thread> snmpgets;
    for (size_t i = first; i < end; ++i) {
      snmpgets.emplace_back(
          [&, i] { outs[i - first] = RunSnmpget(*for_snmpget[i - first]); });
    }
    const std::vector<ProbeResult> results = RunProbes(tree, runs);
    for (std::thread& thread : snmpgets) thread.join();
    for (size_t i = first; i < end; ++i) {
      SCOPED_TRACE(kRows[i].what);
      ExpectQuietEnd(results[i - first]);
      net_snmp[i] = SnmpgetValue(outs[i - first]);
      probe[i] =
          ProbeValue(tree.ReadLog(static_cast<int32_t>(100 + i)).value_or(""));
    }
  }

  for (size_t i = 0; i < count; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(std::string(row.what) + ": " + row.answer.Template());
    EXPECT_EQ(Show(net_snmp[i]), Show(row.net_snmp)) << "snmpget";
    EXPECT_EQ(Show(probe[i]), Show(row.probe)) << "the probe";
    if (row.why == nullptr) {
      EXPECT_EQ(Show(probe[i]), Show(net_snmp[i])) << "the probe and snmpget";
    } else {
      EXPECT_NE(Show(row.probe), Show(row.net_snmp))
          << "a reason, no difference";
    }
  }
}

}  // namespace
