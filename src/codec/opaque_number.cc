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
// The tag's two bytes.
constexpr size_t kTagBytes = 2;
// The most bytes a length and the number after it take together: a one-byte
// length and the longest number, 9 bytes. snmpget reads no more, in whatever
// form the length is.
constexpr size_t kMaxLengthAndNumberBytes = 1 + kMaxUnsignedBytes;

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

std::optional<std::string> NumberContents(uint8_t type, std::string_view text) {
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

// The number after the tag bytes of Opaque `contents` of type `type`, found
// by its length (the forms drawn in opaque_number.h), which must end the
// contents; nullopt otherwise.
std::optional<std::string_view> NumberBytes(uint8_t type,
                                            std::string_view contents) {
  const std::string_view rest = contents.substr(kTagBytes);
  if (rest.size() > kMaxLengthAndNumberBytes) return std::nullopt;
  const uint8_t first = static_cast<uint8_t>(rest[0]);
  size_t length_bytes = 1;
  size_t length = first;
  if (first >= 0x80) {
    // 80 (indefinite) has no length bytes; a Float or Double takes none.
    length_bytes += first & 0x7F;
    if (first == 0x80 || length_bytes > rest.size() || type == kOpaqueFloat ||
        type == kOpaqueDouble) {
      return std::nullopt;
    }
    // At most 9 length bytes fit rest, and a length beyond it fails below
    // whatever its value: stop adding once it is past rest's size.
    length = 0;
    for (size_t i = 1; i < length_bytes && length <= rest.size(); ++i) {
      length = (length << 8) | static_cast<uint8_t>(rest[i]);
    }
  }
  if (length != rest.size() - length_bytes) return std::nullopt;
  return rest.substr(length_bytes);
}

template <typename T>
std::optional<std::string> DecimalText(std::optional<T> value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

}  // namespace

uint8_t OpaqueNumberType(std::string_view contents) {
  if (contents.size() < kTagBytes + 1 ||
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
  const std::optional<std::string_view> number = NumberBytes(type, contents);
  if (!number) return std::nullopt;
  switch (type) {
    case kOpaqueFloat:
    case kOpaqueDouble:
      return FloatText(type, *number);
    case kOpaqueInt64:
      return DecimalText(DecodeInt64(*number));
    default:  // UInt64, Counter64
      return DecimalText(DecodeUnsigned(*number, kMaxUint64));
  }
}

std::optional<std::string> FloatText(uint8_t type, std::string_view number) {
  if (type == kOpaqueFloat) {
    if (number.size() != sizeof(float)) return std::nullopt;
    return FixedText(std::bit_cast<float>(FromBigEndian<uint32_t>(number)));
  }
  if (number.size() != sizeof(double)) return std::nullopt;
  return FixedText(std::bit_cast<double>(FromBigEndian<uint64_t>(number)));
}

std::optional<std::string> FloatContents(uint8_t type, std::string_view text) {
  return NumberContents(type, text);
}

std::optional<std::string> OpaqueNumberContents(uint8_t type,
                                                std::string_view text) {
  const std::optional<std::string> number = NumberContents(type, text);
  if (!number) return std::nullopt;
  return Wrapped(type, *number);
}

std::string EmptyOpaqueNumber(uint8_t type) { return Wrapped(type, ""); }
