// SPDX-License-Identifier: Apache-2.0
// Values of the types net-snmp's snmpget reads as numbers beyond INTEGER,
// the counters and OCTET STRING (UInteger32, and the Float, Double, Int64,
// UInt64 and Counter64 net-snmp agents wrap in an Opaque), and an answer with
// many variables after the one asked, read side by side by the real probe
// and by snmpget.
//
// Each row is the value of ifOperStatus.1 in a GetResponse. A scripted agent
// answers every GET with it, to `snmpget -v1 -Oqv` and to a probe whose four
// links all ask for that interface, debug on. The probe's numbered log shows,
// line by line, the value as text and what the run made of it: four links
// up (the text reads as 1), none up (another number), or the run ended by
// "Type mismatch" after the first answer (no number at all). Where the one
// asking may drop the crafted answer (snmpget always, the probe in the rows
// that say so), the agent sends a plain one with the value 7 (kFallback)
// 50 ms after it, which is taken instead; an answer the probe takes gets no
// such follower, which would be logged as a late answer.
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
constexpr char kFallback[] = "7";

// What the probe's run makes of the value.
enum class Verdict { kUp, kNotUp, kTypeMismatch };

struct Row {
  const char* what;
  std::string value;          // the value element, as an answer template
  Text net_snmp;              // what snmpget -Oqv prints
  Text probe;                 // what the probe logs
  Verdict verdict;            // of the probe's run
  const char* why = nullptr;  // where the two differ: why the probe does
  std::string further{};      // variables after the one asked
};

// Variables after the one asked: `count` of ifOperStatus.2 = 2.
std::string Further(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    list += " 30 [ 06 0A 2B 06 01 02 01 02 02 01 08 02 02 01 02 ]";
  }
  return list;
}

std::string Template(const Row& row) {
  return "30 [ 02 01 00 04 [ 'r3adC0mm' ] A2 [ 02 [ ID ] 02 01 00 02 01 00"
         " 30 [ 30 [ 06 0A 2B 06 01 02 01 02 02 01 08 01 " +
         row.value + " ]" + row.further + " ] ] ]";
}

constexpr Verdict kUp = Verdict::kUp;
constexpr Verdict kNotUp = Verdict::kNotUp;
constexpr Verdict kTypeMismatch = Verdict::kTypeMismatch;

