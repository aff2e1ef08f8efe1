// SPDX-License-Identifier: Apache-2.0
// Readini on a fake host: defaults, the file's values, and its failures.
#include "inputs/readini.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "testing/run_fixture.h"

namespace {

constexpr const char* kIni = "/opt/orvane/Orvane.ini";

class ReadiniTest : public RunFixture {
 protected:
  void Read(bool debug = true) {
    run.state.debugOn = debug;
    Readini(run);
  }
};

TEST_F(ReadiniTest, DefaultsWithoutAFile) {
  Read();
  EXPECT_EQ(run.state.serverPort, 1625);
  EXPECT_EQ(run.state.setCommunity, ZORVEL_DEFAULT_SET_COMMUNITY);
  EXPECT_TRUE(host.files.empty());
}

TEST_F(ReadiniTest, ReadsBothKeys) {
  host.files[kIni] = "[Agent]\r\nServerPort = 1700\r\nSnmpAgentSetComm=a=b\r\n";
  Read();
  EXPECT_EQ(run.state.serverPort, 1700);
  EXPECT_EQ(run.state.setCommunity, "a=b");
  EXPECT_EQ(host.files.size(), 1u);  // nothing logged
}

TEST_F(ReadiniTest, BadPortIsLoggedAndTheEarlierValuesStand) {
  host.files[kIni] =
      "SnmpAgentSetComm=first\r\nServerPort=16x5\r\nSnmpAgentSetComm=later\r\n";
  Read();
  EXPECT_EQ(run.state.serverPort, 1625);
  EXPECT_EQ(run.state.setCommunity, "first");
  EXPECT_EQ(host.File("zorveldebug.txt"),
            "2026-12-16 10:04:09.250 (Readini) Type mismatch\r\n");
}

TEST_F(ReadiniTest, FailuresLeaveTheDefaultsAndAreLoggedOnlyWithDebug) {
  struct Case {
    const char* what;
    std::function<void(FakeHost&)> arrange;
  };
  const Case kCases[] = {
      {"NUL byte",
       [](FakeHost& h) {
         using namespace std::string_literals;
         h.files[kIni] = "ServerPort=1700\r\nx\0y=1\r\n"s;
       }},
      {"too large",
       [](FakeHost& h) {
         h.files[kIni] = std::string(kMaxConfigBytes + 1, 'a');
       }},
      {"unreadable", [](FakeHost& h) { h.failing_paths.insert(kIni); }},
      {"short folder", [](FakeHost& h) { h.program_dir = "/opt"; }},
  };
  for (bool debug : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.what << " debug " << debug);
      FakeHost fresh;
      c.arrange(fresh);
      SnmpManager unused_manager(net, fresh);
      UserRegistry fresh_users;
      ::Run fresh_run{
          {}, fresh, unused_manager, snmpManager_Response, fresh_users};
      fresh_run.state.debugOn = debug;
      Readini(fresh_run);
      EXPECT_EQ(fresh_run.state.setCommunity, ZORVEL_DEFAULT_SET_COMMUNITY);
      const std::string logged = fresh.File("zorveldebug.txt");
      if (debug) {
        EXPECT_NE(logged.find(" (Readini) "), std::string::npos);
      } else {
        EXPECT_EQ(logged, "");
      }
    }
  }
}

TEST_F(ReadiniTest, ReadsTheGetVersionAndTheUsersWithoutMakingKeys) {
  SetArgs();
  host.arguments[3] = "ops";
  host.files[kIni] =
      "SnmpGetVersion=2c\r\nSnmpV3User.ops=SHA-256 \"maple syrup\" AES "
      "syrupmaple\r\n";
  Read();
  EXPECT_EQ(run.state.getVersion, GetVersion::kV2c);
  ASSERT_EQ(users.size(), 1u);
  UsmUser* user = users.Find("ops");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->level(), SecurityLevel::kAuthPriv);
  EXPECT_EQ(users.Find("op"), nullptr);
  EXPECT_EQ(host.files.size(), 1u);  // nothing logged
}

// Only the user the read community names outlives the reading, defined or
// refused, and those whose names differ from it only in letter case, as
// refusals; the others' secrets go with them.
TEST_F(ReadiniTest, KeepsOnlyTheUserTheCommunityNames) {
  host.files[kIni] =
      "SnmpV3User.a=SHA maplesyrup\r\nSnmpV3User.b=MD5 -m 0x"
      "9faf3283884e92834ebc9847d8edd963\r\nSnmpV3User.c=SHA short\r\n"
      "SnmpV3User.OPS=SHA maplesyrup\r\nSnmpV3User.Ops=\r\n";
  using Known = UserRegistry::Known;
  const struct {
    const char* community;
    Known known;
    size_t kept;
  } kCases[] = {
      {"a", Known::kUser, 1},        {"b", Known::kUser, 1},
      {"c", Known::kRefused, 1},     {"pub", Known::kNothing, 0},
      {"", Known::kNothing, 0},      {"A", Known::kOtherCase, 1},
      {"ops", Known::kOtherCase, 2}, {"Ops", Known::kUser, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.community);
    SetArgs();
    host.arguments[3] = c.community;
    Read(false);
    EXPECT_EQ(users.size(), c.kept);
    EXPECT_EQ(users.Find(c.community) != nullptr, c.known == Known::kUser);
    EXPECT_EQ(users.Knows(c.community), c.known);
  }
  // The other spellings of the name kept are refusals: no secret stays.
  EXPECT_EQ(users.Find("OPS"), nullptr);
}

