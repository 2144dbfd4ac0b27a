/*
 * Pins down the text form of numbers, the reading of numbers out of field text and the rounding
 * rules. The first two tests walk a table, and since EXPECT does not stop a test, one run shows
 * each failing row. The third checks ties directly.
 */
#include <gtest/gtest.h>

#include "console/numbers.h"

TEST(NumberText, FollowsTheNumberRule) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // The argument's type picks the form: a float shows up to seven digits and an E exponent, a
  // double uses D. Non-negative numbers keep a blank where the minus would stand.
  const Case cases[] = {
      {"zero", number_text(0.0f), " 0"},
      {"whole", number_text(5.0f), " 5"},
      {"negative", number_text(-5.0f), "-5"},
      {"no leading zero", number_text(0.5f), " .5"},
      {"fraction", number_text(5.7f), " 5.7"},
      {"negative fraction", number_text(-0.25f), "-.25"},
      {"seven digits", number_text(1234567.0f), " 1234567"},
      {"eight digits switch to exponent", number_text(12345678.0f), " 1.234568E+07"},
      {"small switches to exponent", number_text(0.00001f), " 1E-05"},
      {"thousandth stays fixed", number_text(0.001f), " .001"},
      {"rounded to seven digits", number_text(2.0f / 3.0f), " .6666667"},
      {"16-bit", number_text(int16_t{-32768}), "-32768"},
      {"16-bit positive", number_text(int16_t{32767}), " 32767"},
      {"32-bit", number_text(int32_t{2000000000}), " 2000000000"},
      {"64-bit keeps sixteen digits", number_text(3.1415926), " 3.1415926"},
      {"64-bit exponent", number_text(1e20), " 1D+20"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(NumberValue, ReadsLikeTheFieldsNeed) {
  struct Case {
    const char* text;
    double expected;
  };
  // Blanks are skipped even between digits, and reading stops at what cannot belong to the number,
  // so "12-" gives 12.
  const Case cases[] = {
      {"12-                          ", 12},  {"9                            ", 9},
      {"", 0},                                {"-58     ", -58},
      {" 24.94", 24.94},                      {"1E-05", 1e-05},
      {"1 2", 12},                            {"abc", 0},
      {".5", 0.5},                            {"+7x", 7},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(number_value(c.text), c.expected) << c.text;
}

// On a tie to_int16 takes the even neighbour, shown_whole the higher one, so -2.5 is shown as -2.
TEST(Rounding, HalvesGoToEvenInIntegersButUpWhenShown) {
  EXPECT_EQ(to_int16(2.5), 2);
  EXPECT_EQ(to_int16(3.5), 4);
  EXPECT_EQ(to_int16(-2.5), -2);
  EXPECT_EQ(to_int16(2.4999), 2);
  EXPECT_EQ(shown_whole(2.5), 3);
  EXPECT_EQ(shown_whole(-2.5), -2);
  EXPECT_EQ(store32(0.1), 0.1f);
}
