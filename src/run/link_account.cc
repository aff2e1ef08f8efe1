// SPDX-License-Identifier: Apache-2.0
#include "run/link_account.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "base/dotted_quad.h"
#include "codec/usm_reports.h"
#include "diag/log_text.h"
#include "inputs/number.h"
#include "snmp/link_poll.h"

namespace {

constexpr LogText::Kind kField = LogText::Kind::kField;

// The states of ifOperStatus (RFC 2863), by value.
std::string_view IfOperStatusName(std::string_view value) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "up",      "down",       "testing",       "unknown",
      "dormant", "notPresent", "lowerLayerDown"};
  if (value.size() != 1 || value[0] < '1' || value[0] > '7') return {};
  return kNames[static_cast<size_t>(value[0] - '1')];
}

// The error-status names of RFC 3416.
std::string ErrorStatusName(int16_t status) {
  static constexpr std::array<std::string_view, 19> kNames = {
      "noError",
      "tooBig",
      "noSuchName",
      "badValue",
      "readOnly",
      "genErr",
      "noAccess",
      "wrongType",
      "wrongLength",
      "wrongEncoding",
      "wrongValue",
      "noCreation",
      "inconsistentValue",
      "resourceUnavailable",
      "commitFailed",
      "undoFailed",
      "authorizationError",
      "notWritable",
      "inconsistentName"};
  const std::string number = std::to_string(status);
  if (status < 0 || static_cast<size_t>(status) >= kNames.size()) {
    return number;
  }
  return Cat({number, " (", kNames[static_cast<size_t>(status)], ")"});
}

struct ReportWords {
  UsmStat stat;
  std::string_view name;
  std::string_view meaning;
};

// What each usmStats counter says about the user's line (RFC 3414 3.2).
constexpr ReportWords kReports[] = {
    {UsmStat::kUnsupportedSecLevels, "usmStatsUnsupportedSecLevels",
     "the agent's user has not the security level asked: privacy (or "
     "authentication) asked of a user that has none on the agent"},
    {UsmStat::kNotInTimeWindows, "usmStatsNotInTimeWindows",
     "the agent found the GET outside its time window, even after the "
     "probe took the agent's clock"},
    {UsmStat::kUnknownUserNames, "usmStatsUnknownUserNames",
     "the agent has no user of that name"},
    {UsmStat::kUnknownEngineIds, "usmStatsUnknownEngineIDs",
     "the agent does not know the engine the GET was made for, even after "
     "the probe discovered it again"},
    {UsmStat::kWrongDigests, "usmStatsWrongDigests",
     "the authentication passphrase or protocol differs from the agent's"},
    {UsmStat::kDecryptionErrors, "usmStatsDecryptionErrors",
     "the privacy passphrase or protocol differs from the agent's"},
};

const ReportWords* FindReport(std::string_view oid) {
  for (const ReportWords& report : kReports) {
    if (oid == UsmStatOid(report.stat)) return &report;
  }
  return nullptr;
}

std::string_view VersionName(AskedAs asked) {
  switch (asked) {
    case AskedAs::kV1:
      return "SNMPv1";
    case AskedAs::kV2c:
      return "SNMPv2c";
    default:
      return "SNMPv3";
  }
}

// The link's lines, and the shared "link N: " in front of each.
class Lines {
 public:
  explicit Lines(int number)
      : prefix_(Cat({"link ", std::to_string(number), ": "})) {}
  void Add(std::initializer_list<std::string_view> parts) {
    lines_.push_back(prefix_);
    for (std::string_view part : parts) lines_.back() += part;
  }
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::string prefix_;
  std::vector<std::string> lines_;
};

// What one answer was, in a few words.
std::string AnswerWords(const AnswerNote& answer, const std::string& expected,
                        const LogText& text) {
  const std::string name = text.Show(answer.name, kField);
  if (answer.report) {
    const ReportWords* report = FindReport(answer.name);
    if (report == nullptr) return Cat({"a Report naming ", name});
    return Cat({"a Report ", report->name, " (", name, ")"});
  }
  if (answer.varCount == 0) return "an answer without a variable: not read";
  if (answer.errorStatus != 0) {
    return Cat(
        {"an answer with error-status ", ErrorStatusName(answer.errorStatus)});
  }
  if (answer.name != expected) {
    return Cat({"an answer for another object, ", name, ": not counted"});
  }
  if (!answer.counts) {
    return Cat({"an answer with request number ",
                std::to_string(answer.requestId),
                ", not this GET's: not counted"});
  }
  const std::string value = text.Show(answer.value, kField);
  const std::string_view state = IfOperStatusName(answer.value);
  if (!state.empty()) {
    return Cat({"answered ", value, " (", state, ")"});
  }
  if (!NumericEqualsOne(answer.value)) {
    return Cat({"answered \"", value, "\": no number"});
  }
  return Cat({"answered ", value});
}

