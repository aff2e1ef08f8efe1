// SPDX-License-Identifier: Apache-2.0
// Snmpd: a real net-snmp agent (Debian package snmpd) on 127.0.0.1, on ::1
// or on both, for interoperability tests, end-to-end tests and benchmarks.
//
// The constructor writes a configuration into a fresh temporary directory,
// picks a free UDP port on 127.0.0.1, starts
//   snmpd -f -C -c <dir>/snmpd.conf -I -smux -m "" -Lf <dir>/snmpd.log
//         udp:127.0.0.1:<port>
// (foreground, no system or persistent configuration, no SMUX listener, no
// MIB files loaded) and waits until it answers a GET. The destructor stops it
// by its process id (SIGTERM, then SIGKILL after 5 s) and removes the
// directory.
//
// The agent serves the usual system and interface tables (ifOperStatus.1 is
// the loopback interface, up) to both communities; the write community may
// also SET. The subtree 1.3.6.1.4.1.2156.1.19.1.2 (where the status report
// goes) is handed to a handler script that records every SET it receives and
// answers a GET of any variable in it with an empty string:
//
//   Snmpd agent;                              // "public" / "private", pass
//   ... send a SET to 127.0.0.1:agent.port() with community "private" ...
//   std::vector<Snmpd::Set> sets = agent.WaitForSets(3, 5s);
//   EXPECT_EQ(sets[1].oid, "1.3.6.1.4.1.2156.1.19.1.2.7.0");
//   EXPECT_EQ(sets[1].type, "integer");
//
// With Handler::kPass snmpd starts the script twice per variable (several
// tens of milliseconds per SET) and passes the value through a shell, so keep
// quotes and "$" out of string values; with Handler::kPassPersist one bash
// process stays up and answers at once, for benchmarks.
//
// SNMPv3: each user of Options::users becomes a createUser line and a
// rouser line at the level its protocols set, and Options::engine_id fixes
// the agent's engine ID:
//
//   Snmpd::Options options;
//   options.users = {{"alice", "SHA-256", "alicepass", "AES-256", "privpass"},
//                    {"carol", "", "", "", ""}};
//   options.engine_id = "80001f8804aabbccdd";
//   Snmpd agent(options);
//   SnmpgetV3(options.users[0], agent.address(), "1.3.6.1.2.1.2.2.1.8.1")
//       -> "1.3.6.1.2.1.2.2.1.8.1 = INTEGER: 1"
//
// Every pair of AUTH (MD5, SHA, SHA-224, SHA-256, SHA-384, SHA-512) and PRIV
// (none, DES, AES, AES-192, AES-256) of net-snmp's tools is taken.
//
// Works as root and as another user: snmpd keeps the user it was started as.
// Needs bash. Starting failures throw std::runtime_error, with the agent's log.
#ifndef ZORVEL_TESTING_SNMPD_H_
#define ZORVEL_TESTING_SNMPD_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

class Snmpd {
 public:
  enum class Handler { kPass, kPassPersist };
  // Where it listens: udp:127.0.0.1:<port>, udp6:[<ipv6_address>]:<port>,
  // or both.
  enum class Listen { kIpv4, kIpv6, kBoth };

  // An SNMPv3 user as net-snmp's createUser and snmpget -a/-A/-x/-X take it:
  // no `auth` for noAuthNoPriv, no `priv` for authNoPriv. Passphrases of at
  // least 8 characters, without double quotes.
  struct User {
    std::string name;
    std::string auth;  // "MD5", "SHA", "SHA-224", ... or empty
    std::string auth_pass;
    std::string priv;  // "DES", "AES", "AES-192", "AES-256" or empty
    std::string priv_pass;
    // "noAuthNoPriv", "authNoPriv" or "authPriv", as snmpget's -l takes it.
    std::string Level() const;
  };

