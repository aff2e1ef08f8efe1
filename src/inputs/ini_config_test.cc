// SPDX-License-Identifier: Apache-2.0
#include "inputs/ini_config.h"

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using namespace std::string_literals;

TEST(IniConfigPath, CutsEightBytesOffTheProgramDir) {
  struct {
    const char* programDir;
    std::optional<std::string> path;
  } cases[] = {
      {"/tmp/root/Abcdefg", "/tmp/root/Orvane.ini"},
      {"/opt/Net/Probes", "/opt/Ne/Orvane.ini"},  // cut inside a name
      {"/a/b/c/d", "/Orvane.ini"},                // exactly 8
      {"/a/b/c/", std::nullopt},                  // 7
      {"", std::nullopt},
      {"/opt/Ünïco", "/opt/Orvane.ini"},  // "/Ünïco": 6 characters, 8 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.programDir);
    EXPECT_EQ(ConfigPath(c.programDir), c.path);
  }
}

// The one fault ApplyIni lists, or "<N faults>" for any other number.
std::optional<std::string> Fault(const IniFaults& faults) {
  const size_t count = faults.listed.size() + faults.unlisted;
  if (count == 0) return std::nullopt;
  if (count == 1 && faults.listed.size() == 1) return faults.listed[0];
  return "<" + std::to_string(count) + " faults>";
}

struct IniCase {
  const char* why;
  std::string content;
  int32_t serverPort;
  const char* setCommunity;
  std::optional<std::string> failure;
};

// Every case starts from the defaults: port 1625, community "qovirt".
const IniCase kIniCases[] = {
    {"empty file", "", 1625, "qovirt", std::nullopt},
    {"comments, sections, blank and short lines",
     "; ServerPort=1\r\n[ServerPort=2]\r\n\r\n   \r\nx=1\r\nnothing here\r\n",
     1625, "qovirt", std::nullopt},
    {"both keys", "[Net]\r\nServerPort=1700\r\nSnmpAgentSetComm=priv\r\n", 1700,
     "priv", std::nullopt},
    {"key before any section", "ServerPort=161\r\n[Other]\r\n", 161, "qovirt",
     std::nullopt},
    {"indented key, spaces around both sides",
     "   ServerPort  =  1800  \r\n  SnmpAgentSetComm =  a b  \r\n", 1800, "a b",
     std::nullopt},
    {"TAB before = keeps the key from matching",
     "ServerPort\t=1\r\nSnmpAgentSetComm\t=x\r\n", 1625, "qovirt",
     std::nullopt},
    {"TABs around a value stay", "SnmpAgentSetComm=\tc\t\r\n", 1625, "\tc\t",
     std::nullopt},
    {"other letter case is another key",
     "serverport=1\r\nSERVERPORT=2\r\nsnmpagentsetcomm=c\r\n", 1625, "qovirt",
     std::nullopt},
    {"last occurrence wins, across sections",
     "[A]\r\nServerPort=1\r\nSnmpAgentSetComm=a\r\n[B]\r\nServerPort=2\r\n"
     "SnmpAgentSetComm=b\r\n",
     2, "b", std::nullopt},
    {"empty community", "SnmpAgentSetComm=\r\n", 1625, "", std::nullopt},
    {"community keeps text after the first =", "SnmpAgentSetComm = a=b= \r\n",
     1625, "a=b=", std::nullopt},
    {"port rounds halves to even", "ServerPort=1700.5", 1700, "qovirt",
     std::nullopt},
    {"port has no range test beyond 32 bits",
     "ServerPort=0\r\nServerPort=70000\r\n", 70000, "qovirt", std::nullopt},
    {"negative port stored", "ServerPort=-5", -5, "qovirt", std::nullopt},
    // Line ends.
    {"CR alone ends a line", "ServerPort=1\rSnmpAgentSetComm=c\r", 1, "c",
     std::nullopt},
    {"LF alone ends a line", "ServerPort=1\nSnmpAgentSetComm=c\n", 1, "c",
     std::nullopt},
    {"LF CR is two line ends", "ServerPort=1\n\rSnmpAgentSetComm=c", 1, "c",
     std::nullopt},
    {"last line without an end", "ServerPort=1\r\nServerPort=2", 2, "qovirt",
     std::nullopt},
    // Failures stop the reading.
    {"port not numeric",
     "SnmpAgentSetComm=a\r\nServerPort=1\r\nServerPort=abc\r\n"
     "SnmpAgentSetComm=b\r\n",
     1, "a", "Type mismatch"},
    {"port empty", "ServerPort=\r\nSnmpAgentSetComm=b\r\n", 1625, "qovirt",
     "Type mismatch"},
    {"port in hex", "ServerPort=0x10", 1625, "qovirt", "Type mismatch"},
    {"port out of 32-bit range",
     "ServerPort=1700\r\nServerPort=2147483648\r\nServerPort=3\r\n", 1700,
     "qovirt", "Overflow"},
    {"NUL byte in a line",
     "ServerPort=1\r\nSnmpAgentSetComm=x\0y\r\nServerPort=2"s, 1, "qovirt",
     "Not a text file: a line holds a NUL byte"},
    {"NUL byte in a comment line",
     "SnmpAgentSetComm=a\n;\0\nSnmpAgentSetComm=b"s, 1625, "a",
     "Not a text file: a line holds a NUL byte"},
};

