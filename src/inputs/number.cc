// SPDX-License-Identifier: Apache-2.0
#include "inputs/number.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "base/failure.h"

namespace {

// Exponents are saturated at this magnitude while they are read. It is larger
// than the length of any text that fits in memory, so a saturated exponent
// still puts the first digit beyond any integer range or below 0.1, as the
// exact one would.
constexpr int64_t kExponentCap = 100'000'000'000'000'000;  // 10^17

// A rounded magnitude of 11 or more integer digits is at least 10^10, outside
// every width up to 32 bits.
constexpr int64_t kMaxIntegerDigits = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

// A numeric text taken apart. The mantissa's digits, read as one digit string
// with the point left out, are `before` then `after`; the value is
// (sign) before.after * 10^exponent.
struct Decimal {
  bool negative = false;
  std::string_view before;  // digits before the point
  std::string_view after;   // digits after the point
  int64_t exponent = 0;     // saturated at +-kExponentCap

  size_t DigitCount() const { return before.size() + after.size(); }
  // The digit at index i of the digit string, or 0 past its end.
  int DigitAt(size_t i) const {
    if (i < before.size()) return before[i] - '0';
    i -= before.size();
    return i < after.size() ? after[i] - '0' : 0;
  }
  // Index of the first nonzero digit, or DigitCount() when the value is 0.
  size_t FirstNonzero() const {
    size_t i = 0;
    while (i < DigitCount() && DigitAt(i) == 0) ++i;
    return i;
  }
  // True when a digit at index `from` or later is nonzero.
  bool AnyNonzeroFrom(size_t from) const {
    for (size_t i = from; i < DigitCount(); ++i) {
      if (DigitAt(i) != 0) return true;
    }
    return false;
  }
};

int64_t SaturatingAdd(int64_t a, int64_t b) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

// Takes `text` apart, or returns nullopt when it is not numeric text.
std::optional<Decimal> ParseDecimal(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t end = text.find_last_not_of(' ') + 1;
  const std::string_view s = text.substr(begin, end - begin);

  Decimal d;
  size_t i = 0;
  if (IsSign(s[i])) d.negative = s[i++] == '-';
  size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  d.before = s.substr(start, i - start);
  if (i < s.size() && s[i] == '.') {
    start = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    d.after = s.substr(start, i - start);
  }
  if (d.DigitCount() == 0) return std::nullopt;

  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && IsSign(s[i])) negativeExponent = s[i++] == '-';
    if (i == s.size() || !IsDigit(s[i])) return std::nullopt;
    int64_t exponent = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      exponent = std::min(kExponentCap, exponent * 10 + (s[i] - '0'));
    }
    d.exponent = negativeExponent ? -exponent : exponent;
  }
  if (i != s.size()) return std::nullopt;
  return d;
}

// The number of integer digits of |value| counted from the first nonzero
// digit at index `first`: 1 for 5.2, 0 for 0.52, -1 for 0.052.
int64_t IntegerDigits(const Decimal& d, size_t first) {
  const int64_t lead =
      static_cast<int64_t>(d.before.size()) - static_cast<int64_t>(first);
  return SaturatingAdd(lead, d.exponent);
}

}  // namespace

const char* NumberErrorText(NumberError error) {
  switch (error) {
    case NumberError::kNone:
      return "";
    case NumberError::kNotNumeric:
      return "Type mismatch";
    case NumberError::kOverflow:
      return "Overflow";
  }
  return "";
}

bool IsNumeric(std::string_view text) { return ParseDecimal(text).has_value(); }

NumberError ConvertToInteger(std::string_view text, int bits, int32_t* out) {
  const std::optional<Decimal> d = ParseDecimal(text);
  if (!d) return NumberError::kNotNumeric;

  int64_t magnitude = 0;
  const size_t first = d->FirstNonzero();
  if (first < d->DigitCount()) {
    const int64_t integerDigits = IntegerDigits(*d, first);
    if (integerDigits > kMaxIntegerDigits) return NumberError::kOverflow;
    if (integerDigits >= 0) {  // below that, |value| < 0.1 rounds to 0
      const size_t fraction = first + static_cast<size_t>(integerDigits);
      for (size_t i = first; i < fraction; ++i) {
        magnitude = magnitude * 10 + d->DigitAt(i);
      }
      const int tenths = d->DigitAt(fraction);
      const bool roundUp =
          tenths > 5 || (tenths == 5 && (d->AnyNonzeroFrom(fraction + 1) ||
                                         magnitude % 2 == 1));
      if (roundUp) ++magnitude;
    }
  }

  const int64_t value = d->negative ? -magnitude : magnitude;
  const int64_t limit = int64_t{1} << (bits - 1);
  if (value < -limit || value > limit - 1) return NumberError::kOverflow;
  *out = static_cast<int32_t>(value);
  return NumberError::kNone;
}

int32_t ToInt32(std::string_view text) {
  int32_t value = 0;
  const NumberError error = ConvertToInteger(text, 32, &value);
  if (error != NumberError::kNone) throw Failure(NumberErrorText(error));
  return value;
}

int16_t ToInt16(std::string_view text) {
  int32_t value = 0;
  const NumberError error = ConvertToInteger(text, 16, &value);
  if (error != NumberError::kNone) throw Failure(NumberErrorText(error));
  return static_cast<int16_t>(value);
}

std::optional<bool> NumericEqualsOne(std::string_view text) {
  const std::optional<Decimal> d = ParseDecimal(text);
  if (!d) return std::nullopt;
  const size_t first = d->FirstNonzero();
  return !d->negative && first < d->DigitCount() && d->DigitAt(first) == 1 &&
         IntegerDigits(*d, first) == 1 && !d->AnyNonzeroFrom(first + 1);
}
