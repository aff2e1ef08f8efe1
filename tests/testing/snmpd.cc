// SPDX-License-Identifier: Apache-2.0
#include "testing/snmpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "codec/message.h"
#include "testing/child_process.h"
#include "testing/fake_host.h"
#include "transport/udp_socket.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7F000001;

std::string FindSnmpd() {
  std::vector<std::string> dirs = {"/usr/sbin", "/usr/local/sbin"};
  if (const char* path = std::getenv("PATH")) {
    std::istringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    const std::string candidate = dir + "/snmpd";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("snmpd not found: install the Debian package snmpd");
}

// Both handler scripts record each SET as a line "OID<TAB>TYPE<TAB>VALUE"
// in @SETS@ and answer a GET in their subtree with an empty string: snmpd asks
// for a variable before it sets it. @REPLY@ is the answer to a SET.

// pass: started per variable as "-g OID", or "-s OID TYPE VALUE" for a SET.
constexpr char kPassScript[] = R"(#!/bin/bash
case "$1" in
  -g) printf '%s\nstring\n\n' "$2" ;;
  -s) printf '%s\t%s\t%s\n' "$2" "$3" "${*:4}" >> '@SETS@'
      printf '%s' '@REPLY@' ;;
esac
exit 0
)";

// pass_persist: reads "PING"; "get" and an OID; or "set", an OID and
// "TYPE VALUE" (a string value in double quotes) and then an empty line.
constexpr char kPassPersistScript[] = R"(#!/bin/bash
while IFS= read -r command; do
  case "$command" in
    PING) echo PONG ;;
    get) IFS= read -r oid; printf '%s\nstring\n\n' "$oid" ;;
    getnext) IFS= read -r oid; echo NONE ;;
    set)
      IFS= read -r oid; IFS= read -r typed
      type=${typed%% *}; value=${typed#"$type"}; value=${value# }
      if [ "$type" = string ]; then value=${value#\"}; value=${value%\"}; fi
      printf '%s\t%s\t%s\n' "$oid" "$type" "$value" >> '@SETS@'
      echo '@REPLY@' ;;
    '') ;;
    *) echo NONE ;;
  esac
done
)";

std::string Fill(std::string text, const std::string& placeholder,
                 const std::string& value) {
  for (size_t at; (at = text.find(placeholder)) != std::string::npos;) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

std::vector<Snmpd::Set> ParseSets(const std::string& text) {
  std::vector<Snmpd::Set> sets;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Snmpd::Set set;
    std::istringstream fields(line);
    std::getline(fields, set.oid, '\t');
    std::getline(fields, set.type, '\t');
    std::getline(fields, set.value);
    if (!set.oid.empty() && set.oid[0] == '.') set.oid.erase(0, 1);
    sets.push_back(set);
  }
  return sets;
}

// createUser and rouser lines for the users, and the engine ID.
std::string V3Config(const Snmpd::Options& options) {
  std::string config;
  for (const Snmpd::User& user : options.users) {
    config += "createUser " + user.name;
    if (!user.auth.empty()) {
      config += " " + user.auth + " \"" + user.auth_pass + "\"";
    }
    if (!user.priv.empty()) {
      config += " " + user.priv + " \"" + user.priv_pass + "\"";
    }
    const std::string level = user.Level();
    config += "\nrouser -s usm " + user.name + " " +
              (level == "authPriv"     ? "priv"
               : level == "authNoPriv" ? "auth"
                                       : "noauth") +
              "\n";
  }
  if (!options.engine_id.empty()) {
    config += "exactEngineID 0x" + options.engine_id + "\n";
  }
  return config;
}

// `extra` followed by this process's environment, for a child's.
std::vector<std::string> WithEnviron(std::vector<std::string> extra) {
  for (char** e = environ; *e != nullptr; ++e) extra.emplace_back(*e);
  return extra;
}

// The argv- or envp-style array of `texts`, which must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Runs `args` (args[0] a path) with stdout and stderr into one pipe, and
// returns what it wrote.
std::string RunAndCapture(std::vector<std::string> args,
                          const std::vector<std::string>& extra_env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> env = WithEnviron(extra_env);
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0].c_str(), &actions, nullptr,
                                argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (error != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

}  // namespace