TEST(IniConfig, AppliesLinesUntilTheFirstFailure) {
  for (const IniCase& c : kIniCases) {
    SCOPED_TRACE(c.why);
    ManagerSettings settings;
    settings.serverPort = 1625;
    settings.setCommunity = "qovirt";
    EXPECT_EQ(Fault(ApplyIni(c.content, settings)), c.failure);
    EXPECT_EQ(settings.serverPort, c.serverPort);
    EXPECT_EQ(settings.setCommunity, c.setCommunity);
    // No SNMP version or user line: nothing else changes.
    EXPECT_EQ(settings.getVersion, GetVersion::kV1);
    EXPECT_EQ(settings.v3Users.size(), 0u);
  }
}

// Checks that the registry holds exactly `users`, each "NAME AUTH PRIV" or
// "NAME refused".
void ExpectUsers(UserRegistry& registry,
                 const std::vector<std::string>& users) {
  EXPECT_EQ(registry.size(), users.size());
  for (const std::string& expected : users) {
    const std::string name = expected.substr(0, expected.find(' '));
    UsmUser* user = registry.Find(name);
    const std::string found =
        user != nullptr
            ? name + " " + std::string(AuthProtocolName(user->auth())) + " " +
                  std::string(PrivProtocolName(user->priv()))
        : registry.Knows(name) == UserRegistry::Known::kRefused
            ? name + " refused"
            : name + " absent";
    EXPECT_EQ(found, expected);
  }
}

struct VersionAndUsersCase {
  const char* why;
  std::string content;
  GetVersion version;
  std::vector<std::string> users;
  std::optional<std::string> failure;
};

