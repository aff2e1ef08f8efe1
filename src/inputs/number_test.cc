// SPDX-License-Identifier: Apache-2.0
#include "inputs/number.h"

#include <string>

#include "base/failure.h"
#include "gtest/gtest.h"

namespace {

constexpr NumberError kNone = NumberError::kNone;
constexpr NumberError kNotNumeric = NumberError::kNotNumeric;
constexpr NumberError kOverflow = NumberError::kOverflow;

struct ConversionCase {
  const char* text;
  int bits;
  NumberError error;
  int32_t value;  // when error is kNone
};

const ConversionCase kConversionCases[] = {
    // Plain forms, spaces set aside at either end.
    {"0", 32, kNone, 0},
    {"12", 32, kNone, 12},
    {"  12  ", 32, kNone, 12},
    {"+7", 32, kNone, 7},
    {"-7", 32, kNone, -7},
    {"007", 32, kNone, 7},
    {"-0", 32, kNone, 0},
    {"5.", 32, kNone, 5},
    {".5", 32, kNone, 0},
    {"1.5e1", 32, kNone, 15},
    {"15E-1", 32, kNone, 2},
    {"1e+3", 32, kNone, 1000},
    {"0e999999999", 32, kNone, 0},
    // Round to nearest, halves to even.
    {"2.5", 32, kNone, 2},
    {"3.5", 32, kNone, 4},
    {"6.5", 32, kNone, 6},
    {"7.5", 32, kNone, 8},
    {"-2.5", 32, kNone, -2},
    {"-3.5", 32, kNone, -4},
    {"0.5", 32, kNone, 0},
    {"1.49999", 32, kNone, 1},
    {"2.51", 32, kNone, 3},
    {"-0.4", 32, kNone, 0},
    {"-0.6", 32, kNone, -1},
    {"0.5000000000000000001", 32, kNone, 1},
    {"2.5000000000000000000", 32, kNone, 2},
    {"0.05e1", 32, kNone, 0},
    {"0.051e1", 32, kNone, 1},
    {"1e-400", 32, kNone, 0},
    // 32-bit limits: the decision is made on the exact decimal value.
    {"2147483647", 32, kNone, 2147483647},
    {"2147483647.4", 32, kNone, 2147483647},
    {"2147483646.5", 32, kNone, 2147483646},
    {"2147483647.5", 32, kOverflow, 0},
    {"2147483648", 32, kOverflow, 0},
    {"-2147483648", 32, kNone, -2147483647 - 1},
    {"-2147483648.5", 32, kNone, -2147483647 - 1},
    {"-2147483648.6", 32, kOverflow, 0},
    {"-2147483649", 32, kOverflow, 0},
    {"9999999999", 32, kOverflow, 0},
    {"10000000000", 32, kOverflow, 0},
    {"2.147483647e9", 32, kNone, 2147483647},
    {"21474836475e-1", 32, kOverflow, 0},
    {"1e400", 32, kOverflow, 0},
    {"1e999999999999999999999", 32, kOverflow, 0},
    {"-1e999999999999999999999", 32, kOverflow, 0},
    // 16-bit limits.
    {"32767", 16, kNone, 32767},
    {"32767.5", 16, kOverflow, 0},
    {"32766.5", 16, kNone, 32766},
    {"32768", 16, kOverflow, 0},
    {"-32768", 16, kNone, -32768},
    {"-32768.5", 16, kNone, -32768},
    {"-32769", 16, kOverflow, 0},
    {"70000", 16, kOverflow, 0},
    // Not numeric.
    {"", 32, kNotNumeric, 0},
    {"   ", 32, kNotNumeric, 0},
    {".", 32, kNotNumeric, 0},
    {"+", 32, kNotNumeric, 0},
    {"-.", 32, kNotNumeric, 0},
    {"e5", 32, kNotNumeric, 0},
    {".e5", 32, kNotNumeric, 0},
    {"1e", 32, kNotNumeric, 0},
    {"1e+", 32, kNotNumeric, 0},
    {"1e2.5", 32, kNotNumeric, 0},
    {"1.2.3", 32, kNotNumeric, 0},
    {"1 2", 32, kNotNumeric, 0},
    {"- 1", 32, kNotNumeric, 0},
    {"+-1", 32, kNotNumeric, 0},
    {"1-", 32, kNotNumeric, 0},
    {"0x10", 32, kNotNumeric, 0},
    {"1,000", 32, kNotNumeric, 0},
    {"1,5", 32, kNotNumeric, 0},
    {"\t1", 32, kNotNumeric, 0},
    {"1\t", 32, kNotNumeric, 0},
    {"1d2", 32, kNotNumeric, 0},
    {"$1", 32, kNotNumeric, 0},
    {"inf", 32, kNotNumeric, 0},
    {"nan", 32, kNotNumeric, 0},
};

TEST(Number, ConvertsExactlyOrRefuses) {
  for (const ConversionCase& c : kConversionCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" to " +
                 std::to_string(c.bits) + " bits");
    int32_t value = -99;
    EXPECT_EQ(ConvertToInteger(c.text, c.bits, &value), c.error);
    EXPECT_EQ(value, c.error == kNone ? c.value : -99);
    EXPECT_EQ(IsNumeric(c.text), c.error != kNotNumeric);
  }
}

