// SPDX-License-Identifier: Apache-2.0
#include "usm/salt.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

SaltCounter SaltCounter::Random() {
  uint64_t start = 0;
  ssize_t got;
  do {
    got = getrandom(&start, sizeof start, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof start)) return SaltCounter(start);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  timespec since_boot{};
  clock_gettime(CLOCK_MONOTONIC, &since_boot);
  start = (static_cast<uint64_t>(now.tv_sec) << 32) ^
          static_cast<uint64_t>(now.tv_nsec) ^
          (static_cast<uint64_t>(since_boot.tv_nsec) << 20) ^
          static_cast<uint64_t>(getpid());
  return SaltCounter(start);
}
