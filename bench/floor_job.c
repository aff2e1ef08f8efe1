// SPDX-License-Identifier: Apache-2.0
// floor_job AGENT READ SET: the least a dynamically linked C program pays for
// the probe's answered job, so that bench/run can set the probe's CPU beside
// it. AGENT is HOST:PORT, an IPv4 address or a name (looked up once, with
// getaddrinfo). On the probe's 10 ms beat (absolute CLOCK_MONOTONIC targets,
// 1 ns timer slack): 10 pauses, then for each of four links one SNMPv1 GET
// of ifOperStatus.1 (community READ) and 2 pauses, each followed by reading
// what has arrived; then one SNMPv1 SET of the report's three variables
// (community SET: test name "bench", id 7, status 1) and 2 pauses. Ends 0,
// as the probe does whatever the agent answered; with a fourth argument
// "check", 1 when a request went unanswered; 2 on bad arguments.
// Nothing else: no configuration file, log, thread or C++ runtime.
// bench/run builds it with the probe's hardening flags and measures it
// beside the probe.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

enum { kMaxCommunity = 64 };

static struct timespec beat;

static void Pause(void) {
  beat.tv_nsec += 10 * 1000 * 1000;
  if (beat.tv_nsec >= 1000 * 1000 * 1000) {
    beat.tv_nsec -= 1000 * 1000 * 1000;
    ++beat.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &beat, NULL) != 0) {
  }
}

// Writes tag, short length and the LENGTH bytes at BODY in front of BODY;
// returns the new start.
static unsigned char* Wrap(unsigned char* body, size_t* length,
                           unsigned char tag) {
  body[-1] = (unsigned char)*length;
  body[-2] = tag;
  *length += 2;
  return body - 2;
}

// Puts BYTES in front of START; returns the new start.
static unsigned char* Put(unsigned char* start, size_t* length,
                          const void* bytes, size_t count) {
  memcpy(start - count, bytes, count);
  *length += count;
  return start - count;
}

// An SNMPv1 message of the PDU type TAG with request-id ID over the
// variable bindings VARBINDS (COUNT bytes), built from the end of BUFFER
// (256 bytes); returns its start and sets *LENGTH.
static unsigned char* Message(unsigned char* buffer, const char* community,
                              unsigned char tag, unsigned char id,
                              const unsigned char* varbinds, size_t count,
                              size_t* length) {
  static const unsigned char kStatusIndex[] = {2, 1, 0, 2, 1, 0};
  const unsigned char request_id[] = {2, 1, id};
  const unsigned char version[] = {2, 1, 0};
  size_t n = 0;
  unsigned char* p = Put(buffer + 256, &n, varbinds, count);
  p = Wrap(p, &n, 0x30);
  p = Put(p, &n, kStatusIndex, sizeof kStatusIndex);
  p = Put(p, &n, request_id, sizeof request_id);
  p = Wrap(p, &n, tag);
  size_t community_length = strlen(community);
  p = Put(p, &n, community, community_length);
  p[-1] = (unsigned char)community_length;
  p[-2] = 4;
  p -= 2;
  n += 2;
  p = Put(p, &n, version, sizeof version);
  p = Wrap(p, &n, 0x30);
  *length = n;
  return p;
}

// Reads every datagram that has arrived; returns 1 if one was a
// GetResponse to request ID in COMMUNITY.
static int Answered(int fd, const char* community, unsigned char id) {
  unsigned char datagram[1500];
  size_t community_length = strlen(community);
  int answered = 0;
  for (;;) {
    ssize_t got = recv(fd, datagram, sizeof datagram, MSG_DONTWAIT);
    if (got < 0) return answered;
    // 30 L 02 01 00 04 CL community A2 L 02 01 id
    size_t at = 7 + community_length;
    if ((size_t)got > at + 5 && datagram[0] == 0x30 &&
        datagram[6] == community_length &&
        memcmp(datagram + 7, community, community_length) == 0 &&
        datagram[at] == 0xA2 && datagram[at + 2] == 2 &&
        datagram[at + 3] == 1 && datagram[at + 4] == id) {
      answered = 1;
    }
  }
}

static int Exchange(int fd, const struct sockaddr* agent, socklen_t size,
                    const char* community, unsigned char tag, unsigned char id,
                    const unsigned char* varbinds, size_t count) {
  unsigned char buffer[256];
  size_t length;
  const unsigned char* message =
      Message(buffer, community, tag, id, varbinds, count, &length);
  sendto(fd, message, length, 0, agent, size);
  Pause();
  int answered = Answered(fd, community, id);
  Pause();
  return Answered(fd, community, id) || answered;
}

int main(int argc, char** argv) {
  const int check = argc == 5 && strcmp(argv[4], "check") == 0;
  if ((argc != 4 && !check) || strlen(argv[2]) > kMaxCommunity ||
      strlen(argv[3]) > kMaxCommunity) {
    return 2;
  }
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  clock_gettime(CLOCK_MONOTONIC, &beat);
  char host[256];
  const char* colon = strrchr(argv[1], ':');
  if (colon == NULL || (size_t)(colon - argv[1]) >= sizeof host) return 2;
  memcpy(host, argv[1], colon - argv[1]);
  host[colon - argv[1]] = '\0';
  // An address needs no lookup, as in the probe.
  struct sockaddr_in agent = {.sin_family = AF_INET,
                              .sin_port = htons((uint16_t)atoi(colon + 1))};
  if (inet_pton(AF_INET, host, &agent.sin_addr) != 1) {
    const struct addrinfo hints = {.ai_family = AF_INET,
                                   .ai_socktype = SOCK_DGRAM};
    struct addrinfo* found;
    if (getaddrinfo(host, NULL, &hints, &found) != 0) return 2;
    agent.sin_addr = ((const struct sockaddr_in*)found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 2;
  for (int pass = 0; pass < 10; ++pass) Pause();

  // ifOperStatus.1 = NULL
  static const unsigned char kGet[] = {0x30, 0x0e, 0x06, 0x0a, 0x2b, 0x06,
                                       0x01, 0x02, 0x01, 0x02, 0x02, 0x01,
                                       0x08, 0x01, 0x05, 0x00};
  int answered = 0;
  for (unsigned char link = 1; link <= 4; ++link) {
    answered += Exchange(fd, (const struct sockaddr*)&agent, sizeof agent,
                         argv[2], 0xA0, link, kGet, sizeof kGet);
  }
  // 1.3.6.1.4.1.2156.1.19.1.2.{6,7,8}.0 = "bench", 7, 1
#define REPORT(arc)                                                       \
  0x06, 0x0d, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x90, 0x6c, 0x01, 0x13, 0x01, \
      0x02, arc, 0x00
  static const unsigned char kSet[] = {
      0x30, 0x16, REPORT(6), 0x04, 0x05,      'b',  'e',  'n',
      'c',  'h',  0x30,      0x12, REPORT(7), 0x02, 0x01, 7,
      0x30, 0x12, REPORT(8), 0x02, 0x01,      1};
#undef REPORT
  answered += Exchange(fd, (const struct sockaddr*)&agent, sizeof agent,
                       argv[3], 0xA3, 1, kSet, sizeof kSet);
  return check && answered != 5 ? 1 : 0;
}