// The verdict, and what to check: both empty where nothing is to be said.
struct Verdict {
  std::string reason;
  std::string check;
};

// The last answer of the poll that `fits`, or nullptr.
template <typename Fits>
const AnswerNote* Last(const LinkNotes& notes, Fits fits) {
  const AnswerNote* found = nullptr;
  for (const AnswerNote& answer : notes.answers) {
    if (fits(answer)) found = &answer;
  }
  return found;
}

size_t Dropped(const LinkNotes& notes, bool fromAsked) {
  size_t count = 0;
  for (const DroppedNote& dropped : notes.dropped) {
    bool asked = false;
    for (const Endpoint& to : notes.sentTo) asked = asked || to == dropped.from;
    if (asked == fromAsked) count += dropped.count;
  }
  return count;
}

Verdict CountedVerdict(const LinkFacts& facts, const AnswerNote& answer,
                       const LogText& text) {
  const std::string value = text.Show(answer.value, kField);
  if (!NumericEqualsOne(answer.value)) {
    return {Cat({"the agent answered \"", value,
                 "\", which is no number: a run drops such an answer (with "
                 "the debug log on, it ends the run)"}),
            Cat({"what the agent gives for ", ExpectedOid(facts.ifIndex)})};
  }
  const std::string_view state = IfOperStatusName(answer.value);
  if (state == "down") {
    return {"the agent says the interface is down (2)",
            "the interface itself, on the agent"};
  }
  return {Cat({"the agent answered ", value, state.empty() ? "" : " (", state,
               state.empty() ? "" : ")", ": only 1 (up) counts"}),
          "the interface itself, on the agent"};
}

Verdict ReportVerdict(const LinkFacts& facts, const AnswerNote& answer,
                      const LogText& text) {
  const ReportWords* report = FindReport(answer.name);
  if (report == nullptr) {
    return {Cat({"the agent refused the GET with a Report naming ",
                 text.Show(answer.name, kField)}),
            ""};
  }
  std::string reason = Cat({"Report ", report->name, ": ", report->meaning});
  std::string check;
  switch (report->stat) {
    case UsmStat::kUnknownUserNames:
      check = "the user's name, in Orvane.ini and among the agent's users";
      break;
    case UsmStat::kWrongDigests:
    case UsmStat::kUnknownEngineIds:
      check = facts.localizedKey
                  ? "the user's line; a -l key serves only the engine ID it "
                    "was made for"
                  : "the user's authentication protocol and passphrase or "
                    "key, in Orvane.ini and on the agent";
      break;
    case UsmStat::kDecryptionErrors:
      check =
          "the user's privacy protocol and passphrase or key, in "
          "Orvane.ini and on the agent";
      break;
    case UsmStat::kUnsupportedSecLevels:
      check = "the user's level on the agent, and its line in Orvane.ini";
      break;
    case UsmStat::kNotInTimeWindows:
      check =
          "the agent's engine boots and time (snmpget -v3 shows them "
          "with -d)";
      break;
  }
  return {std::move(reason), std::move(check)};
}

Verdict ErrorVerdict(const LinkFacts& facts, const AnswerNote& answer) {
  const std::string index = std::to_string(facts.ifIndex);
  if (answer.errorStatus == 2) {
    return {Cat({"noSuchName",
                 facts.askedAs == AskedAs::kV1
                     ? ""
                     : " (noSuchObject or noSuchInstance, as SNMPv2 says)",
                 ": the agent has no interface ", index,
                 ", or its access rules hide it"}),
            "the interface index; snmpwalk of 1.3.6.1.2.1.2.2.1.2 on the "
            "agent lists its interfaces"};
  }
  if (answer.errorStatus == 16) {
    return {
        "authorizationError: the agent's access rules do not let the "
        "GET read ifOperStatus",
        "the agent's access rules (views) for this community or user"};
  }
  return {Cat({"the agent answered with error-status ",
               ErrorStatusName(answer.errorStatus)}),
          ""};
}

