// SPDX-License-Identifier: Apache-2.0
#include "diag/log_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Kind = LogText::Kind;

// Shows bytes readably in failed expectations.
std::string Visible(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

TEST(EscapeControls, WritesControlsAsHexPerByte) {
  struct Case {
    std::string text;
    std::string field;         // Tabs::kEscape
    std::string command_line;  // Tabs::kKeep
  };
  const Case kCases[] = {
      {"plain text", "plain text", "plain text"},
      {"a\tb", "a\\x09b", "a\tb"},
      {"x\r\ny", "x\\x0D\\x0Ay", "x\\x0D\\x0Ay"},
      {std::string("\0\x1B[2J\x7F", 6), "\\x00\\x1B[2J\\x7F",
       "\\x00\\x1B[2J\\x7F"},
      // C1 controls in UTF-8: CSI (U+009B), the first and the last.
      {"\u009B31m", "\\xC2\\x9B31m", "\\xC2\\x9B31m"},
      {"\xC2\x80|\xC2\x9F", "\\xC2\\x80|\\xC2\\x9F", "\\xC2\\x80|\\xC2\\x9F"},
      // Line and paragraph separators: a viewer may start a line there.
      {"a\u2028b\u2029c", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c",
       "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c"},
      // Direction marks and controls, each end of both ranges: they turn
      // the text after them around.
      {"\u200E\u200F|\u202A\u202E|\u2066\u2069",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F|\\xE2\\x80\\xAA\\xE2\\x80\\xAE|"
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9",
       "\\xE2\\x80\\x8E\\xE2\\x80\\x8F|\\xE2\\x80\\xAA\\xE2\\x80\\xAE|"
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      // Their neighbours pass: U+200D (joiner), U+2027, U+202F, U+2065,
      // U+206A; and so does a cut-off E2 80 at the end.
      {"\u200D\u2027\u202F\u2065\u206A\xE2\x80",
       "\u200D\u2027\u202F\u2065\u206A\xE2\x80",
       "\u200D\u2027\u202F\u2065\u206A\xE2\x80"},
      // Valid UTF-8 passes: a no-break space (C2 A0), letters, CJK.
      {"\xC2\xA0\xC3\xA9t\xC3\xA9 \xE6\x97\xA5",
       "\xC2\xA0\xC3\xA9t\xC3\xA9 \xE6\x97\xA5",
       "\xC2\xA0\xC3\xA9t\xC3\xA9 \xE6\x97\xA5"},
      // So do other bytes: a lone 9B and a C2 at the end are no UTF-8 C1.
      {"a\x9Bz\xC2", "a\x9Bz\xC2", "a\x9Bz\xC2"},
      {"\\x0A", "\\x0A", "\\x0A"},  // a backslash is itself
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Visible(c.text));
    EXPECT_EQ(Visible(EscapeControls(c.text, Tabs::kEscape)), Visible(c.field));
    EXPECT_EQ(Visible(EscapeControls(c.text, Tabs::kKeep)),
              Visible(c.command_line));
  }
}

TEST(MaskCommunity, ReplacesEveryOccurrenceWithoutOverlap) {
  struct Case {
    const char* text;
    const char* community;
    const char* masked;
  };
  const Case kCases[] = {
      {"T 7 0 pub a:1 1", "pub", "T 7 0 **** a:1 1"},
      {"pub pub public", "pub", "**** **** ****lic"},
      {"aaaa", "aa", "********"},
      {"aaa", "aa", "****a"},
      {"T 1 0 1 a:161 1", "1", "T **** 0 **** a:****6**** ****"},
      {"T 7 0 Pub", "pub", "T 7 0 Pub"},  // case counts
      {"no community", "", "no community"},
      {"abababca", "ababc", "ab****a"},  // a partial match falls back
      {"aaaab aab", "aaab", "a**** aab"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MaskCommunity(c.text, c.community), c.masked) << c.text;
  }
}

// The same result as the plain left-to-right search, over every kind of
// partial match that small texts of two letters hold.
TEST(MaskCommunity, AgreesWithAPlainSearch) {
  const auto plain = [](const std::string& text, const std::string& c) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(c, from)) != std::string::npos;
         from = at + c.size()) {
      out += text.substr(from, at - from) + "****";
    }
    return out + text.substr(from);
  };
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, 'a'), community(1 + random() % 5, 'a');
    for (char& c : text) c = "ab"[random() % 2];
    for (char& c : community) c = "ab"[random() % 2];
    ASSERT_EQ(MaskCommunity(text, community), plain(text, community))
        << text << " / " << community;
  }
}

TEST(CutShown, KeepsWholeEscapesAndCharactersAndMarksTheCut) {
  struct Case {
    std::string shown;
    size_t max;
    std::string kept;  // before the marker; the shown text when not cut
  };
  const Case kCases[] = {
      {"abcdef", 6, "abcdef"},  // fits: unchanged
      {"abcdefg", 6, "abcdef"},
      {"ab\\x0Acd", 4, "ab"},  // not inside \x0A
      {"ab\\x0Acd", 5, "ab"},
      {"ab\\x0Acd", 3, "ab"},
      {"ab\\x0Acd", 6, "ab\\x0A"},
      {"\\\\x0A", 3, "\\"},     // a backslash before an escape
      {"ab\u65E5yz", 3, "ab"},  // not inside a character
      {"ab\u65E5yz", 4, "ab"},
      {"ab\u65E5yz", 5, "ab\u65E5"},
      {"****secret", 2, "**"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Visible(c.shown) + " at " + std::to_string(c.max));
    const std::string cut = CutShown(c.shown, c.max, 99);
    if (c.kept == c.shown) {
      EXPECT_EQ(cut, c.shown);
    } else {
      EXPECT_EQ(Visible(cut), Visible(c.kept + "[cut: 99 bytes]"));
    }
  }
}

