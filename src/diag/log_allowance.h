// SPDX-License-Identifier: Apache-2.0
// LogAllowance: how many lines agents can still make a run write.
//
// Agents decide how many snmp_resp and "Set Response" lines a run writes:
// every answer that names the asked interface is logged, even one to an old
// or unknown request. So a run logs only the first few answers carrying each
// request-id that a GET carried, a few answers carrying any other id, and
// the first few "Set Response" lines. A GET's own answers (its id, from its
// agent) have lines of their own, so the first answer to each GET is logged
// whatever came before it. Holding a line back changes nothing else: the
// answer is handled as if it were logged.
//
// With the room each line gives a text from outside (log_text.h), that
// bounds the log: kMaxRunLogBytes below.
#ifndef ZORVEL_DIAG_LOG_ALLOWANCE_H_
#define ZORVEL_DIAG_LOG_ALLOWANCE_H_

#include <cstddef>
#include <cstdint>
#include <map>

class LogAllowance {
 public:
  static constexpr int kAnswerLinesPerRequest = 3;
  static constexpr int kStrayAnswerLines = 8;
  static constexpr int kSetResponseLines = 3;

  // TakeAnswerLine is true when the snmp_resp line of an answer carrying
  // `answerId` may be written, and counts it. The GETs so far carried the
  // request-ids 1 to `latestGetId`; `own` is true for the latest GET's own
  // answer (SnmpManager::answersLatestRequest).
  bool TakeAnswerLine(int32_t answerId, int32_t latestGetId, bool own);
  // AnswerLineLeft is whether TakeAnswerLine(answerId, latestGetId, false)
  // would be true now; it counts nothing.
  bool AnswerLineLeft(int32_t answerId, int32_t latestGetId) const;
  // TakeSetResponseLine is true when a "Set Response" line may be written,
  // and counts it.
  bool TakeSetResponseLine();

 private:
  std::map<int32_t, int> answer_lines_;  // by request-id a GET carried
  std::map<int32_t, int> own_lines_;     // the GET's own answers, by its id
  int stray_answer_lines_ = 0;
  int set_response_lines_ = 0;
};

// The most bytes one run appends to its two logs together, whatever agents
// send and whatever the command line holds. The sum of the worst cases
// (F = a field at its room, 1024 + 33 bytes; C = the command line at its
// room, 128 KiB + 33; 23-byte stamps, CR LF) is 418 869 bytes:
//   the command line twice (an argument error whose line cannot be written
//   goes to the numbered log too), each with its companion line  264 454
//   10 Readini lines (IniFaults::kListed faults, the one that stopped
//   the reading, the count of the rest), each 1 093; the manager's
//   start or failure, 1 113                                       12 043
//   8 snmp_get lines (4 links, 2 attempts; host and name fields)  17 368
//   (a link's line of a lookup that could not run, its host field and
//   a reason of the system's, under 128 bytes, takes the place of its
//   second snmp_get line and is shorter)
//   (8 x 3 + 8 x 3 + 8) snmp_resp lines                           121 352
//   verdict, set sent, 3 set responses                               346
//   the SnmpSend line of an unusable SNMPv3 user, or of a crypto
//   library that cannot be loaded (never both), once               1 094
//   2 error lines (a report whose line fails passes to its caller) 2 212
constexpr size_t kMaxRunLogBytes = 448 * 1024;

#endif  // ZORVEL_DIAG_LOG_ALLOWANCE_H_
