// SPDX-License-Identifier: Apache-2.0
// BER reader and writer for SNMPv1; see ber.h for the layout.
#include "codec/ber.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t kMaxUint32 = std::numeric_limits<uint32_t>::max();
// The most bytes a long-form length is read in (8 fit in a uint64_t).
constexpr size_t kMaxLengthBytes = 8;

// True when the first two bytes of INTEGER contents could be one shorter:
// X.690 8.3.2 forbids nine leading bits that are all 0 or all 1.
bool HasRedundantLeadingByte(uint8_t first, uint8_t second) {
  return (first == 0x00 && (second & 0x80) == 0) ||
         (first == 0xFF && (second & 0x80) != 0);
}

// Strips redundant leading bytes from big-endian two's-complement bytes.
std::string Minimal(std::string bytes) {
  size_t start = 0;
  while (start + 1 < bytes.size() &&
         HasRedundantLeadingByte(static_cast<uint8_t>(bytes[start]),
                                 static_cast<uint8_t>(bytes[start + 1]))) {
    ++start;
  }
  return bytes.substr(start);
}

void AppendLength(std::string* out, size_t length) {
  if (length < 0x80) {
    out->push_back(static_cast<char>(length));
    return;
  }
  std::string bytes;
  for (; length != 0; length >>= 8) {
    bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
  }
  out->push_back(static_cast<char>(0x80 | bytes.size()));
  out->append(bytes);
}

void AppendSubidentifier(std::string* out, uint32_t value) {
  char groups[5];
  size_t count = 0;
  do {
    groups[count++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out->push_back(static_cast<char>(groups[--count] | 0x80));
  out->push_back(groups[0]);
}

// Appends the arcs that the first sub-identifier stands for (X.690 8.19.4).
void AppendFirstArcs(std::vector<uint32_t>* arcs, uint32_t first) {
  uint32_t top = first < 40 ? 0 : first < 80 ? 1 : 2;
  arcs->push_back(top);
  arcs->push_back(first - 40 * top);
}

}  // namespace

bool BerReader::ReadElement(uint8_t* out_tag, std::string_view* out_contents) {
  std::string_view rest = rest_;
  if (rest.size() < 2) return false;
  const uint8_t tag = static_cast<uint8_t>(rest[0]);
  const uint8_t first = static_cast<uint8_t>(rest[1]);
  rest.remove_prefix(2);
  // Tags of more than one byte (X.690 8.1.2.4) do not occur in SNMP.
  if ((tag & 0x1F) == 0x1F) return false;
  uint64_t length = first;
  if (first & 0x80) {
    // 80 is the indefinite form (X.690 8.1.3.6), which SNMP does not use;
    // more than 8 length bytes (FF included, 8.1.3.5) is refused. Leading
    // 00 length bytes are read: agents write fixed-size lengths.
    const size_t count = first & 0x7F;
    if (count == 0 || count > kMaxLengthBytes || rest.size() < count) {
      return false;
    }
    length = 0;
    for (size_t i = 0; i < count; ++i) {
      length = (length << 8) | static_cast<uint8_t>(rest[i]);
    }
    rest.remove_prefix(count);
  }
  if (length > rest.size()) return false;
  *out_tag = tag;
  *out_contents = rest.substr(0, length);
  rest_ = rest.substr(length);
  return true;
}

bool BerReader::ReadTagged(uint8_t tag, std::string_view* out_contents) {
  BerReader copy = *this;
  uint8_t found = 0;
  std::string_view contents;
  if (!copy.ReadElement(&found, &contents) || found != tag) return false;
  *this = copy;
  *out_contents = contents;
  return true;
}

std::optional<int32_t> DecodeInt32(std::string_view contents) {
  if (contents.size() > kMaxIntegerBytes) return std::nullopt;
  const std::optional<int64_t> value = DecodeInt64(contents);
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*value);
}

std::optional<int64_t> DecodeInt64(std::string_view contents) {
  // A ninth byte is read only as a 00 pad, and the value must then be
  // non-negative: 00 80 ... is 2^63, one beyond the range.
  if (contents.size() == kMaxIntegerBytes + 1 && contents[0] == '\0' &&
      (static_cast<uint8_t>(contents[1]) & 0x80) == 0) {
    contents.remove_prefix(1);
  }
  if (contents.empty() || contents.size() > kMaxIntegerBytes) {
    return std::nullopt;
  }
  // Up to 8 bytes of two's complement fit an int64_t; padding changes nothing.
  uint64_t bits =
      static_cast<uint64_t>(int64_t{static_cast<int8_t>(contents[0])});
  for (size_t i = 1; i < contents.size(); ++i) {
    bits = (bits << 8) | static_cast<uint8_t>(contents[i]);
  }
  return static_cast<int64_t>(bits);
}

