// SPDX-License-Identifier: Apache-2.0
#include "e2e/answer_template.h"

#include <optional>
#include <sstream>
#include <vector>

#include "gtest/gtest.h"
#include "testing/hex.h"

namespace {

// The length header of `size` bytes: shortest form when `width` is 0, else
// long form in `width` bytes.
std::optional<std::string> Length(size_t size, int width) {
  std::string bytes;
  if (width == 0) {
    if (size < 0x80) return std::string(1, static_cast<char>(size));
    for (size_t rest = size; rest != 0; rest >>= 8) ++width;
  }
  for (int i = width - 1; i >= 0; --i) {
    bytes.push_back(static_cast<char>(i >= 8 ? 0 : (size >> (8 * i)) & 0xFF));
  }
  if (width < 8 && (size >> (8 * width)) != 0) return std::nullopt;
  return static_cast<char>(0x80 | width) + bytes;
}

// `id` in `width` bytes of two's complement; 0: the shortest form.
std::optional<std::string> IdBytes(int32_t id, int width) {
  const int64_t value = id;
  int shortest = 1;
  while (shortest < 4 && (value < -(int64_t{1} << (8 * shortest - 1)) ||
                          value >= (int64_t{1} << (8 * shortest - 1)))) {
    ++shortest;
  }
  if (width == 0) width = shortest;
  if (width < shortest) return std::nullopt;
  std::string bytes;
  for (int i = width - 1; i >= 0; --i) {
    bytes.push_back(static_cast<char>(i >= 8 ? (value < 0 ? 0xFF : 0)
                                             : (value >> (8 * i)) & 0xFF));
  }
  return bytes;
}

// A digit 1 to 9 after `prefix` in `token`, or 0 for `prefix` alone; -1 for
// anything else.
int Width(std::string_view token, std::string_view prefix,
          std::string_view suffix) {
  if (!token.starts_with(prefix) || !token.ends_with(suffix)) return -1;
  token.remove_prefix(prefix.size());
  token.remove_suffix(suffix.size());
  if (token.empty()) return 0;
  if (token.size() == 1 && token[0] >= '1' && token[0] <= '9') {
    return token[0] - '0';
  }
  return -1;
}

}  // namespace

std::string AnswerBytes(std::string_view answer, int32_t id) {
  struct Group {
    std::string bytes;
    int width = 0;
  };
  std::vector<Group> open(1);
  std::istringstream tokens{std::string(answer)};
  std::string token;
  while (tokens >> token) {
    std::string& out = open.back().bytes;
    int width = -1;
    if (token == "]" && open.size() > 1) {
      const Group group = open.back();
      open.pop_back();
      const std::optional<std::string> length =
          Length(group.bytes.size(), group.width);
      if (!length) break;
      open.back().bytes += *length + group.bytes;
    } else if (token == "[") {
      open.push_back({});
    } else if (token.size() == 3 && (width = Width(token, "L", "[")) > 0) {
      open.push_back({"", width});
    } else if ((width = Width(token, "ID", "")) >= 0) {
      const std::optional<std::string> bytes = IdBytes(id, width);
      if (!bytes) break;
      out += *bytes;
    } else if (token.size() >= 2 && token.front() == '\'' &&
               token.back() == '\'') {
      out += token.substr(1, token.size() - 2);
    } else if (token.size() == 2 && HexDigitValue(token[0]) >= 0 &&
               HexDigitValue(token[1]) >= 0) {
      out.push_back(static_cast<char>(HexDigitValue(token[0]) * 16 +
                                      HexDigitValue(token[1])));
    } else {
      break;
    }
    token.clear();
  }
  if (!token.empty() || open.size() != 1) {
    ADD_FAILURE() << "malformed answer template at \"" << token
                  << "\": " << answer;
    return "";
  }
  return open.front().bytes;
}
