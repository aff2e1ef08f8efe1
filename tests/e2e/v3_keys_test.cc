// SPDX-License-Identifier: Apache-2.0
// SNMPv3 users given by keys instead of passphrases, users whose lines are
// refused, and what the probe keeps of the users it does not use, with the
// real probe against real agents.
//
// Keys are made as the documentation tells an operator to make them: with
// the two python3 commands below, whose output the RFC 3414 A.3 known
// answers check; snmpget -3m / -3M with the same keys is the reference.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/log_check.h"
#include "e2e/probe_fixture.h"
#include "testing/child_process.h"
#include "testing/snmpd.h"
#include "testing/temp_dir.h"
#include "testing/test_agent.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The documentation's commands, word for word: Ku of the passphrase typed
// (RFC 3414 A.2.1), with hashlib's name of the hash as argument; and a key
// localised to an engine, cut or extended to a length (Kul for its hash's
// length, a privacy key for its cipher's).
constexpr char kKuCommand[] =
    R"(python3 -c 'import hashlib as H,getpass,sys;h=sys.argv[1];p=getpass.getpass().encode();print("0x"+H.new(h,(p*(2**20//len(p)+1))[:2**20]).hexdigest())')";
constexpr char kKulCommand[] =
    R"(python3 -c 'import hashlib as H,getpass,sys;h,e,n=sys.argv[1],bytes.fromhex(sys.argv[2]),int(sys.argv[3]);p=getpass.getpass().encode();k=H.new(h,(p*(2**20//len(p)+1))[:2**20]).digest();k=H.new(h,k+e+k).digest();print("0x"+(k+H.new(h,k).digest())[:n].hex())')";