// clang-format off
const Row kRows[] = {
    // UInteger32 (47): read as Gauge32 is.
    {"UInteger32 1", "47 01 01", "1", "1", kUp},
    {"UInteger32 2", "47 01 02", "2", "2", kNotUp},
    {"UInteger32 1 in 5 bytes", "47 05 00 00 00 00 01", "1", "1", kUp},
    {"UInteger32 255, top bit set, no 00", "47 01 FF", "255", "255", kNotUp},
    {"UInteger32 2^32", "47 05 01 00 00 00 00", "0", kRefused, kNotUp,
     "beyond 32 bits; net-snmp cuts it to 0"},
    {"UInteger32 without contents", "47 00", kRefused, kRefused, kNotUp},
    // Float (44 holding 9F 78): six decimals, as snmpget prints it.
    {"Float 1", "44 07 9F 78 04 3F 80 00 00", "1.000000", "1.000000", kUp},
    {"Float 2", "44 07 9F 78 04 40 00 00 00", "2.000000", "2.000000", kNotUp},
    {"Float 1.5", "44 07 9F 78 04 3F C0 00 00", "1.500000", "1.500000",
     kNotUp},
    {"Float 0.9999999", "44 07 9F 78 04 3F 7F FF FE", "1.000000", "1.000000",
     kUp},
    {"Float -1", "44 07 9F 78 04 BF 80 00 00", "-1.000000", "-1.000000",
     kNotUp},
    {"Float NaN", "44 07 9F 78 04 7F C0 00 00", "nan", "nan", kTypeMismatch},
    {"Float -infinity", "44 07 9F 78 04 FF 80 00 00", "-inf", "-inf",
     kTypeMismatch},
    {"Float in 3 bytes", "44 06 9F 78 03 3F 80 00", kRefused, kRefused,
     kNotUp},
    {"Float with a byte after it", "44 08 9F 78 04 3F 80 00 00 00", kRefused,
     kRefused, kNotUp},
    {"Float, Opaque length in long form", "44 81 07 9F 78 04 3F 80 00 00",
     "1.000000", "1.000000", kUp},
    // Double (9F 79)
    {"Double 1", "44 0B 9F 79 08 3F F0 00 00 00 00 00 00", "1.000000",
     "1.000000", kUp},
    {"Double 2", "44 0B 9F 79 08 40 00 00 00 00 00 00 00", "2.000000",
     "2.000000", kNotUp},
    {"Double in 4 bytes", "44 07 9F 79 04 3F 80 00 00", kRefused, kRefused,
     kNotUp},
    {"Double, its length in long form", "44 0C 9F 79 81 08 3F F0 00 00 00 00"
     " 00 00", kRefused, kRefused, kNotUp},
    // Float (78) and Double (79) bare, not in an Opaque
    {"bare Float 1", "78 04 3F 80 00 00", "1.000000", "1.000000", kUp},
    {"bare Float 2", "78 04 40 00 00 00", "2.000000", "2.000000", kNotUp},
    {"bare Float 1, length in long form", "78 81 04 3F 80 00 00", "1.000000",
     "1.000000", kUp},
    {"bare Float in 8 bytes", "78 08 3F F0 00 00 00 00 00 00", kRefused,
     kRefused, kNotUp},
    {"bare Double 1", "79 08 3F F0 00 00 00 00 00 00", "1.000000", "1.000000",
     kUp},
    {"bare Double 2", "79 08 40 00 00 00 00 00 00 00", "2.000000", "2.000000",
     kNotUp},
    {"bare Int64 1", "7A 01 01", kRefused, "", kTypeMismatch,
     "a type the probe does not know is empty text, which is no number"},
    // Int64 (9F 7A)
    {"Int64 1", "44 04 9F 7A 01 01", "1", "1", kUp},
    {"Int64 2", "44 04 9F 7A 01 02", "2", "2", kNotUp},
    {"Int64 -5", "44 04 9F 7A 01 FB", "-5", "-5", kNotUp},
    {"Int64 1 in 9 bytes", "44 0C 9F 7A 09 00 00 00 00 00 00 00 00 01", "1",
     "1", kUp},
    {"Int64 without contents", "44 03 9F 7A 00", "0", kRefused, kNotUp,
     "no contents is no number (X.690 8.3.1)"},
    // Their length in long form, as far as snmpget reads it: the length's
    // bytes and the number's 10 at most.
    {"Int64 1, length in long form", "44 05 9F 7A 81 01 01", "1", "1", kUp},
    {"Int64 2, length in long form", "44 05 9F 7A 81 01 02", "2", "2",
     kNotUp},
    {"Int64 1, length in 8 bytes", "44 0C 9F 7A 88 00 00 00 00 00 00 00 01 01",
     "1", "1", kUp},
    {"Int64 1 in 8 bytes, length 81 08",
     "44 0C 9F 7A 81 08 00 00 00 00 00 00 00 01", "1", "1", kUp},
    {"Int64 1 in 9 bytes, length 81 09",
     "44 0D 9F 7A 81 09 00 00 00 00 00 00 00 00 01", kRefused, kRefused,
     kNotUp},
    {"Int64 1 in 2 bytes, length in 8 bytes",
     "44 0D 9F 7A 88 00 00 00 00 00 00 00 02 00 01", kRefused, kRefused,
     kNotUp},
    // UInt64 (9F 7B) and Counter64 (9F 76)
    {"UInt64 1", "44 04 9F 7B 01 01", "1", "1", kUp},
    {"UInt64 2", "44 04 9F 7B 01 02", "2", "2", kNotUp},
    {"UInt64 2^64 - 1", "44 0C 9F 7B 09 00 FF FF FF FF FF FF FF FF",
     "18446744073709551615", "18446744073709551615", kNotUp},
    {"Counter64 in an Opaque, 1", "44 04 9F 76 01 01", "1", "1", kUp},
    {"Counter64 in an Opaque, 2", "44 04 9F 76 01 02", "2", "2", kNotUp},
    {"UInt64 1, length in long form", "44 05 9F 7B 81 01 01", "1", "1", kUp},
    {"Counter64 in an Opaque, 1, length in long form", "44 06 9F 76 82 00 01"
     " 01", "1", "1", kUp},
    // An Opaque holding anything else
    {"Opaque holding the byte 01", "44 01 01", "01", "", kTypeMismatch,
     "snmpget shows the bytes in hex, which are no number"},
    // Strings and the other types: snmpget puts a string in quotes, in hex
    // when a byte is not printable; the log shows its bytes, each control
    // escaped.
    {"OCTET STRING 1.0", "04 03 31 2E 30", "\"1.0\"", "1.0", kUp,
     "a string is read without the quotes snmpget prints"},
    {"OCTET STRING with a space before 1", "04 02 20 31", "\" 1\"", " 1", kUp,
     "the number rule sets spaces at either end aside"},
    {"OCTET STRING with a TAB before 1", "04 02 09 31", "\"\t1\"", "\\x091",
     kTypeMismatch, "a TAB is no space; the log escapes it"},
    {"OCTET STRING 01 02", "04 02 01 02", "\"01 02 \"", "\\x01\\x02",
     kTypeMismatch, "snmpget shows bytes it cannot print in hex"},
    {"IpAddress", "40 04 0A 00 00 01", "10.0.0.1", "10.0.0.1", kTypeMismatch},
    {"OBJECT IDENTIFIER", "06 03 2B 06 01", "iso.3.6.1", "1.3.6.1",
     kTypeMismatch, "snmpget names the first arc; neither is a number"},
    {"NULL", "05 00", "NULL", "", kTypeMismatch,
     "a NULL is empty text; neither is a number"},
    {"tag 48, unknown", "48 01 01", kRefused, "", kTypeMismatch,
     "a type the probe does not know is empty text, which is no number"},
    // Variables after the one asked
    {"1, then 200 further variables", "02 01 01", "1", "1", kUp, nullptr,
     Further(200)},
    {"2, then 200 further variables", "02 01 02", "2", "2", kNotUp, nullptr,
     Further(200)},
};
// clang-format on

