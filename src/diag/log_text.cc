// SPDX-License-Identifier: Apache-2.0
#include "diag/log_text.h"

#include <algorithm>

namespace {

void AppendEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The length of the UTF-8 line or direction control at `at` (U+200E,
// U+200F, U+2028 to U+202E, U+2066 to U+2069: E2 80 8E/8F, E2 80 A8 to AE,
// E2 81 A6 to A9), or 0. A viewer may start a line at U+2028 or U+2029, or
// turn the text after a bidirectional control around, so they are escaped.
size_t UnicodeControlLength(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) {
    return 0;
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  const bool control = (second == 0x80 && (third == 0x8E || third == 0x8F ||
                                           (third >= 0xA8 && third <= 0xAE))) ||
                       (second == 0x81 && third >= 0xA6 && third <= 0xA9);
  return control ? 3 : 0;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string MaskEach(std::string text,
                     const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    text = MaskCommunity(text, secret);
  }
  return text;
}

// Longest first, so a form that holds another is masked whole; no repeats.
void SortForms(std::vector<std::string>& forms) {
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
}

}  // namespace

std::string EscapeControls(std::string_view text, Tabs tabs) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\t' && tabs == Tabs::kKeep) {
      out += '\t';
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscape(out, byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendEscape(out, byte);
      AppendEscape(out, static_cast<unsigned char>(text[++i]));
    } else if (const size_t length = UnicodeControlLength(text, i)) {
      for (size_t end = i + length; i < end; ++i) {
        AppendEscape(out, static_cast<unsigned char>(text[i]));
      }
      --i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string MaskCommunity(std::string_view text, std::string_view community) {
  if (community.empty()) return std::string(text);
  // Knuth-Morris-Pratt, so masking stays linear in the text whatever it
  // holds (a plain search costs text x community on near-matches).
  // border[i]: length of the longest proper border of community[0..i].
  std::vector<size_t> border(community.size(), 0);
  for (size_t i = 1, k = 0; i < community.size(); ++i) {
    while (k > 0 && community[i] != community[k]) k = border[k - 1];
    if (community[i] == community[k]) ++k;
    border[i] = k;
  }
  std::string out;
  out.reserve(text.size());
  size_t from = 0;     // start of the text not yet copied
  size_t matched = 0;  // characters of community matched so far
  for (size_t i = 0; i < text.size(); ++i) {
    while (matched > 0 && text[i] != community[matched]) {
      matched = border[matched - 1];
    }
    if (text[i] == community[matched]) ++matched;
    if (matched == community.size()) {
      const size_t at = i + 1 - matched;
      out.append(text, from, at - from);
      out += "****";
      from = i + 1;
      matched = 0;  // occurrences do not overlap
    }
  }
  out.append(text, from);
  return out;
}

std::string CutShown(std::string shown, size_t max, size_t size) {
  if (shown.size() <= max) return shown;
  size_t keep = max;
  // Not inside a UTF-8 character (at most 3 bytes follow its first) ...
  for (int back = 0; back < 3 && keep > 0 && IsContinuationByte(shown[keep]);
       ++back) {
    --keep;
  }
  // ... nor inside a 4-byte escape \xHH.
  for (size_t at = keep; at > 0 && at + 3 > keep; --at) {
    if (shown[at - 1] == '\\' && shown[at] == 'x') {
      keep = at - 1;
      break;
    }
  }
  shown.resize(keep);
  shown += "[cut: " + std::to_string(size) + " bytes]";
  return shown;
}

LogText::LogText(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (!secret.empty()) secrets_.push_back(secret);
  }
  SortForms(secrets_);
  for (const std::string& secret : secrets_) {
    for (Tabs tabs : {Tabs::kEscape, Tabs::kKeep}) {
      std::string escaped = EscapeControls(secret, tabs);
      if (std::find(secrets_.begin(), secrets_.end(), escaped) ==
          secrets_.end()) {
        escaped_.push_back(std::move(escaped));
      }
    }
  }
  SortForms(escaped_);
}

std::string LogText::Show(std::string_view text, Kind kind) const {
  const bool command_line = kind == Kind::kCommandLine;
  const std::string masked = MaskEach(std::string(text), secrets_);
  std::string shown =
      EscapeControls(masked, command_line ? Tabs::kKeep : Tabs::kEscape);
  if (shown != masked) shown = MaskEach(std::move(shown), secrets_);
  shown = MaskEach(std::move(shown), escaped_);
  return CutShown(
      std::move(shown),
      command_line ? kMaxShownCommandLineBytes : kMaxShownFieldBytes,
      text.size());
}
