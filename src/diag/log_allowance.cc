// SPDX-License-Identifier: Apache-2.0
#include "diag/log_allowance.h"

namespace {

// Counts a line into `written` when it is still below `most`.
bool Take(int& written, int most) {
  if (written >= most) return false;
  ++written;
  return true;
}

}  // namespace

bool LogAllowance::TakeAnswerLine(int32_t answerId, int32_t latestGetId,
                                  bool own) {
  // Keyed only by ids GETs carried: at most two entries a GET.
  if (answerId >= 1 && answerId <= latestGetId) {
    return Take((own ? own_lines_ : answer_lines_)[answerId],
                kAnswerLinesPerRequest);
  }
  return Take(stray_answer_lines_, kStrayAnswerLines);
}

bool LogAllowance::AnswerLineLeft(int32_t answerId, int32_t latestGetId) const {
  if (answerId >= 1 && answerId <= latestGetId) {
    const auto written = answer_lines_.find(answerId);
    return written == answer_lines_.end() ||
           written->second < kAnswerLinesPerRequest;
  }
  return stray_answer_lines_ < kStrayAnswerLines;
}

bool LogAllowance::TakeSetResponseLine() {
  return Take(set_response_lines_, kSetResponseLines);
}
