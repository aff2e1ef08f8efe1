// SPDX-License-Identifier: Apache-2.0
#include "inputs/command_line.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "base/failure.h"
#include "gtest/gtest.h"

namespace {

// The slots given, then empty ones up to slot 12.
ArgSlots Slots(std::initializer_list<const char*> filled) {
  ArgSlots slots;
  size_t i = 0;
  for (const char* text : filled) slots[i++] = text;
  return slots;
}

const char kTwelve[] = "Core 17 1 public 10.0.0.1:161 3 h2:161 4 h3:162 5 :1 6";

TEST(SplitArgs, CutsTextIntoTwelveSlots) {
  struct {
    const char* why;
    std::string text;
    ArgSlots slots;
  } cases[] = {
      {"single spaces", kTwelve,
       Slots({"Core", "17", "1", "public", "10.0.0.1:161", "3", "h2:161", "4",
              "h3:162", "5", ":1", "6"})},
      {"TABs and spaces", "a\tb c\td e f g h i j k l",
       Slots({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})},
      {"empty text", "", Slots({})},
      {"fewer than twelve", "a b c", Slots({"a", "b", "c"})},
      {"two blanks leave an empty slot", "a  b", Slots({"a", "", "b"})},
      {"space then TAB", "a \tb", Slots({"a", "", "b"})},
      {"leading blank leaves slot 1 empty", " a", Slots({"", "a"})},
      {"a thirteenth argument joins slot 12 with its blank",
       "a b c d e f g h i j k l m",
       Slots({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l m"})},
      {"blanks after the twelfth join slot 12", "a b c d e f g h i j k 12 \t",
       Slots({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "12 \t"})},
      {"eleven blanks reach slot 12 then stay", "           x  y",
       Slots({"", "", "", "", "", "", "", "", "", "", "", "x  y"})},
      {"quoted blank is kept, quotes dropped", "\"my test\" 17",
       Slots({"my test", "17"})},
      {"quoted TAB is kept", "\"a\tb\" c", Slots({"a\tb", "c"})},
      {"quotes mid-word are dropped", "ab\"c d\"e f", Slots({"abc de", "f"})},
      {"empty quotes leave an empty slot", "a \"\" b", Slots({"a", "", "b"})},
      {"empty quotes inside a word vanish", "a\"\"b c", Slots({"ab", "c"})},
      {"unclosed quote takes the rest", "a \"b c  d", Slots({"a", "b c  d"})},
      {"quotes are dropped in slot 12 too", "a b c d e f g h i j k \"l\" m",
       Slots({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l m"})},
      {"other bytes are kept", "a\r\nb\x01\xff c",
       Slots({"a\r\nb\x01\xff", "c"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(SplitArgs(c.text), c.slots);
  }
}

TEST(SplitArgs, RefusesTextOf32767CharsOrMore) {
  EXPECT_EQ(SplitArgs(std::string(32766, 'x'))[0].size(), 32766u);
  for (size_t size : {size_t{32767}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string text = "a b c " + std::string(size - 6, 'x');
    try {
      SplitArgs(text);
      ADD_FAILURE() << "no Failure thrown";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.description(), "Command line too long");
    }
    // The slots can still be cut, to find the community to mask.
    EXPECT_EQ(SplitSlots(text)[2], "c");
  }
}

TEST(FormCommandLine, QuotesOnlyWhatNeedsIt) {
  struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a b"},
      {{"my test", "17"}, "\"my test\" 17"},
      {{"a\tb"}, "\"a\tb\""},
      {{"", "x", ""}, "\"\" x \"\""},
      {{"say\"hi\""}, "say\"hi\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormCommandLine(c.args), c.text);
  }
}

TEST(FormCommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::string> args = {"Core link", "17", "",       "pub lic",
                                         "h1:161",    "3",  "h2:161", "\t",
                                         "h3:161",    "5",  "h4:161", "6"};
  const ArgSlots slots = SplitArgs(FormCommandLine(args));
  EXPECT_EQ(std::vector<std::string>(slots.begin(), slots.end()), args);
}

TEST(SplitAgent, CutsAtTheFirstColonOrAfterTheBrackets) {
  struct {
    const char* slot;
    bool hasColon;
    const char* host;
    const char* portText;
  } cases[] = {
      {"10.0.0.1:161", true, "10.0.0.1", "161"},
      {":161", true, "", "161"},
      {"host:", true, "host", ""},
      {":", true, "", ""},
      {"::1:161", true, "", ":1:161"},
      {"host:16 1", true, "host", "16 1"},
      {"host", false, "", ""},
      {"", false, "", ""},
      // The bracket form of an IPv6 address.
      {"[2001:db8::1]:161", true, "2001:db8::1", "161"},
      {"[::1]:1161", true, "::1", "1161"},
      {"[fe80::1%eth0]:161", true, "fe80::1%eth0", "161"},
      {"[::1]:", true, "::1", ""},            // empty port: refused
      {"[]:161", true, "", "161"},            // empty host: refused at send
      {"[zz::1]:161", true, "zz::1", "161"},  // no address: refused at send
      {"[::1]", true, "", "[::1]"},           // no port: not a number
      {"[::1]161", true, "", "[::1]161"},
      {"[::1", true, "", "[::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const AgentAddress agent = SplitAgent(c.slot);
    EXPECT_EQ(agent.hasColon, c.hasColon);
    EXPECT_EQ(agent.host, c.host);
    EXPECT_EQ(agent.portText, c.portText);
  }
}

}  // namespace