std::optional<uint64_t> DecodeUnsigned(std::string_view contents,
                                       uint64_t max) {
  if (contents.empty() || contents.size() > kMaxUnsignedBytes) {
    return std::nullopt;
  }
  while (contents.size() > 1 && contents[0] == '\0') contents.remove_prefix(1);
  if (contents.size() > sizeof(uint64_t)) return std::nullopt;  // above 64 bits
  uint64_t value = 0;
  for (char c : contents) value = (value << 8) | static_cast<uint8_t>(c);
  if (value > max) return std::nullopt;
  return value;
}

std::optional<std::vector<uint32_t>> DecodeOid(std::string_view contents) {
  if (contents.empty()) return std::nullopt;
  std::vector<uint32_t> arcs;
  uint64_t value = 0;
  bool inside = false;  // within a sub-identifier
  for (char c : contents) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // A leading 80 group adds nothing: value stays 0 until a real digit.
    value = (value << 7) | (byte & 0x7F);
    if (value > kMaxUint32) return std::nullopt;
    inside = (byte & 0x80) != 0;
    if (inside) continue;
    if (arcs.empty()) {
      AppendFirstArcs(&arcs, static_cast<uint32_t>(value));
    } else {
      arcs.push_back(static_cast<uint32_t>(value));
    }
    if (arcs.size() > kMaxOidArcs) return std::nullopt;
    value = 0;
  }
  if (inside) return std::nullopt;
  return arcs;
}

void AppendElement(std::string* out, uint8_t tag, std::string_view contents) {
  out->push_back(static_cast<char>(tag));
  AppendLength(out, contents.size());
  out->append(contents);
}

std::string SignedContents(int64_t value) {
  // The fewest bytes whose sign extension gives `value` back: a byte fewer
  // as long as the top nine bits are all 0 or all 1.
  int count = 8;
  while (count > 1) {
    const int64_t top = value >> (8 * (count - 1) - 1);
    if (top != 0 && top != -1) break;
    --count;
  }
  const uint64_t bits = static_cast<uint64_t>(value);
  std::string bytes(static_cast<size_t>(count), '\0');
  for (int i = 0; i < count; ++i) {
    bytes[static_cast<size_t>(i)] =
        static_cast<char>((bits >> (8 * (count - 1 - i))) & 0xFF);
  }
  return bytes;
}

std::string UnsignedContents(uint64_t value) {
  std::string bytes(1, '\0');
  for (int shift = 56; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return Minimal(bytes);
}

std::optional<std::string> OidContents(const std::vector<uint32_t>& arcs) {
  if (arcs.size() < 2 || arcs.size() > kMaxOidArcs) return std::nullopt;
  if (arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return std::nullopt;
  const uint64_t first = uint64_t{40} * arcs[0] + arcs[1];
  if (first > kMaxUint32) return std::nullopt;
  std::string contents;
  AppendSubidentifier(&contents, static_cast<uint32_t>(first));
  for (size_t i = 2; i < arcs.size(); ++i) {
    AppendSubidentifier(&contents, arcs[i]);
  }
  return contents;
}

std::optional<std::vector<uint32_t>> ParseOidText(std::string_view text) {
  std::vector<uint32_t> arcs;
  arcs.reserve(1 +
               static_cast<size_t>(std::count(text.begin(), text.end(), '.')));
  uint64_t value = 0;
  size_t digits = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0) return std::nullopt;
      arcs.push_back(static_cast<uint32_t>(value));
      value = 0;
      digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      if (value > kMaxUint32) return std::nullopt;
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  return arcs;
}

std::string OidText(const std::vector<uint32_t>& arcs) {
  std::string text;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i != 0) text.push_back('.');
    text += std::to_string(arcs[i]);
  }
  return text;
}

void AppendInteger(std::string* out, int32_t value) {
  AppendElement(out, kTagInteger, SignedContents(value));
}

bool ReadInt32(BerReader* reader, int32_t* out) {
  std::string_view contents;
  if (!reader->ReadTagged(kTagInteger, &contents)) return false;
  const std::optional<int32_t> value = DecodeInt32(contents);
  if (!value) return false;
  *out = *value;
  return true;
}
