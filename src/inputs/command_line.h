// SPDX-License-Identifier: Apache-2.0
// The command line: its text, its twelve argument slots and the agent
// address held by a link's slot.
//
// The program takes twelve arguments separated by single blanks (space or
// TAB); a double quote, wherever it stands, switches quoting on or off and is
// never kept, so text in quotes may hold blanks. These functions only cut
// text; checking and converting the slots is up to the caller.
#ifndef ZORVEL_INPUTS_COMMAND_LINE_H_
#define ZORVEL_INPUTS_COMMAND_LINE_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A command-line text must be shorter than this.
constexpr size_t kMaxCommandLineChars = 32767;

// The number of argument slots. Slot n (1 to 12) is ArgSlots index n - 1.
constexpr int kArgSlots = 12;
using ArgSlots = std::array<std::string, kArgSlots>;

// FormCommandLine returns the command-line text for the argument list the
// system hands over: each argument that is empty or holds a space or a TAB
// is wrapped in double quotes, a double quote inside an argument is kept as
// it is, and the arguments are joined by single spaces. An argument list
// without double quotes splits back (SplitArgs) into the same arguments.
std::string FormCommandLine(const std::vector<std::string>& args);

// SplitSlots returns the twelve slots cut from `text`, one character at a
// time: a double quote switches quote mode and is dropped; in quote mode a
// character joins the current slot; outside it, a space or TAB moves on to
// the next slot (and is dropped) until slot 12 is current, after which it
// joins slot 12; any other character joins the current slot. So two blanks
// in a row leave an empty slot, and slot 12 takes the rest of the text.
// Never fails, whatever the length of `text`, so the read community can be
// found (to be masked) even in a text too long to accept.
ArgSlots SplitSlots(std::string_view text);

// CheckCommandLineLength throws Failure("Command line too long") when `text`
// has kMaxCommandLineChars characters or more.
void CheckCommandLineLength(std::string_view text);

// SplitArgs checks the length of `text` (CheckCommandLineLength) and then
// returns SplitSlots(text). Throws Failure("Command line too long") for a
// text that is too long.
ArgSlots SplitArgs(std::string_view text);

// ReadCommunity returns the read community as the run takes it: slot 4 of
// the text formed from `args` (SplitSlots), whatever its length.
std::string ReadCommunity(const std::vector<std::string>& args);

// ReadCommunityForms returns the read community in the forms the command
// line holds it: slot 4 of the text formed from `args`, and the fourth
// argument as given. They differ when it was written with double quotes
// (se""cret, or an unclosed my"pw); either may be empty, and both are what
// the debug log must never show.
std::vector<std::string> ReadCommunityForms(
    const std::vector<std::string>& args);

// An agent address as written in a link's slot: host, ":", UDP port, or an
// IPv6 address in brackets, ":", UDP port ("[2001:db8::1]:161").
struct AgentAddress {
  bool hasColon = false;  // false: the slot holds no ":" at all
  std::string host;       // text before the first ":", or inside the brackets
  std::string portText;   // text after that ":", unconverted
};

// SplitAgent cuts `slot` into host and port text. A slot that starts with
// "[" is the bracket form: the host is the text inside the brackets and the
// port text what follows "]:"; without "]:" the host is empty and the port
// text is the whole slot, which is no number. Any other slot is cut at its
// first ":"; without a ":" it returns hasColon false and empty host and
// portText. Never fails.
AgentAddress SplitAgent(std::string_view slot);

#endif  // ZORVEL_INPUTS_COMMAND_LINE_H_