Verdict SilenceVerdict(const LinkFacts& facts, const LogText& text) {
  const LinkNotes& notes = facts.notes;
  if (notes.gets.empty()) return {"no GET was sent", ""};
  if (notes.lost > 0 && notes.lost == notes.sent) {
    return {
        "no GET could leave: this host has no route to the agent, or a "
        "route or firewall of its own forbids it",
        "the routes and the firewall of this host (ip route get, nft "
        "list ruleset)"};
  }
  for (const LookupNote& lookup : notes.lookups) {
    if (!lookup.cannotRun.empty()) {
      return {Cat({"the name's lookup could not run (",
                   text.Show(lookup.cannotRun, kField),
                   "), so no GET left: a run counts the link not up at once"}),
              "the limits the probe runs under (threads: ulimit -u, "
              "address space: ulimit -v), here and under the scheduler"};
    }
    if (!lookup.address) {
      return {
          "the name had no address by the time each attempt could wait "
          "for it, so the GETs did not leave: the name server did not "
          "answer in time",
          Cat({"the name servers of /etc/resolv.conf (getent hosts ",
               text.Show(lookup.host, kField), ")"})};
    }
  }
  const size_t fromOthers = Dropped(notes, false);
  if (fromOthers > 0 && (facts.askedAs != AskedAs::kV3) &&
      !facts.acceptOtherAddress) {
    return {
        "no answer from the address asked, but datagrams came from "
        "another: an agent that answers from another of its addresses "
        "counts only with SnmpAcceptOtherAddress=1 in Orvane.ini",
        "which address the agent answers from (tcpdump -ni any udp port "
        "161), and the reference's Compatibility section"};
  }
  const size_t fromAgent = Dropped(notes, true);
  const std::string_view version = VersionName(facts.askedAs);
  if (facts.askedAs == AskedAs::kV3) {
    return {Cat({"no answer in two attempts over SNMPv3",
                 fromAgent > 0 ? ", though the agent sent datagrams the probe "
                                 "could not take as an answer (its engine's "
                                 "discovery among them)"
                               : "",
                 ": an agent down or unreachable, a wrong port, a firewall, "
                 "or a wrong privacy passphrase or protocol (snmpd answers "
                 "it with nothing) look alike"}),
            "snmpget -v3 with the user's line, as the reference shows"};
  }
  if (fromAgent > 0) {
    return {Cat({"the agent sent datagrams, but none answers this GET: another "
                 "SNMP version than ",
                 version, ", or a malformed or forged answer"}),
            "SnmpGetVersion in Orvane.ini, and what the agent speaks"};
  }
  const std::string_view flag = facts.askedAs == AskedAs::kV1 ? "-v1" : "-v2c";
  return {Cat({"no answer in two attempts from an ", version,
               " agent: a wrong community, an access rule or a firewall "
               "look alike (so do a wrong address or port, or an agent that "
               "is down)"}),
          Cat({"snmpget ", flag, " -c COMMUNITY ",
               text.Show(facts.agent, kField), " ", ExpectedOid(facts.ifIndex),
               " as the probe's user, from this host"})};
}

Verdict Judge(const LinkFacts& facts, const LogText& text) {
  const LinkNotes& notes = facts.notes;
  if (facts.up) return {"up: the agent answered 1 (up)", ""};
  if (!facts.endedBy.empty()) {
    std::string why = "a run ends at this link:";
    for (const std::string& line : facts.endedBy) why += Cat({" ", line});
    return {std::move(why), ""};
  }
  if (facts.askedAs == AskedAs::kOtherCaseUser) {
    return {
        "the read community differs from an SNMPv3 user's name of "
        "Orvane.ini only in letter case: no GET is sent, not even as a "
        "community",
        "the name as the user's line writes it (agents compare names "
        "letter case and all)"};
  }
  if (facts.askedAs == AskedAs::kRefusedUser) {
    return {
        "the read community names an SNMPv3 user whose Orvane.ini line "
        "was refused: no GET is sent, not even as a community",
        "that user's line, refused above"};
  }
  // As the run's handler takes them: a Report never counts; an answer
  // counts when it carries no error, names the link's ifOperStatus and
  // answers the latest GET.
  const std::string expected = ExpectedOid(facts.ifIndex);
  if (const AnswerNote* answer = Last(notes, [&](const AnswerNote& a) {
        return !a.report && a.varCount > 0 && a.errorStatus == 0 &&
               a.name == expected && a.counts;
      })) {
    return CountedVerdict(facts, *answer, text);
  }
  if (const AnswerNote* answer =
          Last(notes, [](const AnswerNote& a) { return a.report; })) {
    return ReportVerdict(facts, *answer, text);
  }
  if (const AnswerNote* answer = Last(notes, [](const AnswerNote& a) {
        return !a.report && a.varCount > 0 && a.errorStatus != 0;
      })) {
    return ErrorVerdict(facts, *answer);
  }
  if (!notes.answers.empty()) {
    return {
        "the answers that came do not answer this link's GET (another "
        "object, or an earlier request)",
        ""};
  }
  return SilenceVerdict(facts, text);
}