TEST_F(ReadiniTest, StartsFromSnmpV1AndNoUsers) {
  run.state.getVersion = GetVersion::kV2c;
  users.Define(UsmUser("stale"));
  Read();
  EXPECT_EQ(run.state.getVersion, GetVersion::kV1);
  EXPECT_EQ(users.size(), 0u);
}

TEST_F(ReadiniTest, TheProcessIsNotDumpableBeforeTheFileIsRead) {
  SetArgs();
  host.files[kIni] = "ServerPort=1700\r\n";
  RunToEnd();
  EXPECT_FALSE(host.dumpable);
  EXPECT_TRUE(host.reads_while_dumpable.empty());
  EXPECT_EQ(run.state.serverPort, 1700);
}

// A refused user line before the product's keys, as the read community
// names it: the report still goes where they say, the line is logged by its
// number, and no 4-byte piece of a passphrase or key shows in any log.
struct RefusedLine {
  std::string line;
  const char* fault;
};

const std::string kKey20 = "fedcbafedcbafedcbafedcbafedcbafedcbafedc";
const std::vector<std::string> kSecrets = {"zQ8xW3kJ", "Vb7=Hy2M", kKey20};

const RefusedLine kRefusedLines[] = {
    {"SnmpV3User.pub SHA zQ8xW3kJ", "no \"=\" after the name"},
    {"SnmpV3User.pub SHA Vb7=Hy2M AES zQ8xW3kJ",
     "a name is 1 to 32 printable characters without blanks, quotes or "
     "\"=\""},
    {"SnmpV3User.pub=SHA \"zQ8xW3kJ",
     "malformed line (AUTH AUTHKEY [PRIV PRIVKEY])"},
    {"SnmpV3User.pub=SHA zQ8xW3kJ\" AES Vb7=Hy2M",
     "malformed line (AUTH AUTHKEY [PRIV PRIVKEY])"},
    {"SnmpV3User.p b=SHA zQ8xW3kJ",
     "a name is 1 to 32 printable characters without blanks, quotes or "
     "\"=\""},
    {"SnmpV3User." + std::string(33, 'p') + "=SHA zQ8xW3kJ",
     "a name is 1 to 32 printable characters without blanks, quotes or "
     "\"=\""},
    {"SnmpV3User.pub=SHA -m 0x" + kKey20.substr(2),
     "authentication -m key of the wrong length: 20 bytes (40 hex digits) "
     "wanted"},
    {"SnmpV3User.pub=SHA -l 0x" + kKey20 + " AES -l 0x" + kKey20.substr(4),
     "privacy -l key of the wrong length: 16 or 20 bytes (32 or 40 hex "
     "digits) wanted"},
    {"SnmpV3User.pub=SHA Vb7=Hy2M AES zQ8xW",
     "privacy passphrase shorter than 8 characters"},
};

class ReadiniRefusedLine : public RunFixture,
                           public testing::WithParamInterface<RefusedLine> {};

INSTANTIATE_TEST_SUITE_P(Readini, ReadiniRefusedLine,
                         testing::ValuesIn(kRefusedLines));

TEST_P(ReadiniRefusedLine, IsSkippedAndShowsNoSecret) {
  SetArgs();
  DebugOn();
  host.files[kIni] = "[Manager]\r\n" + GetParam().line +
                     "\r\nServerPort=1700\r\nSnmpAgentSetComm=s3tC0mm\r\n";
  RunToEnd();
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].community, "s3tC0mm");
  EXPECT_EQ(net.sent().back().to.port, 1700);
  EXPECT_EQ(UnnumberedLog(),
            std::vector<std::string>{
                "2026-12-16 10:04:09.250 (Readini) line 2: SNMPv3 user "
                "refused: " +
                std::string(GetParam().fault)});
  for (const auto& [path, content] : host.files) {
    if (path == kIni) continue;
    for (const std::string& secret : kSecrets) {
      for (size_t at = 0; at + 4 <= secret.size(); ++at) {
        EXPECT_EQ(content.find(secret.substr(at, 4)), std::string::npos)
            << path << " shows " << secret.substr(at, 4);
      }
    }
  }
}

// A folder (or FIFO, or device) where the file should be is read as no
// file, and said in the log.
TEST_F(ReadiniTest, ADirectoryIsNoFile) {
  host.directories.insert(kIni);
  Read();
  EXPECT_EQ(run.state.serverPort, 1625);
  EXPECT_EQ(host.File("zorveldebug.txt"),
            "2026-12-16 10:04:09.250 (Readini) Not a regular file: "
            "/opt/orvane/Orvane.ini\r\n");
}

TEST_F(ReadiniTest, UnwritableErrorLineAbortsTheRun) {
  host.files[kIni] = "ServerPort=x\r\n";
  host.append_fails = [](const std::string&, std::string_view) { return true; };
  EXPECT_THROW(Read(), Failure);
}

}  // namespace
