// SPDX-License-Identifier: Apache-2.0
// decode_cost [ROUNDS]: what one costly answer costs to decode, the full way
// (DecodeMessage) and the header-first way (DecodeHeader, then
// DecodeFirstVarBind). The costly answer is the worst a stranger can send in
// one datagram: 60 variables, each named by an OID of 100 arcs 4294967295
// with every sub-identifier padded by 5 or 6 leading 80 groups (10 or 11
// bytes an arc), about 62 KB. The flood is the answer with the most
// variables one datagram holds: ifOperStatus.1 = 1, then as many of the
// smallest variables (1.3 = NULL, 7 bytes) as fit 65,507 bytes, which the
// header-first way only counts. The plain answer is an agent's usual one,
// ifOperStatus.1 = 1 alone. Prints the median time per decode over ROUNDS
// rounds (default 21) of 200 decodes each.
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

std::string Answer(const std::string& list) {
  std::string zero(1, '\0');
  return Tlv(kTagSequence,
             Tlv(kTagInteger, zero) + Tlv(kTagOctetString, "public") +
                 Tlv(kTagGetResponse,
                     Tlv(kTagInteger, "\x01") + Tlv(kTagInteger, zero) +
                         Tlv(kTagInteger, zero) + Tlv(kTagSequence, list)));
}

std::string StatusVarBind() {
  return Tlv(kTagSequence,
             Tlv(kTagOid, "\x2B\x06\x01\x02\x01\x02\x02\x01\x08\x01") +
                 Tlv(kTagInteger, "\x01"));
}

std::string PlainAnswer() { return Answer(StatusVarBind()); }

std::string Flood() {
  // The header (about 30 bytes with 4-byte lengths) and the first variable
  // leave room for this many.
  constexpr size_t kMaxDatagram = 65507;
  const std::string smallest =
      Tlv(kTagSequence, Tlv(kTagOid, "\x2B") + Tlv(kTagNull, ""));
  std::string list = StatusVarBind();
  while (Answer(list + smallest).size() <= kMaxDatagram) list += smallest;
  return Answer(list);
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
  return Answer(list);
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

// Header-first: what the manager does with an answer it wants. Returns the
// number of variables counted, 0 when the answer is refused.
size_t HeaderFirst(const std::string& bytes) {
  const std::optional<MessageHeader> h = DecodeHeader(bytes);
  if (!h) return 0;
  const std::optional<FirstVarBind> vars = DecodeFirstVarBind(h->pdu.var_binds);
  return vars ? vars->count : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const std::string bytes = CostlyAnswer();
  const std::string flood = Flood();
  const std::string plain = PlainAnswer();
  volatile size_t sink = 0;
  if (!DecodeMessage(bytes) || HeaderFirst(plain) != 1) {
    std::fprintf(stderr, "the costly or the plain answer does not decode\n");
    return 1;
  }
  const double full = MedianMicroseconds(
      rounds, [&] { sink = sink + DecodeMessage(bytes)->vars.size(); });
  const double header = MedianMicroseconds(
      rounds, [&] { sink = sink + DecodeHeader(bytes)->community.size(); });
  const double first =
      MedianMicroseconds(rounds, [&] { sink = sink + HeaderFirst(bytes); });
  const double flood_first =
      MedianMicroseconds(rounds, [&] { sink = sink + HeaderFirst(flood); });
  const double flood_full = MedianMicroseconds(rounds, [&] {
    sink = sink + DecodeMessage(flood).value_or(SnmpMessage()).vars.size();
  });
  const double plain_first =
      MedianMicroseconds(rounds, [&] { sink = sink + HeaderFirst(plain); });
  std::printf("datagram: %zu bytes, 60 variables\n", bytes.size());
  std::printf("DecodeMessage (every variable):        %8.2f us\n", full);
  std::printf("DecodeHeader (a stranger is refused):  %8.2f us\n", header);
  std::printf("DecodeHeader + DecodeFirstVarBind:     %8.2f us\n", first);
  std::printf("flood: %zu bytes, %zu variables counted (0: refused)\n",
              flood.size(), HeaderFirst(flood));
  std::printf("DecodeHeader + DecodeFirstVarBind:     %8.2f us\n", flood_first);
  std::printf("DecodeMessage (every variable):        %8.2f us\n", flood_full);
  std::printf("plain answer: %zu bytes\n", plain.size());
  std::printf("DecodeHeader + DecodeFirstVarBind:     %8.2f us\n", plain_first);
  return 0;
}
