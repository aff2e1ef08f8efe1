// SPDX-License-Identifier: Apache-2.0
// Numeric text and its exact conversion to a signed integer.
//
// Every number the program reads (test number, previous status, interface
// indexes, agent ports, the manager's port) and the value an agent answers
// with go through these functions. Numeric text is
//
//   spaces*  [+|-]  digits with at most one "."  [(E|e) [+|-] digits]  spaces*
//
// with at least one digit in the mantissa; only ' ' counts as a space. The
// conversion works on the decimal text itself, with no binary floating point,
// so it is exact at every length: a fraction is rounded to the nearest
// integer, an exact half to the even one. Each function runs in time linear in
// the text and allocates nothing.
#ifndef ZORVEL_INPUTS_NUMBER_H_
#define ZORVEL_INPUTS_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

// Why a text did not convert.
enum class NumberError {
  kNone,        // converted
  kNotNumeric,  // the text is not numeric text (the empty text included)
  kOverflow,    // numeric, but the rounded value is outside the width's range
};

// NumberErrorText returns the description logged for `error`: "Type
// mismatch" for kNotNumeric, "Overflow" for kOverflow, "" for kNone. It never
// holds the text that failed, which may be a secret.
const char* NumberErrorText(NumberError error);

// IsNumeric returns true when `text` is numeric text.
bool IsNumeric(std::string_view text);

// ConvertToInteger sets `*out` to the value of `text` rounded to the nearest
// integer (halves to even) and returns kNone when that value fits a signed
// integer of `bits` bits. Otherwise it returns kNotNumeric or kOverflow and
// leaves `*out` unchanged.
// REQUIRES: 2 <= bits <= 32.
NumberError ConvertToInteger(std::string_view text, int bits, int32_t* out);

// ToInt32 returns the value of `text` as a signed 32-bit integer, rounded as
// ConvertToInteger does. Throws Failure("Type mismatch") when `text` is not
// numeric and Failure("Overflow") when the value is out of range.
int32_t ToInt32(std::string_view text);

// ToInt16 is ToInt32 for a signed 16-bit integer.
int16_t ToInt16(std::string_view text);

// NumericEqualsOne returns nullopt when `text` is not numeric, otherwise
// whether its exact value is 1 ("1", "+1.0" and "10e-1" are; "1.0000001" and
// "0.9999999" are not).
std::optional<bool> NumericEqualsOne(std::string_view text);

#endif  // ZORVEL_INPUTS_NUMBER_H_