  struct Options {
    std::string read_community = "public";
    std::string write_community = "private";
    Handler handler = Handler::kPass;
    // What the script answers to each SET: empty to accept it, or one of
    // snmpd's error words ("not-writable", "wrong-type"), which makes the
    // agent answer with a non-zero error-status.
    std::string set_error;
    // More snmpd.conf lines, appended as they are.
    std::string extra_config;
    Listen listen = Listen::kIpv4;
    // The IPv6 address it listens on and takes requests from.
    std::string ipv6_address = "::1";
    // SNMPv3 users (see User).
    std::vector<User> users;
    // The engine ID in hex, 5 to 32 bytes, e.g. "80001f8804aabbccdd"; empty
    // for the one snmpd makes up.
    std::string engine_id;
  };

  // One SET variable received by the handler script.
  struct Set {
    std::string oid;    // dotted decimal, no leading dot
    std::string type;   // snmpd's word: "integer", "string", ...
    std::string value;  // as snmpd passed it, e.g. "-7" or "T 1"
    friend bool operator==(const Set&, const Set&) = default;
    friend void PrintTo(const Set& set, std::ostream* out) {
      *out << set.oid << " " << set.type << " \"" << set.value << "\"";
    }
  };

  // The handled subtree, without a leading dot.
  static constexpr const char* kSubtree = "1.3.6.1.4.1.2156.1.19.1.2";

  // Starts the agent and waits until it answers (at most 10 s). Throws
  // std::runtime_error when snmpd is missing, exits or stays silent.
  Snmpd() : Snmpd(Options{}) {}
  explicit Snmpd(Options options);
  ~Snmpd();
  Snmpd(const Snmpd&) = delete;
  Snmpd& operator=(const Snmpd&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>" and "[<ipv6_address>]:<port>", as link arguments of
  // the probe.
  std::string address() const;
  std::string address6() const;
  const Options& options() const { return options_; }
  // The temporary directory that holds the configuration, the log and the
  // record of SETs; it is removed with the agent.
  const std::string& dir() const { return dir_.path(); }

  // The SETs recorded so far, in the order received.
  std::vector<Set> Sets() const;
  // WaitForSets waits until at least `count` SETs are recorded or `timeout`
  // has passed, and returns what is recorded then.
  std::vector<Set> WaitForSets(size_t count,
                               std::chrono::milliseconds timeout) const;
  // The agent's own log.
  std::string Log() const;

 private:
  void WriteFiles() const;
  // Starts snmpd on port_, with a fresh log.
  void Launch();
  // The transports snmpd listens on, as its command line takes them.
  std::string Transports() const;
  // True once the agent answers a GET of sysUpTime.0.
  bool Answers() const;
  void Stop();

  Options options_;
  ScopedTempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// EveryNetSnmpUser is one user for each AUTH x PRIV of net-snmp's tools,
// named for it ("u_SHA256_AES192"), and a user with neither ("plain").
// Passphrases hold spaces, so Orvane.ini lines must quote them.
std::vector<Snmpd::User> EveryNetSnmpUser();

// SnmpgetV3 runs `snmpget -v3 -r0 -t2 -On` as `user` (at its level) on
// `target` (an address as Snmpd::address() gives, or "udp6:[::1]:PORT") for
// `oid`, with a persistent folder of its own, and returns what it printed
// (stdout and stderr) without the leading dot and the final newline. Throws
// std::runtime_error when snmpget cannot be started.
std::string SnmpgetV3(const Snmpd::User& user, const std::string& target,
                      const std::string& oid);

// FreeUdpPort is a UDP port on 127.0.0.1 that was free a moment ago: where
// nobody listens, a send draws ICMP port unreachable. It lies outside the
// ephemeral range (ip_local_port_range), from which the kernel gives ports
// to every socket sent from unbound, so no probe or snmpget takes it by
// chance. Throws std::runtime_error when no port can be bound.
uint16_t FreeUdpPort();

#endif  // ZORVEL_TESTING_SNMPD_H_