TEST(LogText, MasksEscapesAndCutsEachText) {
  struct Case {
    std::vector<std::string> secrets;
    std::string text;
    Kind kind;
    std::string shown;
  };
  const std::string kLong(5000, 'v');
  const Case kCases[] = {
      // An ordinary text shows as it is, the community masked.
      {{"pub", "pub"},
       "T 7 0 pub pub-sw1:161 1",
       Kind::kCommandLine,
       "T 7 0 **** ****-sw1:161 1"},
      {{"pub"}, "pub-sw1", Kind::kField, "****-sw1"},
      {{"pub"}, "", Kind::kField, ""},
      {{""}, "a\tb", Kind::kField, "a\\x09b"},
      // TAB separates fields, except in the command line.
      {{"pub"}, "\"a\tb\" pub", Kind::kCommandLine, "\"a\tb\" ****"},
      {{"pub"}, "up\tfake\r\n", Kind::kField, "up\\x09fake\\x0D\\x0A"},
      // Both forms of a quoted community, the longer first.
      {{"secret", "se\"\"cret"},
       "a se\"\"cret secret",
       Kind::kCommandLine,
       "a **** ****"},
      // A community with controls: masked as it is and as it shows escaped.
      {{"se\ncret"}, "x se\ncret y", Kind::kField, "x **** y"},
      {{"se\ncret"}, "x se\\x0Acret y", Kind::kField, "x **** y"},
      {{"a\tb"}, "a\tb|a\\x09b", Kind::kField, "****|****"},
      {{"a\tb"}, "a\tb|a\\x09b", Kind::kCommandLine, "****|****"},
      {{"\xC2\x9Bk"}, "\xC2\x9Bk|\\xC2\\x9Bk", Kind::kField, "****|****"},
      // A community that reads as an escape: an escaped LF shows it too.
      {{"\\x0A"}, "a\nb|\\x0A", Kind::kField, "a****b|****"},
      {{"x0"}, "\x01", Kind::kField, "\\****1"},
      // Raw bytes are masked before escaping: no half of it stays.
      {{"\x9Bsecret"}, "\xC2\x9Bsecret", Kind::kField, "\xC2****"},
      // Masking an unescaped text once: an ordinary run stays as it was.
      {{"**"}, "a**b", Kind::kField, "a****b"},
      // Cut to its room, the community masked before the cut.
      {{"pub"},
       kLong,
       Kind::kField,
       kLong.substr(0, 1024) + "[cut: 5000 bytes]"},
      {{"pub"},
       kLong.substr(0, 1022) + "pub",
       Kind::kField,
       kLong.substr(0, 1022) + "**[cut: 1025 bytes]"},
      {{"pub"}, kLong, Kind::kCommandLine, kLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Visible(c.text).substr(0, 80));
    EXPECT_EQ(Visible(LogText(c.secrets).Show(c.text, c.kind)),
              Visible(c.shown));
  }
}

// Over random texts and communities made of the bytes that matter (controls,
// C1 halves, the bytes of U+2028, backslashes, hex digits): no shown text
// holds a control, a C1 control, U+2028 or the community in any form.
TEST(LogText, NoShownTextHoldsAControlOrTheCommunity) {
  const std::string kAlphabet(
      "\n\t\x1B\xC2\x9B\\x0Aab"
      "\xE2\x80\xA8",
      14);
  std::mt19937 random(16);
  const auto draw = [&](size_t most) {
    std::string text(random() % (most + 1), ' ');
    for (char& c : text) c = kAlphabet[random() % kAlphabet.size()];
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> secrets = {draw(4), draw(4)};
    if (secrets[0].empty() || secrets[1].empty()) continue;
    const std::string text = draw(40);
    const Kind kind = round % 2 ? Kind::kField : Kind::kCommandLine;
    const std::string shown = LogText(secrets).Show(text, kind);
    SCOPED_TRACE(Visible(secrets[0]) + " / " + Visible(secrets[1]) + " in " +
                 Visible(text) + " shows " + Visible(shown));
    for (size_t i = 0; i < shown.size(); ++i) {
      const auto byte = static_cast<unsigned char>(shown[i]);
      ASSERT_FALSE(byte < 0x20 &&
                   !(byte == '\t' && kind == Kind::kCommandLine));
      ASSERT_FALSE(byte == 0xC2 && i + 1 < shown.size() &&
                   (static_cast<unsigned char>(shown[i + 1]) & 0xE0) == 0x80);
      ASSERT_NE(shown.substr(i, 3), "\xE2\x80\xA8");
    }
    for (const std::string& secret : secrets) {
      ASSERT_EQ(shown.find(secret), std::string::npos);
      for (Tabs tabs : {Tabs::kEscape, Tabs::kKeep}) {
        ASSERT_EQ(shown.find(EscapeControls(secret, tabs)), std::string::npos);
      }
    }
  }
}

}  // namespace