TestAgent::Answer CraftedAnswer(const std::string& answer) {
  return TestAgent::Raw([answer](const SnmpMessage& request) {
    return AnswerBytes(answer, request.request_id);
  });
}

// Every GET gets the crafted answer, then, `with_fallback`, the plain one.
void ScriptAgent(TestAgent& agent, const Row& row, bool with_fallback) {
  TestAgent::Reply reply = {CraftedAnswer(Template(row))};
  if (with_fallback) {
    reply.push_back(TestAgent::Value(kFallback, milliseconds(50)));
  }
  agent.SetReplies({reply});
}

// The first line snmpget printed, without the blanks it ends hex bytes with;
// nullopt when that was the fallback or nothing.
Text SnmpgetValue(std::string out) {
  out = out.substr(0, out.find('\n'));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty() || out == kFallback) return kRefused;
  return out;
}

std::string RunSnmpget(const TestAgent& agent) {
  const std::string command = std::string(kSnmpget) + " -v1 -r0 -t5 -c " +
                              kReadCommunity + " -Oqv " + agent.address() +
                              " " + IfOperStatus(1) + " 2>/dev/null";
  return CommandOutput(command);
}

// The numbered log a run of `args` writes for `row`.
std::vector<std::string> ExpectedLog(const std::vector<std::string>& args,
                                     uint16_t port, const Row& row) {
  const std::string logged = row.probe.value_or(kFallback);
  std::vector<std::string> lines = {
      "", CommandLineLine(MaskedCommandLine(args)), ManagerStartedLine(port)};
  for (int id = 1; id <= 4; ++id) {
    lines.push_back(SnmpGetLine(id, "127.0.0.1", IfOperStatus(1)));
    lines.push_back(SnmpRespLine(id, IfOperStatus(1), logged));
    if (row.verdict == kTypeMismatch) {
      lines.push_back(kStamp + " (snmpManager_Response) Type mismatch");
      return lines;
    }
  }
  lines.push_back(VerdictLine(row.verdict == kUp ? 4 : 0));
  return lines;
}

std::string Show(const Text& text) {
  return text ? "\"" + *text + "\"" : "(refused)";
}

TEST_F(ProbeTest, ValueTypesReadAsSnmpgetPrintsThem) {
  if (access(kSnmpget, X_OK) != 0) {
    GTEST_SKIP() << kSnmpget << " is missing: install the Debian package snmp";
  }
  // Rows run in batches: snmpget on threads, the probes all at once, each
  // with its own test number (its own log) in one tree. The previous status
  // 3 never reports, so a run ends 0.5 s after its last link.
  ProbeTree& tree = NewTree();
  tree.WriteTrigger();
  constexpr size_t kBatch = 16;
  const size_t count = std::size(kRows);
  std::vector<Text> net_snmp(count);
  for (size_t first = 0; first < count; first += kBatch) {
    const size_t end = std::min(count, first + kBatch);
    std::vector<std::unique_ptr<TestAgent>> for_snmpget, for_probe;
    std::vector<std::vector<std::string>> runs;
    for (size_t i = first; i < end; ++i) {
      for_snmpget.push_back(std::make_unique<TestAgent>());
      ScriptAgent(*for_snmpget.back(), kRows[i], true);
      for_probe.push_back(std::make_unique<TestAgent>());
      ScriptAgent(*for_probe.back(), kRows[i], !kRows[i].probe);
      const Link link{for_probe.back()->address(), "1"};
      runs.push_back(ProbeArgs("Row", static_cast<int32_t>(300 + i), 3,
                               {link, link, link, link}));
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
      const Row& row = kRows[i];
      SCOPED_TRACE(std::string(row.what) + ": " + row.value);
      ExpectQuietEnd(results[i - first]);
      net_snmp[i] = SnmpgetValue(outs[i - first]);
      const std::vector<int32_t> ids = row.verdict == kTypeMismatch
                                           ? std::vector<int32_t>{1}
                                           : std::vector<int32_t>{1, 2, 3, 4};
      const uint16_t port = ExpectGets(*for_probe[i - first], ids, 1);
      const std::optional<std::string> log =
          tree.ReadLog(static_cast<int32_t>(300 + i));
      ASSERT_TRUE(log.has_value());
      ExpectLogLines(*log, ExpectedLog(runs[i - first], port, row));
    }
  }

  for (size_t i = 0; i < count; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(std::string(row.what) + ": " + row.value);
    EXPECT_EQ(Show(net_snmp[i]), Show(row.net_snmp)) << "snmpget";
    if (row.why == nullptr) {
      EXPECT_EQ(Show(row.probe), Show(net_snmp[i])) << "the probe and snmpget";
    } else {
      EXPECT_NE(Show(row.probe), Show(row.net_snmp))
          << "a reason, no difference";
    }
  }
}

}  // namespace
