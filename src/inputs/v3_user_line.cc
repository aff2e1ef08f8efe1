// SPDX-License-Identifier: Apache-2.0
#include "inputs/v3_user_line.h"

#include <algorithm>
#include <array>
#include <optional>

#include "codec/v3_message.h"

namespace {

constexpr std::string_view kMasterFlag = "-m";
constexpr std::string_view kLocalizedFlag = "-l";
constexpr std::string_view kMalformed =
    "malformed line (AUTH AUTHKEY [PRIV PRIVKEY])";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Drops the blanks and byte-order marks at the front of `*text`.
void SkipBlanksAndMarks(std::string_view* text) {
  for (;;) {
    if (!text->empty() && IsBlank(text->front())) {
      text->remove_prefix(1);
    } else if (text->starts_with(kByteOrderMark)) {
      text->remove_prefix(kByteOrderMark.size());
    } else {
      return;
    }
  }
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The most words a line holds: AUTH -m KEY PRIV -m KEY.
constexpr size_t kMaxWords = 6;

// The words of the value, taken from the front.
class WordList {
 public:
  // Split splits `value` into words; false when a quote is not closed, is
  // followed by something other than a blank, or stands inside a word, or
  // when there are more than kMaxWords words.
  bool Split(std::string_view value) {
    size_t at = 0;
    for (;;) {
      while (at < value.size() && IsBlank(value[at])) ++at;
      if (at == value.size()) return true;
      if (count_ == kMaxWords) return false;
      size_t end;
      if (value[at] == '"') {
        const size_t close = value.find('"', at + 1);
        if (close == std::string_view::npos) return false;
        end = close + 1;
        if (end < value.size() && !IsBlank(value[end])) return false;
        words_[count_++] = value.substr(at + 1, close - at - 1);
      } else {
        end = at;
        while (end < value.size() && !IsBlank(value[end])) {
          if (value[end] == '"') return false;
          ++end;
        }
        words_[count_++] = value.substr(at, end - at);
      }
      at = end;
    }
  }
  bool done() const { return at_ == count_; }
  std::optional<std::string_view> Take() {
    if (done()) return std::nullopt;
    return words_[at_++];
  }
  bool TakeIf(std::string_view word) {
    if (done() || words_[at_] != word) return false;
    ++at_;
    return true;
  }

 private:
  std::array<std::string_view, kMaxWords> words_;
  size_t count_ = 0;
  size_t at_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// FromHex returns the bytes `hex` spells ("0x" in front optional), straight
// into a Secret; nullopt when it is no even number of hex digits.
std::optional<Secret> FromHex(std::string_view hex) {
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  Secret bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.data()[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

// The lengths a key may have: one for a master key, up to two for a
// localised one.
struct KeyLengths {
  size_t master;
  size_t localized;
  size_t localized_too;  // another length taken, or 0
};

std::string LengthsWanted(size_t length, size_t other) {
  std::string text = std::to_string(length) + " bytes (" +
                     std::to_string(2 * length) + " hex digits)";
  if (other != 0 && other != length) {
    text = std::to_string(std::min(length, other)) + " or " +
           std::to_string(std::max(length, other)) + " bytes (" +
           std::to_string(2 * std::min(length, other)) + " or " +
           std::to_string(2 * std::max(length, other)) + " hex digits)";
  }
  return text;
}

// TakeKey takes one key (PASSPHRASE, -m HEX or -l HEX) of the protocol
// `what` ("authentication" or "privacy"); returns it, or sets `*failure`.
std::optional<UserKey> TakeKey(WordList& words, std::string_view what,
                               KeyLengths lengths, std::string* failure) {
  KeyForm form = KeyForm::kPassphrase;
  if (words.TakeIf(kMasterFlag)) {
    form = KeyForm::kMaster;
  } else if (words.TakeIf(kLocalizedFlag)) {
    form = KeyForm::kLocalized;
  }
  const std::optional<std::string_view> word = words.Take();
  if (!word) {
    *failure = kMalformed;
    return std::nullopt;
  }
  if (form == KeyForm::kPassphrase) {
    if (word->size() < kMinPassphraseBytes) {
      *failure = std::string(what) + " passphrase shorter than 8 characters";
      return std::nullopt;
    }
    return UserKey{form, Secret(*word)};
  }
  std::optional<Secret> key = FromHex(*word);
  if (!key) {
    *failure = std::string(what) + " key is no even number of hex digits";
    return std::nullopt;
  }
  const bool master = form == KeyForm::kMaster;
  const size_t length = master ? lengths.master : lengths.localized;
  const size_t other = master ? 0 : lengths.localized_too;
  if (key->size() != length && (other == 0 || key->size() != other)) {
    *failure = std::string(what) + (master ? " -m" : " -l") +
               " key of the wrong length: " + LengthsWanted(length, other) +
               " wanted";
    return std::nullopt;
  }
  return UserKey{form, std::move(*key)};
}

std::string Refused(std::string_view why) {
  return "SNMPv3 user refused: " + std::string(why);
}

}  // namespace

std::optional<std::string_view> AfterUserKeyPrefix(std::string_view text) {
  // The common spelling first: a file of many users reads each key once.
  if (text.starts_with(kV3UserKeyPrefix)) {
    text.remove_prefix(kV3UserKeyPrefix.size());
    SkipBlanksAndMarks(&text);
    return text;
  }
  for (const char wanted : kV3UserKeyPrefix) {
    SkipBlanksAndMarks(&text);
    if (text.empty() || AsciiLower(text.front()) != AsciiLower(wanted)) {
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  SkipBlanksAndMarks(&text);
  return text;
}

std::string_view TrimBlanksAndMarks(std::string_view text) {
  SkipBlanksAndMarks(&text);
  for (;;) {
    if (!text.empty() && IsBlank(text.back())) {
      text.remove_suffix(1);
    } else if (text.ends_with(kByteOrderMark)) {
      text.remove_suffix(kByteOrderMark.size());
    } else {
      return text;
    }
  }
}

bool IsUserName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserNameBytes) return false;
  for (const char c : name) {
    if (c < '!' || c > '~' || c == '"' || c == '\'' || c == '=') return false;
  }
  return true;
}

std::variant<UsmUser, std::string> ParseV3User(std::string_view name,
                                               std::string_view value) {
  WordList words;
  if (!words.Split(value)) return Refused(kMalformed);
  if (words.done()) return UsmUser(std::string(name));

  const std::optional<AuthProtocol> auth = ParseAuthProtocol(*words.Take());
  if (!auth) return Refused("unknown authentication protocol");
  const size_t auth_length = AuthKeyLength(*auth);
  std::string failure;
  std::optional<UserKey> auth_key =
      TakeKey(words, "authentication", {auth_length, auth_length, 0}, &failure);
  if (!auth_key) return Refused(failure);
  if (words.done()) {
    return UsmUser(std::string(name), *auth, std::move(*auth_key));
  }

  const std::optional<PrivProtocol> priv = ParsePrivProtocol(*words.Take());
  if (!priv) return Refused("unknown privacy protocol");
  // A localised privacy key is Kul, as snmpget -3K takes it, or the
  // cipher's key material made of it.
  std::optional<UserKey> priv_key =
      TakeKey(words, "privacy",
              {auth_length, PrivKeyLength(*priv), auth_length}, &failure);
  if (!priv_key) return Refused(failure);
  if (!words.done()) return Refused(kMalformed);
  return UsmUser(std::string(name), *auth, std::move(*auth_key), *priv,
                 std::move(*priv_key));
}
