// SPDX-License-Identifier: Apache-2.0
// Numbers wrapped in an Opaque; see opaque_number.h.
#include "codec/opaque_number.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <type_traits>

#include "codec/ber.h"

namespace {

constexpr uint64_t kMaxUint64 = std::numeric_limits<uint64_t>::max();
// The tag's two bytes and the one length byte.
constexpr size_t kHeaderBytes = 3;

// printf("%f") of `value`, as snmpget prints a Float or Double. libc's own
// printf, not std::to_chars: the latter links 150 KB of tables and code into
// every run for a value agents rarely send. Nothing in the program sets a
// locale, so the point is a point.
std::string FixedText(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest: a sign, 309 digits of DBL_MAX, the point and 6 decimals.
  char buffer[330];
  const int length = std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return std::string(buffer, static_cast<size_t>(length));
}

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const std::from_chars_result result =
      std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// A decimal, as libc's strtof/strtod read it (libc's for the same reason as
// FixedText), rounded to the nearest Float; nullopt beyond the type's range.
template <typename Float>
std::optional<Float> ParseFloat(std::string_view text) {
  using Limits = std::numeric_limits<Float>;
  if (text == "nan") return Limits::quiet_NaN();
  if (text == "-nan") return -Limits::quiet_NaN();
  if (text == "inf") return Limits::infinity();
  if (text == "-inf") return -Limits::infinity();
  // Letters would let strtod take "NAN", "infinity", hex and the like; it
  // would also skip blanks and take a leading '+'.
  if (text.empty() || text[0] == '+' ||
      text.find_first_not_of("+-.0123456789eE") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string terminated(text);
  char* end = nullptr;
  errno = 0;
  Float value;
  if constexpr (std::is_same_v<Float, float>) {
    value = std::strtof(terminated.c_str(), &end);
  } else {
    value = std::strtod(terminated.c_str(), &end);
  }
  if (end != terminated.c_str() + terminated.size()) return std::nullopt;
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

template <typename Bits>
std::string BigEndian(Bits bits) {
  std::string bytes;
  for (int shift = 8 * (sizeof(Bits) - 1); shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
  return bytes;
}

template <typename Bits>
Bits FromBigEndian(std::string_view bytes) {
  Bits bits = 0;
  for (char c : bytes) bits = (bits << 8) | static_cast<uint8_t>(c);
  return bits;
}

std::string Wrapped(uint8_t type, std::string_view number) {
  std::string contents;
  contents.push_back(static_cast<char>(kTagOpaqueWrapped));
  contents.push_back(static_cast<char>(type));
  contents.push_back(static_cast<char>(number.size()));  // at most 9
  contents.append(number);
  return contents;
}

std::optional<std::string> NumberContents(uint8_t type,
                                          std::string_view text) {
  switch (type) {
    case kOpaqueFloat: {
      const std::optional<float> value = ParseFloat<float>(text);
      if (!value) return std::nullopt;
      return BigEndian(std::bit_cast<uint32_t>(*value));
    }
    case kOpaqueDouble: {
      const std::optional<double> value = ParseFloat<double>(text);
      if (!value) return std::nullopt;
      return BigEndian(std::bit_cast<uint64_t>(*value));
    }
    case kOpaqueInt64: {
      const std::optional<int64_t> value = ParseNumber<int64_t>(text);
      if (!value) return std::nullopt;
      return SignedContents(*value);
    }
    case kOpaqueUInt64:
    case kOpaqueCounter64: {
      const std::optional<uint64_t> value = ParseNumber<uint64_t>(text);
      if (!value) return std::nullopt;
      return UnsignedContents(*value);
    }
    default:
      return std::nullopt;
  }
}

template <typename T>
std::optional<std::string> DecimalText(std::optional<T> value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

}  // namespace

uint8_t OpaqueNumberType(std::string_view contents) {
  if (contents.size() < kHeaderBytes ||
      static_cast<uint8_t>(contents[0]) != kTagOpaqueWrapped) {
    return 0;
  }
  const uint8_t type = static_cast<uint8_t>(contents[1]);
  switch (type) {
    case kOpaqueFloat:
    case kOpaqueDouble:
    case kOpaqueInt64:
    case kOpaqueUInt64:
    case kOpaqueCounter64:
      return type;
    default:
      return 0;
  }
}

std::optional<std::string> OpaqueNumberText(std::string_view contents) {
  const uint8_t type = OpaqueNumberType(contents);
  // The length in one byte, short form, and exactly the rest of the contents.
  const size_t length = static_cast<uint8_t>(contents[2]);
  const std::string_view number = contents.substr(kHeaderBytes);
  if (length != number.size()) return std::nullopt;
  switch (type) {
    case kOpaqueFloat:
      if (length != sizeof(float)) return std::nullopt;
      return FixedText(std::bit_cast<float>(FromBigEndian<uint32_t>(number)));
    case kOpaqueDouble:
      if (length != sizeof(double)) return std::nullopt;
      return FixedText(std::bit_cast<double>(FromBigEndian<uint64_t>(number)));
    case kOpaqueInt64:
      return DecimalText(DecodeInt64(number));
    default:  // UInt64, Counter64
      return DecimalText(DecodeUnsigned(number, kMaxUint64));
  }
}

std::optional<std::string> OpaqueNumberContents(uint8_t type,
                                                std::string_view text) {
  const std::optional<std::string> number = NumberContents(type, text);
  if (!number) return std::nullopt;
  return Wrapped(type, *number);
}

std::string EmptyOpaqueNumber(uint8_t type) { return Wrapped(type, ""); }