// Runs a shell command and returns its stdout less the final newline.
std::string Shell(const std::string& command) {
  std::string out = CommandOutput(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The passphrase goes in as an operator types it: getpass reads it from
// stdin once there is no terminal (setsid).
std::string TypedInto(const std::string& passphrase, const std::string& cmd) {
  return "printf '%s\\n' '" + passphrase + "' | setsid -w " + cmd +
         " 2>/dev/null";
}

// hashlib's name of a net-snmp AUTH protocol.
std::string Hashlib(const std::string& auth) {
  const std::map<std::string, std::string> names = {
      {"MD5", "md5"},        {"SHA", "sha1"},       {"SHA-224", "sha224"},
      {"SHA-256", "sha256"}, {"SHA-384", "sha384"}, {"SHA-512", "sha512"}};
  return names.at(auth);
}
size_t HashBytes(const std::string& auth) {
  const std::map<std::string, size_t> sizes = {
      {"MD5", 16},     {"SHA", 20},     {"SHA-224", 28},
      {"SHA-256", 32}, {"SHA-384", 48}, {"SHA-512", 64}};
  return sizes.at(auth);
}

std::string Ku(const std::string& auth, const std::string& passphrase) {
  return Shell(
      TypedInto(passphrase, std::string(kKuCommand) + " " + Hashlib(auth)));
}
std::string Kul(const std::string& auth, const std::string& passphrase,
                const std::string& engine, size_t length) {
  return Shell(TypedInto(passphrase, std::string(kKulCommand) + " " +
                                         Hashlib(auth) + " " + engine + " " +
                                         std::to_string(length)));
}

TEST(V3Keys, DocumentedCommandsGiveRfc3414KnownAnswers) {
  // RFC 3414 A.3.1 and A.3.2: "maplesyrup", engine 00...02.
  const std::string kEngine = "000000000000000000000002";
  EXPECT_EQ(Ku("MD5", "maplesyrup"), "0x9faf3283884e92834ebc9847d8edd963");
  EXPECT_EQ(Ku("SHA", "maplesyrup"),
            "0x9fb5cc0381497b3793528939ff788d5d79145211");
  EXPECT_EQ(Kul("MD5", "maplesyrup", kEngine, 16),
            "0x526f5eed9fcce26f8964c2930787d82b");
  EXPECT_EQ(Kul("SHA", "maplesyrup", kEngine, 20),
            "0x6695febc9288e36282235fc7151f128497b38f3f");
}

// How one key of a user goes into Orvane.ini.
enum class Form { kPassphrase, kMaster, kLocalized };

struct KeyedUser {
  Snmpd::User user;
  Form auth_form;
  Form priv_form;
  size_t priv_local_bytes = 0;  // for -l: the length written
};

// The Orvane.ini value's key words and snmpget's options for one key.
struct KeyWords {
  std::string ini;
  std::vector<std::string> snmpget;
};

KeyWords Key(const std::string& auth, const std::string& passphrase, Form form,
             const std::string& engine, size_t local_bytes, bool priv) {
  switch (form) {
    case Form::kPassphrase:
      return {"\"" + passphrase + "\"", {priv ? "-X" : "-A", passphrase}};
    case Form::kMaster: {
      const std::string ku = Ku(auth, passphrase);
      return {"-m " + ku, {priv ? "-3M" : "-3m", ku}};
    }
    case Form::kLocalized: {
      // snmpget is given the master key of the same passphrase, which it
      // localizes to the same key: its own -3k / -3K abort with a double
      // free in net-snmp 5.9.4 (Debian 13) before a request leaves. That the
      // localized key is right shows in the probe's runs, against snmpd's
      // key made from the passphrase.
      const std::string kul = Kul(auth, passphrase, engine, local_bytes);
      return {"-l " + kul, {priv ? "-3M" : "-3m", Ku(auth, passphrase)}};
    }
  }
  return {};
}

std::string SnmpgetWith(const KeyedUser& k, const KeyWords& auth,
                        const KeyWords& priv, const std::string& target) {
  ScopedTempDir persist;
  // Made beforehand, so that snmpget does not tell it made it.
  mkdir(persist.Path("cert_indexes").c_str(), 0700);
  std::string command = "SNMP_PERSISTENT_DIR=" + persist.path() +
                        " MIBS= MIBDIRS= snmpget -v3 -r0 -t2 -On -u " +
                        k.user.name + " -l " + k.user.Level() + " -a " +
                        k.user.auth;
  for (const std::string& word : auth.snmpget) command += " '" + word + "'";
  if (!k.user.priv.empty()) {
    command += " -x " + k.user.priv;
    for (const std::string& word : priv.snmpget) command += " '" + word + "'";
  }
  std::string out =
      Shell(command + " " + target + " 1.3.6.1.2.1.2.2.1.8.1 2>&1");
  if (!out.empty() && out[0] == '.') out.erase(0, 1);
  return out;
}

// Users whose keys are given -m or -l, each form on its own, read all four
// links up against snmpd, as snmpget with the same keys does.
TEST_F(ProbeTest, V3KeyUsersReadEveryLinkUp) {
  const std::string kEngine = "80001f8804aabbcc21";
  const std::vector<KeyedUser> users = {
      {{"km_sha_aes256", "SHA", "km auth pass", "AES-256", "km priv pass"},
       Form::kMaster,
       Form::kMaster},
      {{"kl_sha256_aes", "SHA-256", "kl auth pass", "AES", "kl priv pass"},
       Form::kLocalized,
       Form::kLocalized,
       16},
      {{"kl_sha_aes256", "SHA", "kl2 auth pass", "AES-256", "kl2 priv pass"},
       Form::kMaster,
       Form::kLocalized,
       20},  // Kul, extended as snmpget does
      {{"kl_sha512_aes192", "SHA-512", "kl3 auth pass", "AES-192",
        "kl3 priv pass"},
       Form::kLocalized,
       Form::kLocalized,
       24},
      {{"mix_md5_des", "MD5", "mix auth pass", "DES", "mix priv pass"},
       Form::kPassphrase,
       Form::kLocalized,
       16},
      {{"km_sha384", "SHA-384", "km4 auth pass", "", ""},
       Form::kMaster,
       Form::kPassphrase},
  };
  Snmpd::Options options;
  for (const KeyedUser& k : users) options.users.push_back(k.user);
  options.engine_id = kEngine;
  Snmpd agent(options);
  TestAgent manager;
  ProbeTree& tree = NewTree();
  std::string config = ConfigFor(manager);
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < users.size(); ++i) {
    const KeyedUser& k = users[i];
    SCOPED_TRACE(k.user.name);
    const KeyWords auth = Key(k.user.auth, k.user.auth_pass, k.auth_form,
                              kEngine, HashBytes(k.user.auth), false);
    KeyWords priv;
    config += "SnmpV3User." + k.user.name + "=" + k.user.auth + " " + auth.ini;
    if (!k.user.priv.empty()) {
      priv = Key(k.user.auth, k.user.priv_pass, k.priv_form, kEngine,
                 k.priv_local_bytes, true);
      config += " " + k.user.priv + " " + priv.ini;
    }
    config += "\r\n";
    EXPECT_EQ(SnmpgetWith(k, auth, priv, agent.address()),
              "1.3.6.1.2.1.2.2.1.8.1 = INTEGER: 1");
    std::vector<std::string> args =
        ProbeArgs("keys", static_cast<int32_t>(i + 1), 0,
                  {{agent.address(), "1"},
                   {agent.address(), "1"},
                   {agent.address(), "1"},
                   {agent.address(), "1"}});
    args[3] = k.user.name;
    runs.push_back(args);
  }
  tree.WriteConfig(config);
  tree.WriteTrigger();
  for (const ProbeResult& result : RunProbes(tree, runs)) {
    ExpectQuietEnd(result);
  }
  ASSERT_TRUE(manager.WaitForRequests(users.size(), seconds(5)));
  for (size_t i = 0; i < users.size(); ++i) {
    SCOPED_TRACE(users[i].user.name);
    const std::string log =
        tree.ReadLog(static_cast<int32_t>(i + 1)).value_or("");
    const std::vector<std::string> lines = SplitLog(log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return LineMatches(line, VerdictLine(4));
                            }),
              1)
        << log;
  }
  EXPECT_EQ(tree.ReadUnnumberedLog().value_or(""), "");  // none refused
}

