// SPDX-License-Identifier: Apache-2.0
// zorveltest --check on the fake host and network: what it says of
// Orvane.ini and of each link, its exit status, and what it never does
// (report, write a file, show a secret).
#include "run/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_fixture.h"

namespace {

using namespace std::string_literals;

constexpr const char* kIni = "/opt/orvane/Orvane.ini";

// Words of the secrets the files below hold: none may be printed.
const char* const kSecretWords[] = {
    "kumquat", "marzipan", "Zanzibar", "9fb5cc0381497b", "s3tC0mmX", "quince",
};

class CheckTest : public RunFixture {
 protected:
  // Runs zorveltest --check with `arguments` after it; returns the exit
  // status.
  int Check(const std::vector<std::string>& arguments = {}) {
    host.arguments = {"--check"};
    host.arguments.insert(host.arguments.end(), arguments.begin(),
                          arguments.end());
    host.standard_output.clear();
    files_before_ = host.files;
    return RunCheck(host, net);
  }
  // The twelve arguments of RunFixture::SetArgs.
  std::vector<std::string> Args(int prev = 0) {
    SetArgs(prev);
    return host.arguments;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end;
         (end = host.standard_output.find('\n', from)) != std::string::npos;
         from = end + 1) {
      lines.push_back(host.standard_output.substr(from, end - from));
    }
    EXPECT_EQ(from, host.standard_output.size()) << "a line without its end";
    return lines;
  }
  bool HasLine(const std::string& start) const {
    for (const std::string& line : Lines()) {
      if (line.starts_with(start)) return true;
    }
    return false;
  }
  // What holds for every check: no file written or changed, no report,
  // no secret shown, the process not dumpable.
  void ExpectNoTrace(const std::vector<std::string>& secrets = {}) const {
    EXPECT_EQ(host.files, files_before_);
    EXPECT_TRUE(Sets().empty());
    EXPECT_FALSE(host.dumpable);
    std::vector<std::string> words(std::begin(kSecretWords),
                                   std::end(kSecretWords));
    words.insert(words.end(), secrets.begin(), secrets.end());
    for (const std::string& word : words) {
      EXPECT_EQ(host.standard_output.find(word), std::string::npos)
          << word << " in:\n"
          << host.standard_output;
    }
  }

 private:
  std::map<std::string, std::string> files_before_;
};