std::string AskedWords(const LinkFacts& facts) {
  switch (facts.askedAs) {
    case AskedAs::kV1:
      return "asked over SNMPv1 with the read community";
    case AskedAs::kV2c:
      return "asked over SNMPv2c with the read community";
    case AskedAs::kV3:
      return Cat({"asked over SNMPv3 as the user the read community names: ",
                  facts.userWords});
    case AskedAs::kRefusedUser:
      return "not asked: the read community names an SNMPv3 user that "
             "Orvane.ini refused";
    case AskedAs::kOtherCaseUser:
      return "not asked: the read community names an SNMPv3 user of "
             "Orvane.ini in another letter case";
  }
  return {};
}

}  // namespace

std::string Cat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text += part;
  return text;
}

bool IsHostName(const std::string& host) {
  return !host.empty() && !ParseDottedQuad(host) &&
         host.find(':') == std::string::npos;
}

std::string EndpointText(const Endpoint& endpoint) {
  const std::string port = std::to_string(endpoint.port);
  if (!endpoint.ipv6) return Cat({DottedQuad(endpoint.address), ":", port});
  // RFC 5952: hex groups without leading zeros, the first longest run of
  // two or more zero groups as "::".
  std::array<unsigned, 8> groups{};
  for (size_t i = 0; i < 8; ++i) {
    groups[i] = (unsigned{endpoint.address6[2 * i]} << 8) |
                endpoint.address6[2 * i + 1];
  }
  size_t best = 8, best_length = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) best = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string text;
  for (size_t i = 0; i < 8; ++i) {
    if (i == best) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    char group[8];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  if (endpoint.scope_id != 0) {
    text += '%';
    text += std::to_string(endpoint.scope_id);
  }
  return Cat({"[", text, "]:", port});
}

std::vector<std::string> DescribeLink(const LinkFacts& facts,
                                      const LogText& text) {
  const LinkNotes& notes = facts.notes;
  Lines lines(facts.number);
  lines.Add({"agent ", text.Show(facts.agent, kField), ", interface ",
             std::to_string(facts.ifIndex)});
  lines.Add({AskedWords(facts)});
  for (const LookupNote& lookup : notes.lookups) {
    const std::string name = text.Show(lookup.host, kField);
    if (lookup.address) {
      std::string address = EndpointText(*lookup.address);
      address.resize(address.rfind(':'));  // the port is the link's
      lines.Add({"the name ", name, " is ", address});
    } else if (!lookup.cannotRun.empty()) {
      lines.Add({"the name ", name, " could not be looked up: ",
                 text.Show(lookup.cannotRun, kField)});
    } else {
      lines.Add({"the name ", name, " had no address in time"});
    }
  }
  if (!notes.sentTo.empty()) {
    std::string to;
    for (const Endpoint& endpoint : notes.sentTo) {
      if (!to.empty()) to += ", ";
      to += EndpointText(endpoint);
    }
    lines.Add({"sent to ", to});
  }
  if (notes.lost > 0) {
    lines.Add({std::to_string(notes.lost), " of ", std::to_string(notes.sent),
               " datagrams could not leave (no route, or a route or firewall "
               "of this host forbids it)"});
  }
  const std::string expected = ExpectedOid(facts.ifIndex);
  for (const int32_t get : notes.gets) {
    const std::string head = Cat({"GET ", std::to_string(get), ": "});
    bool answered = false;
    for (const AnswerNote& answer : notes.answers) {
      if (answer.get != get) continue;
      answered = true;
      lines.Add({head, AnswerWords(answer, expected, text)});
    }
    if (!answered) lines.Add({head, "no answer"});
  }
  if (notes.answersNotKept > 0) {
    lines.Add(
        {std::to_string(notes.answersNotKept), " more answers, not shown"});
  }
  // What did not count explains a link that got no answer at all;
  // otherwise (an SNMPv3 agent's answer to its engine's discovery) it is no
  // news.
  const bool silent = !facts.up && notes.answers.empty();
  for (const DroppedNote& dropped :
       silent ? notes.dropped : std::vector<DroppedNote>()) {
    lines.Add({std::to_string(dropped.count),
               dropped.count == 1 ? " datagram from " : " datagrams from ",
               EndpointText(dropped.from), " did not count as an answer"});
  }
  const Verdict verdict = Judge(facts, text);
  lines.Add({facts.up ? "" : "not up: ", verdict.reason});
  if (!verdict.check.empty()) lines.Add({"check: ", verdict.check});
  return lines.Take();
}
