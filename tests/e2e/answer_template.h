// SPDX-License-Identifier: Apache-2.0
// Answers written by hand as hex templates, filled in with the request-id of
// the request they answer, for agents that send bytes the codec would not
// write:
//
//   30 [ 02 01 00 04 [ 'public' ] A2 L4[ 02 04 ID4 ... ] ] FF
//
// Tokens are separated by blanks:
//   2B          one byte, in hex
//   'text'      the bytes of text (without blanks)
//   ID          the request-id's INTEGER contents in the shortest form
//   ID4         the same in exactly 4 bytes, sign-extended (ID1 to ID9)
//   [ ... ]     the length of what lies inside, shortest form, then it
//   L4[ ... ]   the same with the length in long form, in 4 bytes (L1 to L9)
#ifndef ZORVEL_E2E_ANSWER_TEMPLATE_H_
#define ZORVEL_E2E_ANSWER_TEMPLATE_H_

#include <cstdint>
#include <string>
#include <string_view>

// AnswerBytes returns the bytes of `answer` for the request-id `id`. A
// malformed template, or an ID that does not fit its width, fails the test
// and gives empty bytes.
std::string AnswerBytes(std::string_view answer, int32_t id);

#endif  // ZORVEL_E2E_ANSWER_TEMPLATE_H_
