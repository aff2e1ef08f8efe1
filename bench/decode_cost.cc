// SPDX-License-Identifier: Apache-2.0
// decode_cost [ROUNDS]: what one costly answer costs to decode, the full way
// (DecodeMessage) and the header-first way (DecodeHeader, then
// DecodeFirstVarBind). The answer is the worst a stranger can send in one
// datagram: 60 variables, each named by an OID of 100 arcs 4294967295 with
// every sub-identifier padded by 5 or 6 leading 80 groups (10 or 11 bytes an
// arc), about 62 KB. Prints the median time per decode over ROUNDS rounds
// (default 21) of 200 decodes each.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/ber.h"
#include "codec/message.h"

namespace {

std::string Tlv(uint8_t tag, const std::string& contents) {
  std::string element;
  AppendElement(&element, tag, contents);
  return element;
}

std::string CostlyAnswer() {
  std::string name = "\x2B";  // 1.3
  for (int arc = 0; arc < 98; ++arc) {
    name += std::string(arc < 45 ? 6 : 5, '\x80') + "\x8F\xFF\xFF\xFF\x7F";
  }
  std::string list;
  for (int var = 0; var < 60; ++var) {
    list += Tlv(kTagSequence, Tlv(kTagOid, name) + Tlv(kTagOctetString, ""));
  }
  std::string zero(1, '\0');
  return Tlv(kTagSequence,
             Tlv(kTagInteger, zero) + Tlv(kTagOctetString, "public") +
                 Tlv(kTagGetResponse,
                     Tlv(kTagInteger, "\x01") + Tlv(kTagInteger, zero) +
                         Tlv(kTagInteger, zero) + Tlv(kTagSequence, list)));
}

double ThreadCpuMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

template <typename F>
double MedianMicroseconds(int rounds, F decode) {
  constexpr int kPerRound = 200;
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const double start = ThreadCpuMicroseconds();
    for (int i = 0; i < kPerRound; ++i) decode();
    times.push_back((ThreadCpuMicroseconds() - start) / kPerRound);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::string bytes = CostlyAnswer();
  volatile size_t sink = 0;
  if (!DecodeMessage(bytes)) {
    std::fprintf(stderr, "the costly answer does not decode\n");
    return 1;
  }
  const double full = MedianMicroseconds(
      rounds, [&] { sink = sink + DecodeMessage(bytes)->vars.size(); });
  const double header = MedianMicroseconds(
      rounds, [&] { sink = sink + DecodeHeader(bytes)->community.size(); });
  const double first = MedianMicroseconds(rounds, [&] {
    const std::optional<MessageHeader> h = DecodeHeader(bytes);
    sink = sink + DecodeFirstVarBind(h->pdu.var_binds)->count;
  });
  std::printf("datagram: %zu bytes, 60 variables\n", bytes.size());
  std::printf("DecodeMessage (every variable):        %8.2f us\n", full);
  std::printf("DecodeHeader (a stranger is refused):  %8.2f us\n", header);
  std::printf("DecodeHeader + DecodeFirstVarBind:     %8.2f us\n", first);
  return 0;
}