TEST(Number, EmbeddedNulIsNotNumeric) {
  int32_t value = 0;
  EXPECT_EQ(ConvertToInteger(std::string_view("1\0", 2), 32, &value),
            kNotNumeric);
}

// The conversion must stay exact and linear however long the text is.
TEST(Number, MillionDigitTexts) {
  const std::string zeros(1'000'000, '0');
  struct {
    std::string text;
    NumberError error;
    int32_t value;
  } cases[] = {
      {"1" + zeros, kOverflow, 0},
      {zeros + "42", kNone, 42},
      {"0." + zeros + "9", kNone, 0},
      {"0.5" + zeros, kNone, 0},
      {"0.5" + zeros + "1", kNone, 1},
      {"1" + zeros + "e-1000000", kNone, 1},
      {"1" + zeros + "e-999990", kOverflow, 0},
      {"1" + zeros + "e-999991", kNone, 1000000000},
      {"35" + zeros + "e-1000001", kNone, 4},
      {"25" + zeros + "e-1000001", kNone, 2},
      {"25" + zeros + "1e-1000002", kNone, 3},
      {"1e1" + zeros, kOverflow, 0},
      {"1e" + zeros + "9", kNone, 1000000000},
      {"1e-1" + zeros, kNone, 0},
      {"1e-" + std::string(1'000'000, '9'), kNone, 0},
      {zeros + "." + zeros, kNone, 0},
      {std::string(1'000'000, '9') + "x", kNotNumeric, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + "... of " +
                 std::to_string(c.text.size()) + " chars");
    int32_t value = 0;
    EXPECT_EQ(ConvertToInteger(c.text, 32, &value), c.error);
    if (c.error == kNone) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(Number, ThrowingWrappersNameTheFailureOnly) {
  EXPECT_EQ(ToInt32(" -12.5 "), -12);
  EXPECT_EQ(ToInt16("-32768"), -32768);
  struct {
    const char* text;
    bool sixteen;
    const char* description;
  } failures[] = {
      {"secret", false, "Type mismatch"}, {"", false, "Type mismatch"},
      {"2147483648", false, "Overflow"},  {"secret", true, "Type mismatch"},
      {"32768", true, "Overflow"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.text);
    try {
      if (f.sixteen) {
        ToInt16(f.text);
      } else {
        ToInt32(f.text);
      }
      ADD_FAILURE() << "no Failure thrown";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.description(), f.description);
    }
  }
}

TEST(Number, EqualsOneOnExactValue) {
  struct {
    const char* text;
    std::optional<bool> equalsOne;
  } cases[] = {
      {"1", true},
      {" 1 ", true},
      {"+1", true},
      {"1.0", true},
      {"01.000", true},
      {"0.1e1", true},
      {"10e-1", true},
      {".001E+3", true},
      {"1.0000000000000000001", false},
      {"0.9999999999999999999", false},
      {"-1", false},
      {"2", false},
      {"0", false},
      {"11", false},
      {"1e1", false},
      {"0.1", false},
      {"1e-999999999999999999999", false},
      {"", std::nullopt},
      {"one", std::nullopt},
      {"1.", true},
      {"1x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumericEqualsOne(c.text), c.equalsOne);
  }
}

}  // namespace
