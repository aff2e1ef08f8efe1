// SPDX-License-Identifier: Apache-2.0
// Readini on a fake host: defaults, the file's values, and its failures.
#include "inputs/readini.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
      {"NUL byte", [](FakeHost& h) {
         using namespace std::string_literals;
         h.files[kIni] = "ServerPort=1700\r\nx\0y=1\r\n"s;
       }},
      {"too large",
       [](FakeHost& h) { h.files[kIni] = std::string(kMaxConfigBytes + 1, 'a'); }},
      {"unreadable", [](FakeHost& h) { h.failing_paths.insert(kIni); }},
      {"short folder", [](FakeHost& h) { h.program_dir = "/opt"; }},
  };
  for (bool debug : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.what << " debug " << debug);
      FakeHost fresh;
      c.arrange(fresh);
      SnmpManager unused_manager(net);
      ::Run fresh_run{{}, fresh, unused_manager, snmpManager_Response};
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
  host.files[kIni] =
      "SnmpGetVersion=2c\r\nSnmpV3User.ops=SHA-256 \"maple syrup\" AES "
      "syrupmaple\r\n";
  Read();
  EXPECT_EQ(run.state.getVersion, GetVersion::kV2c);
  ASSERT_EQ(run.state.v3Users.size(), 1u);
  UsmUser* user = run.state.V3User("ops");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->level(), SecurityLevel::kAuthPriv);
  EXPECT_FALSE(user->KeysMade());  // not until an agent is asked over SNMPv3
  EXPECT_EQ(run.state.V3User("op"), nullptr);
  EXPECT_EQ(host.files.size(), 1u);  // nothing logged
}

TEST_F(ReadiniTest, BadUserIsLoggedByNameWithoutItsPassphrase) {
  host.files[kIni] =
      "SnmpV3User.good=MD5 maplesyrup\r\nSnmpV3User.bad=SHA-256 sekrit\r\n"
      "ServerPort=1700\r\n";
  Read();
  EXPECT_EQ(run.state.serverPort, 1625);  // the lines after it are not read
  ASSERT_EQ(run.state.v3Users.size(), 1u);
  EXPECT_EQ(run.state.v3Users[0].name(), "good");
  EXPECT_EQ(host.File("zorveldebug.txt"),
            "2026-12-16 10:04:09.250 (Readini) SNMPv3 user bad: authentication "
            "passphrase shorter than 8 characters\r\n");
}

TEST_F(ReadiniTest, StartsFromSnmpV1AndNoUsers) {
  run.state.getVersion = GetVersion::kV2c;
  run.state.v3Users.emplace_back("stale");
  Read();
  EXPECT_EQ(run.state.getVersion, GetVersion::kV1);
  EXPECT_TRUE(run.state.v3Users.empty());
}

TEST_F(ReadiniTest, ADirectoryIsNoFile) {
  host.directories.insert(kIni);
  Read();
  EXPECT_EQ(run.state.serverPort, 1625);
  EXPECT_TRUE(host.files.empty());
}

TEST_F(ReadiniTest, UnwritableErrorLineAbortsTheRun) {
  host.files[kIni] = "ServerPort=x\r\n";
  host.append_fails = [](const std::string&, std::string_view) { return true; };
  EXPECT_THROW(Read(), Failure);
}

}  // namespace