// Every 4-byte piece of each of `secrets`.
std::vector<std::string> Pieces(const std::vector<std::string>& secrets) {
  std::vector<std::string> pieces;
  for (const std::string& secret : secrets) {
    for (size_t at = 0; at + 4 <= secret.size(); ++at) {
      pieces.push_back(secret.substr(at, 4));
    }
  }
  return pieces;
}

// A read community that names a user whose line was refused, before the
// product's own keys: nothing at all reaches the link's agents (no SNMPv1
// or SNMPv2c GET with the name as community), the report goes where the
// later lines say, the links are not up, and neither log nor stderr shows a
// piece of the line's secrets.
TEST_F(ProbeTest, V3RefusedUserIsNeverSentAsACommunity) {
  const std::vector<std::string> kLines = {
      "SnmpV3User.mon=SHA-256 s3cr",                     // passphrase too short
      "SnmpV3User.mon SHA-256 Zk9=Wq4xMv AES Pz7Lr2Nb",  // "=" forgotten
      "SnmpV3User.mon=SHA -m 0xfedcbafedcbafedcba",      // key too short
  };
  const std::vector<std::string> pieces =
      Pieces({"s3cr", "Zk9=Wq4xMv", "Pz7Lr2Nb", "fedcbafedcbafedcba"});
  TestAgent link_agent;
  TestAgent manager;
  for (size_t i = 0; i < kLines.size(); ++i) {
    SCOPED_TRACE(kLines[i]);
    ProbeTree& tree = NewTree();
    tree.WriteConfig("[Probe]\r\nSnmpGetVersion=2c\r\n" + kLines[i] + "\r\n" +
                     ConfigFor(manager));
    tree.WriteTrigger();
    const int32_t testId = static_cast<int32_t>(i + 1);
    std::vector<std::string> args = ProbeArgs("refused", testId, 1,
                                              {{link_agent.address(), "1"},
                                               {link_agent.address(), "2"},
                                               {link_agent.address(), "3"},
                                               {link_agent.address(), "4"}});
    args[3] = "mon";
    const ProbeResult result = RunProbe(tree, args);
    ExpectQuietEnd(result);
    ASSERT_TRUE(manager.WaitForRequests(i + 1, seconds(5)));
    ExpectStatusSet(manager.requests()[i], kSetCommunity, "refused", testId, 4);
    const std::string log = tree.ReadLog(testId).value_or("");
    const std::string shared = tree.ReadUnnumberedLog().value_or("");
    EXPECT_NE(
        log.find(" (SnmpSend) the read community names an SNMPv3 user "
                 "that Orvane.ini refused: no GET sent, links not up\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(shared.find(" (Readini) line 3: SNMPv3 user refused: "),
              std::string::npos)
        << shared;
    for (const std::string& piece : pieces) {
      EXPECT_EQ(log.find(piece), std::string::npos) << piece;
      EXPECT_EQ(shared.find(piece), std::string::npos) << piece;
      EXPECT_EQ(result.err.find(piece), std::string::npos) << piece;
    }
  }
  EXPECT_TRUE(link_agent.requests().empty());
  EXPECT_EQ(link_agent.undecodable(), 0);
}

// The readable memory of process `pid`, region by region, as root reads it.
std::string ProcessMemory(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem =
      open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  std::string memory;
  std::string line;
  while (mem >= 0 && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.empty() || perms[0] != 'r' ||
        line.find("[vvar") != std::string::npos ||
        line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    const uint64_t start = std::stoull(range.substr(0, range.find('-')), 0, 16);
    const uint64_t end = std::stoull(range.substr(range.find('-') + 1), 0, 16);
    std::string region(end - start, '\0');
    const ssize_t got =
        pread(mem, region.data(), region.size(), static_cast<off_t>(start));
    if (got > 0) memory.append(region.data(), static_cast<size_t>(got));
  }
  if (mem >= 0) close(mem);
  return memory;
}

// While a v3 run waits on a silent agent, its memory holds nothing of
// Orvane.ini's text nor of the users it does not use (their passphrases and
// keys, as text or as bytes); the user it asks as is there, so the search
// does see the heap.
TEST_F(ProbeTest, V3UnusedUsersLeaveNothingInMemory) {
  if (geteuid() != 0)
    GTEST_SKIP() << "reading another process's memory needs root";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's allocator keeps the heap in regions of terabytes,
  // reserved and mostly never touched: too large to read here.
  GTEST_SKIP() << "the heap of a sanitizer build cannot be read whole";
#endif
  const std::string kUnusedKey = "0x8c3f1e9a7b2d4c6e0f1a3b5c7d9e2f4a6b8c0d1e";
  const std::string kUnusedKeyBytes =
      "\x8c\x3f\x1e\x9a\x7b\x2d\x4c\x6e\x0f\x1a\x3b\x5c\x7d\x9e\x2f\x4a\x6b"
      "\x8c\x0d\x1e";
  const std::vector<std::string> kGone = {"Unused-Kx4Lq9w", "Unused-Rt8Vn2p",
                                          kUnusedKey.substr(2), kUnusedKeyBytes,
                                          "Marker-Zx81QwTn"};
  TestAgent silent;
  silent.SetReplies({});
  ProbeTree& tree = NewTree();
  tree.WriteConfig(
      "; Marker-Zx81QwTn\r\nSnmpV3User.other1=SHA Unused-Kx4Lq9w AES "
      "Unused-Rt8Vn2p\r\nSnmpV3User.usedUser=SHA Used-Pw5Hk3s\r\n"
      "SnmpV3User.other2=SHA -m " +
      kUnusedKey + "\r\n" + ConfigFor(0));
  const std::string pid_file = tree.out_dir() + "/pid";
  tree.set_launcher(
      {"/bin/sh", "-c", "echo $$ > " + pid_file + "; exec \"$0\" \"$@\""});
  std::vector<std::string> args = ProbeArgs("memory", 1, 0,
                                            {{silent.address(), "1"},
                                             {silent.address(), "2"},
                                             {silent.address(), "3"},
                                             {silent.address(), "4"}});
  args[3] = "usedUser";
  std::future<ProbeResult> run = std::async(
      std::launch::async, [&] { return RunProbe(tree, args, seconds(3)); });
  // The discovery request, which the agent cannot decode, says the run is
  // past Orvane.ini and waiting.
  for (int i = 0; i < 250 && silent.undecodable() == 0; ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  std::ifstream pid_in(pid_file);
  pid_t pid = 0;
  pid_in >> pid;
  const std::string memory = pid > 0 ? ProcessMemory(pid) : "";
  if (pid > 0) kill(pid, SIGKILL);
  run.get();
  ASSERT_GT(silent.undecodable(), 0);
  ASSERT_GT(pid, 0);
  ASSERT_GT(memory.size(), 100000u);
  EXPECT_NE(memory.find("usedUser"), std::string::npos);
  EXPECT_NE(memory.find("Used-Pw5Hk3s"), std::string::npos);
  for (const std::string& gone : kGone) {
    EXPECT_EQ(memory.find(gone), std::string::npos) << gone;
  }
}

}  // namespace
