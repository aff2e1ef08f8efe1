// SPDX-License-Identifier: Apache-2.0
// ini_read_cost [ROUNDS]: what reading a 1 MiB Orvane.ini of SNMPv3 users
// costs: ApplyIni over the file, then the users the read community does not
// name dropped (UserRegistry::KeepOnly), as Readini does. Four files of
// just under kMaxConfigBytes: distinct users without keys (about 50,000),
// with passphrases, with -m keys, and one user defined again on every
// line. Prints the
// median CPU time per file over ROUNDS rounds (default 11), and exits 1 when
// a median is above kBoundMs: reading stays linear in the file's size.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inputs/ini_config.h"
#include "inputs/readini.h"

namespace {

// Generous for a shared machine: a quadratic reading took seconds.
constexpr double kBoundMs = 100;

// The process's CPU time: what the reading costs, whatever else the machine
// runs meanwhile.
double NowMs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Lines made by `line(i)` up to just under kMaxConfigBytes.
template <typename Line>
std::string File(Line line) {
  std::string content;
  for (int i = 0;; ++i) {
    const std::string next = line(i);
    if (content.size() + next.size() > kMaxConfigBytes) return content;
    content += next;
  }
}

std::string Number(int i) {
  char text[16];
  snprintf(text, sizeof text, "%06d", i);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
  const std::string key = "0x" + std::string(64, 'a');
  const struct {
    const char* what;
    std::string content;
  } files[] = {
      {"distinct users, no keys",
       File([](int i) { return "SnmpV3User.u" + Number(i) + "=\r\n"; })},
      {"distinct users, passphrases", File([](int i) {
         return "SnmpV3User.u" + Number(i) + "=SHA-256 \"auth pass " +
                Number(i) + "\" AES-256 privpass" + Number(i) + "\r\n";
       })},
      {"distinct users, -m keys", File([&](int i) {
         return "SnmpV3User.k" + Number(i) + "=SHA-256 -m " + key + " AES -m " +
                key + "\r\n";
       })},
      {"one user, every line", File([](int i) {
         return "SnmpV3User.same=SHA \"auth pass " + Number(i) +
                "\" DES privpass" + Number(i) + "\r\n";
       })},
  };
  bool within = true;
  for (const auto& file : files) {
    std::vector<double> ms;
    size_t users = 0;
    for (int round = 0; round < rounds; ++round) {
      const double start = NowMs();
      ManagerSettings settings;
      const IniFaults faults = ApplyIni(file.content, settings);
      users = settings.v3Users.size();
      settings.v3Users.KeepOnly("u000001");
      ms.push_back(NowMs() - start);
      if (!faults.listed.empty()) {
        fprintf(stderr, "%s: %s\n", file.what, faults.listed[0].c_str());
        return 1;
      }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    printf("ini read, %s: %zu bytes, %zu users, %.2f ms CPU (median of %d)\n",
           file.what, file.content.size(), users, median, rounds);
    within = within && median <= kBoundMs;
  }
  if (!within) {
    printf("ini read: a median is above %.0f ms\n", kBoundMs);
    return 1;
  }
  return 0;
}