const VersionAndUsersCase kVersionAndUsersCases[] = {
    {"v2c", "SnmpGetVersion=2c\r\n", GetVersion::kV2c, {}, std::nullopt},
    {"spaces around",
     "  SnmpGetVersion =  2c \r\n",
     GetVersion::kV2c,
     {},
     std::nullopt},
    {"v1 after v2c",
     "SnmpGetVersion=2c\nSnmpGetVersion=1",
     GetVersion::kV1,
     {},
     std::nullopt},
    {"other letter case is another key",
     "snmpgetversion=2c",
     GetVersion::kV1,
     {},
     std::nullopt},
    {"2C is no version: skipped, the earlier line stands",
     "SnmpGetVersion=2c\r\nSnmpGetVersion=2C\r\n",
     GetVersion::kV2c,
     {},
     "line 2: SnmpGetVersion is neither 1 nor 2c: line skipped"},
    {"3 is no version, and the reading goes on",
     "SnmpGetVersion=3\r\nSnmpGetVersion=2c\r\n",
     GetVersion::kV2c,
     {},
     "line 1: SnmpGetVersion is neither 1 nor 2c: line skipped"},
    {"empty version",
     "SnmpGetVersion=",
     GetVersion::kV1,
     {},
     "line 1: SnmpGetVersion is neither 1 nor 2c: line skipped"},
    {"users of each level",
     "[Users]\r\nSnmpV3User.none=\r\nSnmpV3User.auth = SHA-512 maplesyrup\r\n"
     "SnmpV3User.priv=MD5 \"maple syrup\" AES-192 maplesyrup\r\n",
     GetVersion::kV1,
     {"none none none", "auth SHA-512 none", "priv MD5 AES-192"},
     std::nullopt},
    {"a later line replaces a user",
     "SnmpV3User.a=\nSnmpV3User.b=\nSnmpV3User.a=SHA maplesyrup DES maplesyrup",
     GetVersion::kV1,
     {"b none none", "a SHA DES"},
     std::nullopt},
    {"the user key in any letter case, the name as written",
     "snmpv3user.a=\nSNMPV3USER.B=",
     GetVersion::kV1,
     {"a none none", "B none none"},
     std::nullopt},
    {"a refused line leaves the user refused; the reading goes on",
     "SnmpV3User.a=SHA maplesyrup\nSnmpV3User.b=\nSnmpV3User.a=SHA short\n"
     "SnmpV3User.c=",
     GetVersion::kV1,
     {"a refused", "b none none", "c none none"},
     "line 3: SNMPv3 user refused: authentication passphrase shorter than 8 "
     "characters"},
    {"a later good line defines a refused user again",
     "SnmpV3User.a=SHA short\nSnmpV3User.a=SHA maplesyrup",
     GetVersion::kV1,
     {"a SHA none"},
     "line 1: SNMPv3 user refused: authentication passphrase shorter than 8 "
     "characters"},
    {"a name gone wrong: its first word is the user refused",
     "SnmpV3User.mon SHA-256 s3cr=t maplesyrup\n  SnmpV3User.ops SHA-256 x\n"
     "SnmpV3User.=",
     GetVersion::kV1,
     {"mon refused", "ops refused"},
     "<3 faults>"},
    {"users and version together",
     "SnmpV3User.a=SHA-256 maplesyrup AES-256 maplesyrup\r\nSnmpGetVersion=2c",
     GetVersion::kV2c,
     {"a SHA-256 AES-256"},
     std::nullopt},
};

TEST(IniConfig, GetVersionAndV3Users) {
  for (const VersionAndUsersCase& c : kVersionAndUsersCases) {
    SCOPED_TRACE(c.why);
    ManagerSettings settings;
    EXPECT_EQ(Fault(ApplyIni(c.content, settings)), c.failure);
    EXPECT_EQ(settings.getVersion, c.version);
    ExpectUsers(settings.v3Users, c.users);
  }
}

// However a user line is spelt, it defines its user or leaves it refused,
// and says so by line number: a user line that went unseen would send the
// user's name as a community, in clear. The product's keys keep their own
// rules meanwhile (ServerPort: spaces trimmed, exact case, a bad one stops).
struct SpellingCase {
  const char* why;
  std::string content;
  std::vector<std::string> users;   // as ExpectUsers takes them
  std::vector<std::string> faults;  // all of them, listed in file order
  int32_t serverPort = 1625;
};

const char kStray[] =
    "stray line without \"=\" below an SNMPv3 user line (the end of that "
    "line?): line skipped";

