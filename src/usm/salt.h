// SPDX-License-Identifier: Apache-2.0
// SaltCounter: the local part of msgPrivacyParameters, which must differ
// for every message encrypted under one key (RFC 3414 8.1.1.1, RFC 3826
// 3.1.2.1). It starts at a random value and counts up by one per message.
#ifndef ZORVEL_USM_SALT_H_
#define ZORVEL_USM_SALT_H_

#include <cstdint>

class SaltCounter {
 public:
  explicit SaltCounter(uint64_t start) : next_(start) {}
  // Random starts at 64 bits from getrandom(2); where the kernel cannot
  // give them at once, at a value taken from the clocks and the process id,
  // which still differs from run to run.
  static SaltCounter Random();

  // Next returns the next value (wrapping at 2^64).
  uint64_t Next() { return next_++; }

 private:
  uint64_t next_;
};

#endif  // ZORVEL_USM_SALT_H_
