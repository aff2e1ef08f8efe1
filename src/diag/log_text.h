// SPDX-License-Identifier: Apache-2.0
// How text from outside the program shows in the debug log.
//
// Agents' names and values, hosts, failure descriptions and the command line
// are written so that they cannot end or start a line, move a terminal's
// cursor or fake a field, never show the read community, and take bounded
// room:
//
//   1. the community, in every form it was given, becomes "****";
//   2. C0 controls, DEL, the C1 controls in their UTF-8 form (C2 80 to
//      C2 9F), and the Unicode line and paragraph separators and
//      bidirectional controls (U+2028, U+2029, U+200E, U+200F, U+202A to
//      U+202E, U+2066 to U+2069) become \xHH per byte; TAB too, except in
//      the command line, whose TABs are part of its text and separate no
//      field;
//   3. where escaping changed the text, the community is masked again, and
//      its escaped forms always are, so no line shows it either way (a
//      community "\x0A" in an escaped LF, or "a\x09b" for "a<TAB>b");
//   4. text beyond its room is cut, and the cut is marked in the same line.
//
// Valid UTF-8 and all other bytes pass unchanged. The same text shows the
// same in every line.
#ifndef ZORVEL_DIAG_LOG_TEXT_H_
#define ZORVEL_DIAG_LOG_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most bytes a line shows of one text from outside, before the cut
// marker: a field (an agent's name or value, a host, a failure description)
// or the command line. 128 KiB holds any command line the probe accepts
// (under 32767 characters) even when every character is escaped.
constexpr size_t kMaxShownFieldBytes = 1024;
constexpr size_t kMaxShownCommandLineBytes = 128 * 1024;
// The cut marker "[cut: <bytes> bytes]" is at most this long.
constexpr size_t kMaxCutMarkerBytes = 33;

enum class Tabs { kEscape, kKeep };

// EscapeControls writes C0 controls, DEL, UTF-8 C1 controls and the UTF-8
// line, paragraph and direction controls listed above as \xHH, one escape
// per byte, and TAB likewise unless `tabs` is kKeep. Every other byte is
// copied.
std::string EscapeControls(std::string_view text, Tabs tabs);

// MaskCommunity replaces every occurrence of `community`, searched from the
// left without overlap, by "****". An empty community changes nothing.
// Linear in the text, whatever it holds.
std::string MaskCommunity(std::string_view text, std::string_view community);

// CutShown keeps the first `max` bytes of `shown` (fewer where the cut would
// split an escape or a UTF-8 character) and appends "[cut: <size> bytes]",
// `size` being the size of the text as it came. A text of at most `max`
// bytes is returned unchanged.
std::string CutShown(std::string shown, size_t max, size_t size);

// LogText shows text from outside as the log writes it, hiding the texts
// it was made with (the read community, as read and as given).
class LogText {
 public:
  enum class Kind { kField, kCommandLine };

  // A LogText with nothing to hide.
  LogText() = default;
  explicit LogText(const std::vector<std::string>& secrets);

  // Show returns `text` masked, escaped and cut as the file comment says.
  std::string Show(std::string_view text, Kind kind) const;

 private:
  std::vector<std::string> secrets_;  // as given, longest first
  std::vector<std::string> escaped_;  // their escaped forms that differ
};

#endif  // ZORVEL_DIAG_LOG_TEXT_H_
