// SPDX-License-Identifier: Apache-2.0
// Hex: byte strings written as hex text in tests, and shown as hex when an
// assertion fails.
#ifndef ZORVEL_TESTING_HEX_H_
#define ZORVEL_TESTING_HEX_H_

#include <string>
#include <string_view>

// FromHex returns the bytes of hex text such as "30 0A 02 01 00"; blanks are
// ignored. Text with an odd digit count or another character fails the test.
std::string FromHex(std::string_view hex);
// HexDigitValue is the value of hex digit `c` (either case), or -1.
int HexDigitValue(char c);
// ToHex shows `bytes` as upper-case hex pairs separated by blanks.
std::string ToHex(std::string_view bytes);

#endif  // ZORVEL_TESTING_HEX_H_