const SpellingCase kSpellings[] = {
    {"indented with a TAB",
     "\tSnmpV3User.ops=SHA maplesyrup AES maplesyrup",
     {"ops SHA AES"},
     {}},
    {"TABs and spaces about the key and its dot",
     " \t SnmpV3User \t. \tops\t = SHA maplesyrup\r\n\tServerPort=1700",
     {"ops SHA none"},
     {}},
    {"a byte-order mark opens the file",
     "\xEF\xBB\xBFSnmpV3User.ops=SHA maplesyrup\r\nServerPort=1700",
     {"ops SHA none"},
     {},
     1700},
    {"a byte-order mark, then blanks",
     "\xEF\xBB\xBF \tSnmpV3User.ops=\r\n\xEF\xBB\xBFServerPort=1700",
     {"ops none none"},
     {}},
    {"the key in capitals, the name as written",
     "SNMPV3USER.Ops=",
     {"Ops none none"},
     {}},
    {"the key in lower case",
     "snmpv3user.ops=SHA maplesyrup",
     {"ops SHA none"},
     {}},
    {"indented, in lower case, without \"=\": its first word is refused",
     "\tsnmpv3user. ops SHA maplesyrup",
     {"ops refused"},
     {"line 1: SNMPv3 user refused: no \"=\" after the name"}},
    {"below a bad ServerPort: known, refused, not read",
     "SnmpV3User.a=\r\nServerPort=x\r\nSnmpV3User.ops=SHA maplesyrup\r\n"
     "ServerPort=1\r\n\tsnmpv3user.b SHA maplesyrup\r\n; SnmpV3User.c=",
     {"a none none", "ops refused", "b refused"},
     {"Type mismatch",
      "line 3: SNMPv3 user refused: not read, as the reading stopped at "
      "line 2",
      "line 5: SNMPv3 user refused: not read, as the reading stopped at "
      "line 2"}},
    {"below a NUL byte",
     "ServerPort=1700\nx\0y\nSnmpV3User.ops=\nServerPort=1"s,
     {"ops refused"},
     {"Not a text file: a line holds a NUL byte",
      "line 3: SNMPv3 user refused: not read, as the reading stopped at "
      "line 2"},
     1700},
    {"a NUL byte in the user line itself",
     "SnmpV3User.ops=SHA maple\0syrup"s,
     {"ops refused"},
     {"Not a text file: a line holds a NUL byte",
      "line 1: SNMPv3 user refused: not read, as the reading stopped at "
      "line 1"}},
    {"the privacy part wrapped onto the next line: a stray line",
     "SnmpV3User.ops=SHA maplesyrup\r\n AES maplesyrup\r\nServerPort=1700",
     {"ops SHA none"},
     {"line 2: "s + kStray},
     1700},
    {"a stray line below a refused user line, however short",
     "SnmpV3User.ops=SHA maplesyrup AES\r\nDES",
     {"ops refused"},
     {"line 1: SNMPv3 user refused: malformed line (AUTH AUTHKEY [PRIV "
      "PRIVKEY])",
      "line 2: "s + kStray}},
    {"blank lines, comments and sections below a user line are no strays",
     "SnmpV3User.a=\r\n\r\nSnmpV3User.b=\r\n \t\r\nSnmpV3User.c=\r\n ; x\r\n"
     "SnmpV3User.d=\r\n[Probe]\r\nSnmpV3User.e=\r\nSnmpV3User.f=",
     {"a none none", "b none none", "c none none", "d none none", "e none none",
      "f none none"},
     {}},
    {"a line without \"=\" below another line is none of ours",
     "SnmpV3User.ops=\r\nServerPort=1700\r\nnothing here",
     {"ops none none"},
     {},
     1700},
};

TEST(IniConfig, EverySpellingOfAUserLineDefinesOrRefusesItsUser) {
  for (const SpellingCase& c : kSpellings) {
    SCOPED_TRACE(c.why);
    ManagerSettings settings;
    settings.serverPort = 1625;
    const IniFaults faults = ApplyIni(c.content, settings);
    EXPECT_EQ(faults.listed, c.faults);
    EXPECT_EQ(faults.unlisted, 0u);
    ExpectUsers(settings.v3Users, c.users);
    EXPECT_EQ(settings.serverPort, c.serverPort);
  }
}

// Below the line that stopped the reading, refused users are listed as the
// others are: the stopping fault always, the others up to the bound.
TEST(IniConfig, ListsUsersNotReadWithinTheBound) {
  std::string content = "SnmpGetVersion=3\nSnmpGetVersion=3\nServerPort=x\n";
  for (int i = 0; i < 10; ++i) {
    content += "SnmpV3User.u" + std::to_string(i) + "=\n";
  }
  ManagerSettings settings;
  const IniFaults faults = ApplyIni(content, settings);
  ASSERT_EQ(faults.listed.size(), IniFaults::kListed + 1);
  EXPECT_EQ(faults.listed[2], "Type mismatch");
  EXPECT_EQ(faults.listed.back(),
            "line 9: SNMPv3 user refused: not read, as the reading stopped "
            "at line 3");
  EXPECT_EQ(faults.unlisted, 4u);
  EXPECT_EQ(settings.v3Users.size(), 10u);
  EXPECT_EQ(settings.v3Users.Knows("u9"), UserRegistry::Known::kRefused);
}

