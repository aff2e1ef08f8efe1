// SPDX-License-Identifier: Apache-2.0
#include "diag/time_stamp.h"

#include "base/host.h"

namespace {

// Appends `value` as exactly `width` digits (0 <= value < 10^width).
void AppendDigits(std::string& out, int value, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

}  // namespace

std::string FormatTimeStamp(const LocalTime& t) {
  std::string out;
  out.reserve(23);
  AppendDigits(out, t.year, 4);
  out += '-';
  AppendDigits(out, t.month, 2);
  out += '-';
  AppendDigits(out, t.day, 2);
  out += ' ';
  AppendDigits(out, t.hour, 2);
  out += ':';
  AppendDigits(out, t.minute, 2);
  out += ':';
  AppendDigits(out, t.second, 2);
  out += '.';
  AppendDigits(out, t.millisecond, 3);
  return out;
}

std::string TimeStamp(Host& host) { return FormatTimeStamp(host.Now()); }