// A table of Orvane.ini contents: the lines said of each, and the exit
// status of --check alone.
TEST_F(CheckTest, SaysWhatOrvaneIniGivesARun) {
  struct Case {
    const char* what;
    std::string content;  // "" with `absent`: no file
    std::vector<std::string> lines;
    int status;
    bool absent = false;
    bool unreadable = false;
    bool folder = false;
  };
  const Case kCases[] = {
      {"good",
       "[Agent]\r\nServerPort=1700\r\nSnmpAgentSetComm=s3tC0mmX\r\n"
       "SnmpGetVersion=2c\r\nSnmpAcceptOtherAddress=1\r\n"
       "SnmpV3User.mon=SHA-256 \"kumquat marzipan\" AES Zanzibar77\r\n"
       "SnmpV3User.ops=SHA -m 0x9fb5cc0381497b3793528939ff788d5d79145211\r\n"
       "SnmpV3User.anon=\r\n",
       {"Orvane.ini: /opt/orvane/Orvane.ini: found",
        "ServerPort: 1700: the report goes to 127.0.0.1:1700",
        "SnmpAgentSetComm: set (not shown)",
        "SnmpGetVersion: 2c: a community is asked over SNMPv2c",
        "SnmpAcceptOtherAddress: 1: an SNMPv1 or SNMPv2c answer counts from "
        "another address of the agent too",
        "SNMPv3 user anon: noAuthNoPriv: no authentication, no privacy",
        "SNMPv3 user mon: authPriv: SHA-256 by a passphrase, AES by a "
        "passphrase",
        "SNMPv3 user ops: authNoPriv: SHA by a master key (-m)"},
       0},
      {"empty: the defaults",
       "",
       {"Orvane.ini: /opt/orvane/Orvane.ini: found",
        "ServerPort: 1625: the report goes to 127.0.0.1:1625",
        "SnmpAgentSetComm: set, to the built-in community (not shown)",
        "SnmpGetVersion: 1: a community is asked over SNMPv1",
        "SnmpAcceptOtherAddress: 0: an SNMPv1 or SNMPv2c answer counts only "
        "from the address asked"},
       0},
      {"this program's own keys fail alone",
       "SnmpGetVersion=3\r\nSnmpAcceptOtherAddress=yes\r\n"
       "SnmpV3User.a=SHA quince\r\nSnmpV3User.b kumquat marzipan\r\n"
       "SnmpV3User.c=SHA \"kumquat marzipan\r\nSnmpV3User.d=SHA-999 "
       "kumquat1\r\n"
       "SnmpV3User.e=SHA kumquatmarzipan ROT13 Zanzibar77\r\n"
       "SnmpV3User.f=SHA -m 0x9fb5cc0381497b3\r\nSnmpV3User.g\"=MD5 "
       "kumquat1\r\n"
       "SnmpV3User.h=SHA -m 0x9fb5cc0381497b3793528939ff788d5d\r\n"
       "SnmpAgentSetComm=s3tC0mmX\r\n",
       {"SnmpAgentSetComm: set (not shown)",
        "SNMPv3 user a: refused: a run never asks as it, nor sends its name "
        "as a community",
        "SNMPv3 user b: refused", "SNMPv3 user c: refused",
        "SNMPv3 user h: refused",
        "line 1 refused: SnmpGetVersion is neither 1 nor 2c: line skipped",
        "line 2 refused: SnmpAcceptOtherAddress is neither 0 nor 1: line "
        "skipped",
        "line 3 refused: SNMPv3 user refused: authentication passphrase "
        "shorter than 8 characters",
        "line 4 refused: SNMPv3 user refused: no \"=\" after the name",
        "line 5 refused: SNMPv3 user refused: malformed line",
        "line 6 refused: SNMPv3 user refused: unknown authentication protocol",
        "line 7 refused: SNMPv3 user refused: unknown privacy protocol",
        "line 8 refused: SNMPv3 user refused: authentication key is no even "
        "number of hex digits",
        "line 9 refused: SNMPv3 user refused: a name is 1 to 32 printable "
        "characters",
        "line 10 refused: SNMPv3 user refused: authentication -m key of the "
        "wrong length"},
       1},
      {"a ServerPort that is no number stops the reading",
       "SnmpAgentSetComm=s3tC0mmX\r\nServerPort=16x5\r\nServerPort=1700\r\n"
       "SnmpV3User.late=SHA kumquatmarzipan\r\n",
       {"ServerPort: 1625: the report goes to 127.0.0.1:1625",
        "SnmpAgentSetComm: set (not shown)", "SNMPv3 user late: refused",
        "line 2 refused: Type mismatch (ServerPort is not a number): the "
        "reading stops there, the lines after it are not read",
        "line 4 refused: SNMPv3 user refused: not read, as the reading "
        "stopped at line 2"},
       1},
      {"a ServerPort beyond 32 bits",
       "ServerPort=1e10\r\n",
       {"line 1 refused: Overflow (ServerPort is beyond 32 bits): the "
        "reading stops there"},
       1},
      {"a NUL byte",
       "ServerPort=1700\r\nx\0y=quince\r\n"s,
       {"ServerPort: 1700: the report goes to 127.0.0.1:1700",
        "line 2 refused: Not a text file: a line holds a NUL byte: the "
        "reading stops there"},
       1},
      {"a port no report can leave to",
       "ServerPort=70000\r\n",
       {"ServerPort: 70000: outside 1 to 65535, so no report can leave"},
       0},
      {"missing",
       "",
       {"Orvane.ini: /opt/orvane/Orvane.ini: not found (it is looked for "
        "above the probe's folder, whose name must have seven characters): "
        "a run takes the built-in settings",
        "ServerPort: 1625: the report goes to 127.0.0.1:1625"},
       1,
       true},
      {"unreadable",
       "",
       {"Orvane.ini: /opt/orvane/Orvane.ini: cannot be read: Cannot read "
        "/opt/orvane/Orvane.ini: a run takes the built-in settings",
        "ServerPort: 1625"},
       1,
       false,
       true},
      {"a folder",
       "",
       {"Orvane.ini: /opt/orvane/Orvane.ini: cannot be read: Not a regular "
        "file: /opt/orvane/Orvane.ini"},
       1,
       true,
       false,
       true},
      {"too large",
       std::string(1 << 20, ';') + "\n",
       {"Orvane.ini: /opt/orvane/Orvane.ini: cannot be read: File too large"},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    host.files.clear();
    host.failing_paths.clear();
    host.directories.clear();
    if (!c.absent) host.files[kIni] = c.content;
    if (c.unreadable) host.failing_paths.insert(kIni);
    if (c.folder) host.directories.insert(kIni);
    EXPECT_EQ(Check(), c.status);
    std::vector<std::string> lines = Lines();
    size_t at = 0;
    for (const std::string& expected : c.lines) {
      while (at < lines.size() && !lines[at].starts_with(expected)) ++at;
      EXPECT_LT(at, lines.size()) << "no line, in order: " << expected << "\n"
                                  << host.standard_output;
      if (at == lines.size()) break;
    }
    ExpectNoTrace();
    EXPECT_TRUE(net.sent().empty());
  }
}

TEST_F(CheckTest, SaysWhetherRunsWriteDebugLogsAndWhetherTheyCan) {
  host.files[kIni] = "";
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(
      HasLine("trigger file /opt/orvane/zprobes/zorveldebug.txt: "
              "absent (or no regular file: a symbolic link there "
              "turns no debug log on): runs write no debug log"));
  EXPECT_TRUE(HasLine("log folder /opt/orvane/zprobes: writable by this user"));

  DebugOn();
  host.read_only = {host.program_dir, host.program_dir + "/zorveldebug.txt"};
  EXPECT_EQ(Check(), 0);
  EXPECT_TRUE(
      HasLine("trigger file /opt/orvane/zprobes/zorveldebug.txt: "
              "present: runs write debug logs (this check writes "
              "none)"));
  EXPECT_TRUE(
      HasLine("trigger file /opt/orvane/zprobes/zorveldebug.txt: not "
              "writable by this user"));
  EXPECT_TRUE(
      HasLine("log folder /opt/orvane/zprobes: not writable by this "
              "user: with the trigger file, a run of a test that has "
              "no log yet ends with exit status 1"));
  ExpectNoTrace();

  host.links.insert(host.program_dir + "/zorveldebug.txt");
  Check();
  EXPECT_TRUE(
      HasLine("trigger file /opt/orvane/zprobes/zorveldebug.txt: "
              "absent (or no regular file"));

  host.program_dir_fails = true;
  EXPECT_EQ(Check(), kCheckFailed);
  EXPECT_TRUE(HasLine("check: cannot check: Cannot find the program's folder"));
}

// The links as a run asks them, each with its verdict in words; the status
// a run would derive and whether it would report. The trigger file is
// there, and still no log is written and no SET sent.
TEST_F(CheckTest, AsksEachLinkAsARunAndSaysWhy) {
  host.files[kIni] = "ServerPort=1625\r\nSnmpAgentSetComm=s3tC0mmX\r\n";
  DebugOn();
  EXPECT_EQ(Check(Args(0)), kCheckPassed);
  for (int link = 1; link <= 4; ++link) {
    const std::string n = "link " + std::to_string(link) + ": ";
    EXPECT_TRUE(HasLine(n + "agent 127.0.0.1:160" + std::to_string(link) +
                        ", interface " + std::to_string(link)));
    EXPECT_TRUE(HasLine(n + "asked over SNMPv1 with the read community"));
    EXPECT_TRUE(HasLine(n + "up: the agent answered 1 (up)"));
  }
  EXPECT_TRUE(HasLine("command line: accepted"));
  EXPECT_TRUE(HasLine("test: T, number 7, previous status 0 (none"));
  EXPECT_TRUE(HasLine("read community: set (not shown)"));
  EXPECT_TRUE(HasLine("link 1: GET 1: answered 1 (up)"));
  EXPECT_TRUE(HasLine("test status: 1 (up), 4 of 4 links up"));
  EXPECT_TRUE(
      HasLine("report: a run would report 1 (up) to 127.0.0.1:1625, "
              "the previous status being 0 (none: always report); "
              "this check sends nothing"));
  EXPECT_EQ(Gets().size(), 4u);
  ExpectNoTrace({"pub"});

  struct Case {
    AgentScript script;
    std::vector<std::string> lines;  // of link 1
  };
  AgentScript down;
  down.value = "2";
  AgentScript silent;
  silent.silent = true;
  AgentScript no_such_name;
  no_such_name.error_status = 2;
  AgentScript text;
  text.value = "ab\ncd";
  text.type = kTagOctetString;
  AgentScript other;
  other.name = "1.3.6.1.2.1.1.3.0";
  AgentScript lower;
  lower.value = "7";
  const Case kCases[] = {
      {down,
       {"link 1: GET 1: answered 2 (down)",
        "link 1: not up: the agent says the interface is down (2)",
        "link 1: check: the interface itself, on the agent"}},
      {silent,
       {"link 1: GET 1: no answer", "link 1: GET 2: no answer",
        "link 1: not up: no answer in two attempts from an SNMPv1 agent: a "
        "wrong community, an access rule or a firewall look alike",
        "link 1: check: snmpget -v1 -c COMMUNITY 127.0.0.1:1601 "
        "1.3.6.1.2.1.2.2.1.8.1"}},
      {no_such_name,
       {"link 1: GET 1: an answer with error-status 2 (noSuchName)",
        "link 1: GET 2: an answer with error-status 2 (noSuchName)",
        "link 1: not up: noSuchName: the agent has no interface 1, or its "
        "access rules hide it",
        "link 1: check: the interface index"}},
      {text,
       {"link 1: GET 1: answered \"ab\\x0Acd\": no number",
        "link 1: not up: the agent answered \"ab\\x0Acd\", which is no "
        "number: a run drops such an answer"}},
      {other,
       {"link 1: GET 1: an answer for another object, 1.3.6.1.2.1.1.3.0: not "
        "counted",
        "link 1: not up: the answers that came do not answer this link's "
        "GET"}},
      {lower,
       {"link 1: not up: the agent answered 7 (lowerLayerDown): only 1 (up) "
        "counts"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines.front());
    agents[1601] = c.script;
    EXPECT_EQ(Check(Args(2)), kCheckFound);
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(HasLine(line)) << line << " in:\n" << host.standard_output;
    }
    EXPECT_TRUE(HasLine("link 2: up"));
    EXPECT_TRUE(HasLine("test status: 2 (noResp), 3 of 4 links up"));
    EXPECT_TRUE(
        HasLine("report: a run would not report: the previous status "
                "is the same"));
    ExpectNoTrace({"pub"});
  }
}

TEST_F(CheckTest, SaysWhetherARunWouldReport) {
  const struct {
    int prev;
    const char* line;
  } kCases[] = {
      {1, "report: a run would not report: the previous status is the same"},
      {4,
       "report: a run would report 1 (up) to 127.0.0.1:1625, the previous "
       "status being 4 (down)"},
      {3,
       "report: a run would not report: only a previous status of 0, 1, 2 "
       "or 4 is ever reported over"},
  };
  for (const auto& c : kCases) {
    Check(Args(c.prev));
    EXPECT_TRUE(HasLine(c.line)) << host.standard_output;
    EXPECT_TRUE(Sets().empty());
  }
}

// A command line a run refuses: the reason as the run logs it, which
// argument is wrong, and no traffic at all.
TEST_F(CheckTest, SaysWhyARunRefusesItsCommandLine) {
  std::vector<std::string> eleven = Args();
  eleven.pop_back();
  EXPECT_EQ(Check(eleven), kCheckFound);
  EXPECT_TRUE(HasLine("command line: refused: Argument Error"));
  EXPECT_TRUE(HasLine("command line: a run reads it as: T 7 0 **** "));
  EXPECT_TRUE(
      HasLine("command line: 11 arguments after --check; a run takes "
              "twelve"));
  EXPECT_TRUE(HasLine("command line: argument 12 (IF4) is empty"));
  EXPECT_TRUE(
      HasLine("a run ends here: no link is asked, nothing is "
              "reported"));

  std::vector<std::string> bad_number = Args();
  bad_number[2] = "99999";
  EXPECT_EQ(Check(bad_number), kCheckFound);
  EXPECT_TRUE(HasLine("command line: refused: Overflow"));
  EXPECT_TRUE(
      HasLine("command line: argument 3 (PREVIOUS), 99999, is beyond "
              "16 bits"));

  std::vector<std::string> ipv6 = Args();
  ipv6[6] = "::1:161";
  EXPECT_EQ(Check(ipv6), kCheckFound);
  EXPECT_TRUE(
      HasLine("command line: refused: Type mismatch: the agent "
              "\"::1:161\" holds more than one \":\""));
  EXPECT_TRUE(net.sent().empty());
  ExpectNoTrace({"pub"});
}

// Where a run would end at a link, the check says so, and why, and asks no
// further link.
TEST_F(CheckTest, SaysWhereARunWouldEnd) {
  std::vector<std::string> args = Args();
  args[6] = "127.0.0.1";
  EXPECT_EQ(Check(args), kCheckFound);
  EXPECT_TRUE(HasLine("link 1: up"));
  EXPECT_TRUE(
      HasLine("link 2: not up: a run ends at this link: (SnmpSend) the "
              "agent \"127.0.0.1\" has no port"));
  EXPECT_TRUE(
      HasLine("a run ends here: the links after it are not asked, "
              "nothing is reported"));
  EXPECT_FALSE(HasLine("link 3"));
  EXPECT_EQ(Gets().size(), 1u);
  ExpectNoTrace({"pub"});
}

// A community that names a refused user: no GET at all, and the check
// says why; the user's name shows masked, as the community would.
TEST_F(CheckTest, ARefusedUserIsNeverAsked) {
  host.files[kIni] = "SnmpV3User.pub=SHA quince\r\n";
  EXPECT_EQ(Check(Args()), kCheckFound);
  EXPECT_TRUE(HasLine("SNMPv3 user ****: refused"));
  EXPECT_TRUE(
      HasLine("read community: the name of an SNMPv3 user that "
              "Orvane.ini refused"));
  EXPECT_TRUE(
      HasLine("link 1: not up: the read community names an SNMPv3 "
              "user whose Orvane.ini line was refused"));
  EXPECT_TRUE(HasLine("test status: 4 (down), 0 of 4 links up"));
  EXPECT_TRUE(net.sent().empty());
  ExpectNoTrace({"pub"});
}

// A community that differs from a user's name only in letter case is
// never sent either.
TEST_F(CheckTest, AUserInAnotherCaseIsNeverAsked) {
  host.files[kIni] = "SnmpV3User.PUB=SHA kumquatmarzipan\r\n";
  EXPECT_EQ(Check(Args()), kCheckFound);
  EXPECT_TRUE(
      HasLine("read community: the name of an SNMPv3 user of "
              "Orvane.ini in another letter case"));
  EXPECT_TRUE(
      HasLine("link 1: not up: the read community differs from an "
              "SNMPv3 user's name of Orvane.ini only in letter case"));
  EXPECT_TRUE(net.sent().empty());
  ExpectNoTrace({"pub"});
}

// What the network did to the sends: a name looked up or not in time, a
// route missing, an answer from another address.
TEST_F(CheckTest, SaysWhatTheNetworkDid) {
  std::vector<std::string> args = Args();
  args[4] = "core:1601";
  args[6] = "slow:1602";
  args[8] = "127.0.0.9:1603";
  args[10] = "127.0.0.1:1604";
  net.AddName("core", MakeEndpoint("127.0.0.1", 0));
  net.FailNameForNow("slow");
  net.Unreachable(0x7f000009);
  const FakeSocket::Responder agents_responder = net.responder();
  net.SetResponder([&](FakeSocket& socket, const FakeSocket::Sent& sent) {
    if (sent.to.port != 1604) return agents_responder(socket, sent);
    SnmpMessage answer = ResponseTo(*DecodeRequest(sent.bytes));
    answer.vars[0] = {answer.vars[0].oid, kTagInteger, "1"};
    socket.PushMessage(MakeEndpoint("127.0.0.2", 1604), answer);
  });
  EXPECT_EQ(Check(args), kCheckFound);
  EXPECT_TRUE(HasLine("names: looked up as the run starts: core, slow"));
  EXPECT_TRUE(HasLine("link 1: the name core is 127.0.0.1"));
  EXPECT_TRUE(HasLine("link 1: up"));
  EXPECT_TRUE(HasLine("link 2: the name slow had no address in time"));
  EXPECT_TRUE(
      HasLine("link 2: not up: the name had no address by the time "
              "each attempt could wait for it"));
  EXPECT_TRUE(HasLine("link 3: 2 of 2 datagrams could not leave"));
  EXPECT_TRUE(HasLine("link 3: not up: no GET could leave"));
  EXPECT_TRUE(
      HasLine("link 4: 2 datagrams from 127.0.0.2:1604 did not count "
              "as an answer"));
  EXPECT_TRUE(
      HasLine("link 4: not up: no answer from the address asked, but "
              "datagrams came from another"));
  ExpectNoTrace({"pub"});

  // A lookup that cannot run at all costs the link at once.
  args = Args();
  args[4] = "busy:1601";
  net.FailNameCannotRun("busy", "no thread could be made for it");
  EXPECT_EQ(Check(args), kCheckFound);
  EXPECT_TRUE(
      HasLine("link 1: the name busy could not be looked up: no "
              "thread could be made for it"));
  EXPECT_TRUE(HasLine("link 1: GET 1: no answer"));
  EXPECT_FALSE(HasLine("link 1: GET 2"));
  EXPECT_TRUE(
      HasLine("link 1: not up: the name's lookup could not run (no "
              "thread could be made for it), so no GET left"));
  EXPECT_TRUE(HasLine("link 2: up"));
}

}  // namespace