// Each refused user line is listed by its number alone, whatever it holds.
TEST(IniConfig, ListsRefusedUserLinesByNumberOnly) {
  struct {
    const char* line;
    const char* fault;
  } cases[] = {
      {"SnmpV3User.mon SHA-256 zQ8xW3kJ", "no \"=\" after the name"},
      {"SnmpV3User.mon SHA-256 zQ8x=W3kJ",
       "a name is 1 to 32 printable "
       "characters without blanks, quotes or \"=\""},
      {"SnmpV3User.my mon=SHA zQ8xW3kJ",
       "a name is 1 to 32 printable "
       "characters without blanks, quotes or \"=\""},
      {"SnmpV3User.\"mon\"=SHA zQ8xW3kJ",
       "a name is 1 to 32 printable "
       "characters without blanks, quotes or \"=\""},
      {"SnmpV3User.m\xC3\xB6n=SHA zQ8xW3kJ",
       "a name is 1 to 32 printable "
       "characters without blanks, quotes or \"=\""},
      {"SnmpV3User.nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn=SHA zQ8xW3kJ",
       "a name is 1 to 32 printable characters without blanks, quotes or "
       "\"=\""},
      {"SnmpV3User.mon=SHA \"zQ8x W3kJ",
       "malformed line (AUTH AUTHKEY [PRIV "
       "PRIVKEY])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ManagerSettings settings;
    const std::string content = std::string("ServerPort=1\n") + c.line;
    EXPECT_EQ(Fault(ApplyIni(content, settings)),
              "line 2: SNMPv3 user refused: " + std::string(c.fault));
    EXPECT_EQ(settings.v3Users.Find("mon"), nullptr);
  }
  ManagerSettings settings;
  ApplyIni("SnmpV3User." + std::string(32, 'n') + "=", settings);
  EXPECT_NE(settings.v3Users.Find(std::string(32, 'n')), nullptr);
}

// A file of many faulty lines lists the first few, counts the rest, and
// always lists the fault that stops the reading.
TEST(IniConfig, ListsTheFirstFaultsAndCountsTheRest) {
  std::string content;
  for (int i = 0; i < 20; ++i) content += "SnmpGetVersion=3\n";
  content += "ServerPort=x\nServerPort=5\n";
  ManagerSettings settings;
  const IniFaults faults = ApplyIni(content, settings);
  ASSERT_EQ(faults.listed.size(), IniFaults::kListed + 1);
  EXPECT_EQ(faults.listed[0],
            "line 1: SnmpGetVersion is neither 1 nor 2c: line skipped");
  EXPECT_EQ(faults.listed.back(), "Type mismatch");
  EXPECT_EQ(faults.unlisted, 20 - IniFaults::kListed);
  EXPECT_EQ(faults.stopLine, 21u);
  EXPECT_EQ(settings.serverPort, 0);

  // zorveltest --check lists every one.
  ManagerSettings all;
  const IniFaults every = ApplyIni(content, all, 100);
  EXPECT_EQ(every.listed.size(), 21u);
  EXPECT_EQ(every.listed[19],
            "line 20: SnmpGetVersion is neither 1 nor 2c: line skipped");
  EXPECT_EQ(every.unlisted, 0u);
  EXPECT_EQ(every.stopLine, 21u);
  EXPECT_EQ(ApplyIni("SnmpGetVersion=3\n", all).stopLine, 0u);
}

TEST(IniConfig, AnswersFromOtherAddressesOnlyWhenTheKeySaysOne) {
  const char* const kSkipped =
      "line 2: SnmpAcceptOtherAddress is neither 0 nor 1: line skipped";
  const struct {
    const char* content;
    bool accept;
    std::optional<std::string> fault;
  } kCases[] = {
      {"", false, std::nullopt},
      {"SnmpAcceptOtherAddress=1", true, std::nullopt},
      {"  SnmpAcceptOtherAddress = 1  ", true, std::nullopt},
      {"SnmpAcceptOtherAddress=1\r\nSnmpAcceptOtherAddress=0", false,
       std::nullopt},
      {"SnmpAcceptOtherAddress=1\r\nSnmpAcceptOtherAddress=yes", true,
       kSkipped},
      {"SnmpAcceptOtherAddress=0\r\nSnmpAcceptOtherAddress=1.0", false,
       kSkipped},
      {"snmpacceptotheraddress=1", false, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    ManagerSettings settings;
    settings.serverPort = 1625;
    EXPECT_EQ(Fault(ApplyIni(c.content, settings)), c.fault);
    EXPECT_EQ(settings.acceptOtherAddress, c.accept);
  }
}

}  // namespace