std::string Snmpd::User::Level() const {
  if (auth.empty()) return "noAuthNoPriv";
  return priv.empty() ? "authNoPriv" : "authPriv";
}

std::vector<Snmpd::User> EveryNetSnmpUser() {
  std::vector<Snmpd::User> users;
  for (const char* auth :
       {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}) {
    for (const char* priv : {"", "DES", "AES", "AES-192", "AES-256"}) {
      std::string name =
          std::string("u_") + auth + "_" + (*priv ? priv : "none");
      std::erase(name, '-');
      users.push_back({name, auth, "auth pass " + name, priv,
                       *priv ? "priv pass " + name : ""});
    }
  }
  users.push_back({"plain", "", "", "", ""});
  return users;
}

std::string SnmpgetV3(const Snmpd::User& user, const std::string& target,
                      const std::string& oid) {
  std::vector<std::string> args = {
      "/usr/bin/snmpget", "-v3", "-r0",       "-t2", "-On", "-u",
      user.name,          "-l",  user.Level()};
  if (!user.auth.empty()) {
    args.insert(args.end(), {"-a", user.auth, "-A", user.auth_pass});
  }
  if (!user.priv.empty()) {
    args.insert(args.end(), {"-x", user.priv, "-X", user.priv_pass});
  }
  args.insert(args.end(), {target, oid});
  // Its own folder: snmpget keeps what it learns of engines there.
  ScopedTempDir persist;
  // Made beforehand, so that snmpget does not tell it made it.
  std::filesystem::create_directory(persist.Path("cert_indexes"));
  std::string text = RunAndCapture(
      args, {"SNMP_PERSISTENT_DIR=" + persist.path(), "MIBS=", "MIBDIRS="});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text[0] == '.') text.erase(0, 1);
  return text;
}

namespace {

// The ports the kernel hands out for port 0 (and so to every probe and
// snmpget), from /proc/sys/net/ipv4/ip_local_port_range; Linux's default
// when that cannot be read.
std::pair<int, int> EphemeralPorts() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (range >> low >> high && 0 < low && low <= high && high <= 65535) {
    return {low, high};
  }
  return {32768, 60999};
}

// True when a UDP socket could be bound to 127.0.0.1:`port` (0: any port,
// which `*bound` then gives).
bool Bindable(uint16_t port, uint16_t* bound) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  const bool ok =
      fd >= 0 &&
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) close(fd);
  *bound = ntohs(address.sin_port);
  return ok;
}

}  // namespace

uint16_t FreeUdpPort() {
  // Drawn outside the ephemeral range: a port the kernel gave out for port 0
  // is closed again here, and the kernel may hand it to the next probe or
  // snmpget that sends, before the agent that is to listen there starts.
  // Below 10000 sit the ports services register.
  constexpr int kLowest = 10000;
  const auto [low, high] = EphemeralPorts();
  // [kLowest, low - 1] and [first_above, 65535].
  const int below = std::max(0, low - kLowest);
  const int first_above = std::max(high + 1, kLowest);
  const int above = std::max(0, 65536 - first_above);
  uint16_t port = 0;
  if (below + above > 0) {
    thread_local std::mt19937 random(std::random_device{}() ^
                                     static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> pick(0, below + above - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int n = pick(random);
      const auto candidate = static_cast<uint16_t>(
          n < below ? kLowest + n : first_above + (n - below));
      if (Bindable(candidate, &port)) return port;
    }
  }
  // No port outside the range, or all those tried taken: any free one.
  if (!Bindable(0, &port)) {
    throw std::runtime_error("cannot find a free UDP port");
  }
  return port;
}

Snmpd::Snmpd(Options options) : options_(std::move(options)) {
  WriteFiles();
  // Another process may take the port between FreeUdpPort and snmpd's
  // bind; snmpd then ends, saying so in its log, and starts again on
  // another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeUdpPort();
    Launch();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    bool port_taken = false;
    while (!port_taken && Clock::now() < deadline) {
      if (Answers()) return;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        port_taken =
            Log().find("Error opening specified endpoint") != std::string::npos;
        if (!port_taken) throw std::runtime_error("snmpd exited:\n" + Log());
      }
    }
    if (!port_taken) {
      Stop();
      throw std::runtime_error("snmpd does not answer:\n" + Log());
    }
  }
  throw std::runtime_error("snmpd did not start:\n" + Log());
}

Snmpd::~Snmpd() { Stop(); }

std::string Snmpd::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string Snmpd::address6() const {
  return "[" + options_.ipv6_address + "]:" + std::to_string(port_);
}

std::vector<Snmpd::Set> Snmpd::Sets() const {
  return ParseSets(dir_.ReadFile("sets.txt"));
}

std::vector<Snmpd::Set> Snmpd::WaitForSets(size_t count,
                                           milliseconds timeout) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::vector<Set> sets = Sets();
  while (sets.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
    sets = Sets();
  }
  return sets;
}

std::string Snmpd::Log() const {
  return dir_.ReadFile("snmpd.out") + dir_.ReadFile("snmpd.log");
}

void Snmpd::WriteFiles() const {
  const bool persist = options_.handler == Handler::kPassPersist;
  const std::string sets = dir_.Path("sets.txt");
  const std::string reply =
      persist && options_.set_error.empty() ? "DONE" : options_.set_error;
  dir_.WriteFile(
      "handler.sh",
      Fill(Fill(persist ? kPassPersistScript : kPassScript, "@SETS@", sets),
           "@REPLY@", reply),
      /*executable=*/true);
  dir_.WriteFile("snmpd.conf",
                 "rocommunity " + options_.read_community + " 127.0.0.1\n" +
                     "rwcommunity " + options_.write_community +
                     " 127.0.0.1\n" + "rocommunity6 " +
                     options_.read_community + " " + options_.ipv6_address +
                     "\nrwcommunity6 " + options_.write_community + " " +
                     options_.ipv6_address + "\n" +
                     (persist ? "pass_persist ." : "pass .") + kSubtree + " " +
                     dir_.Path("handler.sh") + "\n" + V3Config(options_) +
                     options_.extra_config + "\n");
}

void Snmpd::Launch() {
  const std::string program = FindSnmpd();
  // Each start's log alone: the last one says why snmpd ended.
  std::filesystem::remove(dir_.Path("snmpd.out"));
  std::filesystem::remove(dir_.Path("snmpd.log"));
  std::vector<std::string> args = {
      "snmpd", "-f", "-C", "-c",  dir_.Path("snmpd.conf"), "-I",
      "-smux", "-m", "",   "-Lf", dir_.Path("snmpd.log"),  Transports()};
  std::vector<std::string> env =
      WithEnviron({"SNMP_PERSISTENT_DIR=" + dir_.Path("persist")});
  std::vector<char*> argv = Pointers(args), envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, dir_.Path("snmpd.out").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
}

std::string Snmpd::Transports() const {
  const std::string v4 = "udp:127.0.0.1:" + std::to_string(port_);
  const std::string v6 = "udp6:" + address6();
  switch (options_.listen) {
    case Listen::kIpv4:
      return v4;
    case Listen::kIpv6:
      return v6;
    case Listen::kBoth:
      return v4 + "," + v6;
  }
  return v4;
}

bool Snmpd::Answers() const {
  try {
    FakeHost clock;  // an address: no lookup waits on it
    std::unique_ptr<DatagramSocket> socket = MakeUdpSocket(clock);
    socket->Open("127.0.0.1");
    SnmpMessage get;
    get.community = options_.read_community;
    get.request_id = 1;
    get.vars = {{"1.3.6.1.2.1.1.3.0", kTagNull, ""}};
    Endpoint to =
        socket
            ->Resolve(options_.listen == Listen::kIpv6 ? options_.ipv6_address
                                                       : "127.0.0.1",
                      clock.SteadyMs() + 1000)
            .address.value();
    to.port = port_;
    socket->Send(to, EncodeMessage(get).value());
    const Clock::time_point deadline = Clock::now() + milliseconds(200);
    while (Clock::now() < deadline) {
      bool answered = false;
      socket->TakePending(4,
                          [&](const Endpoint&, std::string_view bytes) {
                            answered =
                                answered || DecodeResponse(bytes).has_value();
                          },
                          {});
      if (answered) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
  } catch (const Failure&) {
  }
  return false;
}

void Snmpd::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  AwaitOrKill(pid_);
  pid_ = -1;
}
