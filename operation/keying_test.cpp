// The pure rules of operation: the keying counts, the encoder, the own
// suffix and the clock grid of the periods.
#include <gtest/gtest.h>

#include <cmath>

#include "operation/operation.h"

namespace {

// The message dot is cut to a whole count before the calibration scales it, the identification dot
// is not cut at all. With calibration 21 the scale is 21 / 10.5 = 2, so 1000 LPM gives trunc(97.5)
// * 2 = 194, where scaling first would give 195.
TEST(KeyingTimes, CountsFollowTheSpeedsAndTheCalibration) {
  struct Case {
    const char* what;
    int16_t ms_speed, id_speed;
    float calibration;
    float message_dot, identification_dot, lead_in_pause;
  };
  const Case cases[] = {
      {"1000 LPM: 97.5 truncated to 97", 1000, 60, 10.5f, 97, 1624, 3000},
      {"3000 LPM: 32.5 truncated to 32", 3000, 60, 10.5f, 32, 1624, 3000},
      {"4000 LPM", 4000, 80, 10.5f, 24, 1218, 3000},
      {"calibration 21 doubles every count", 1000, 60, 21, 194, 3248, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyingTimes t = keying_times_for(c.ms_speed, c.id_speed, c.calibration, 1.7f);
    EXPECT_FLOAT_EQ(t.message_dot, c.message_dot);
    EXPECT_FLOAT_EQ(t.message_dash, 3 * c.message_dot);
    EXPECT_FLOAT_EQ(t.message_letter_base, c.message_dot);
    // The quotient by the identification speed is rounded to a float before it is multiplied by
    // 97440, so 97440 / 60 = 1624 is met only closely; the dash triples that error, hence the
    // tripled tolerance.
    EXPECT_NEAR(t.identification_dot, c.identification_dot, 0.01);
    EXPECT_NEAR(t.identification_dash, 3 * c.identification_dot, 0.03);
    EXPECT_FLOAT_EQ(t.lead_in_pause, c.lead_in_pause);
  }
}

// The unit is worked out here on its own: 97500 units, a dot at 1 LPM, last 6 s, which makes one
// unit about 61.5 us. Counts below one are raised to one; at 1000 LPM the lead-in pulse is 97 /
// 1000 = 0.097 units and relies on that.
TEST(KeyingTimes, DelaysLastTheirUnitsAndAtLeastOne) {
  const double unit_us = 6e6 / 97500;
  EXPECT_DOUBLE_EQ(delay_us(0.4f), unit_us);  // the lead-in pulse stays a pulse
  EXPECT_DOUBLE_EQ(delay_us(0), unit_us);
  EXPECT_DOUBLE_EQ(delay_us(2), 2 * unit_us);
  EXPECT_DOUBLE_EQ(delay_us(97), 97 * unit_us);  // about 6 ms: a dot at 1000 LPM
}

TEST(MorseTable, EncodesEveryCharacterAndNothingElse) {
  struct Case {
    char character;
    const char* code;  // nullptr: skipped
  };
  const Case cases[] = {{'A', ".-"},     {'a', ".-"},     {'z', "--.."},    {'0', "-----"},
                        {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"},  {'/', "-..-."},
                        {'?', "..--.."}, {'-', "-...-"},  {'=', nullptr},   {'+', nullptr},
                        {'!', nullptr},  {'\x9D', nullptr}, {'\0', nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    std::string_view code = sender_code_of(c.character);
    // A character to skip must give an empty code, which the generator takes as nothing to key.
    // The continue also keeps the null pointer out of the comparison below, which would read it as
    // a string.
    if (!c.code) {
      EXPECT_TRUE(code.empty());
      continue;
    }
    EXPECT_EQ(code, c.code);
  }
  EXPECT_TRUE(is_word_space(' '));
  EXPECT_TRUE(is_word_space('\r'));
  EXPECT_FALSE(is_word_space('_'));
}

TEST(Messages, OwnSuffixAndRogerPrefix) {
  struct Case {
    const char* my_call;
    const char* suffix;
  };
  // Up to four characters after the digit are expected whole, "/P" included; with five, as in
  // OH2ABCDE, only the last three remain. A call without a digit, AB, comes back as it is.
  const Case cases[] = {{"OH2XX", "XX"},      {"OH2ABC", "ABC"},  {"OH2ABCD", "ABCD"},
                        {"OH2ABCDE", "CDE"},  {"G3A", "A"},       {"OH2XX/P", "XX/P"},
                        {"AB", "AB"},         {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(own_suffix_of(c.my_call), c.suffix) << c.my_call;
  EXPECT_EQ(roger_prefix_of("OH2R"), "RR");
  EXPECT_EQ(roger_prefix_of("OH2XX"), "R");
}

TEST(PeriodGrid, BoundariesAndEndWindows) {
  using enum PeriodLength;
  struct Case {
    PeriodLength length;
    const char* time;
    bool boundary, end_window;
  };
  // The window is seconds 1 to 4 after a boundary: the boundary second itself and second 5 are
  // both outside. Each length is tried at minutes that belong to another one, so 12:32:30 must
  // count for two and a half minutes but not for five.
  const Case cases[] = {
      {one_minute, "12:31:00", true, false},
      {one_minute, "12:31:01", false, true},
      {one_minute, "12:31:04", false, true},
      {one_minute, "12:31:05", false, false},
      {two_minutes, "12:32:00", true, false},
      {two_minutes, "12:31:00", false, false},
      {two_minutes, "12:32:03", false, true},
      {two_minutes, "12:31:03", false, false},
      {two_and_a_half_minutes, "12:32:30", true, false},
      {two_and_a_half_minutes, "12:35:00", true, false},
      {two_and_a_half_minutes, "12:37:30", true, false},
      {two_and_a_half_minutes, "12:32:00", false, false},
      {two_and_a_half_minutes, "12:35:01", false, true},
      {two_and_a_half_minutes, "12:35:04", false, true},
      {two_and_a_half_minutes, "12:35:05", false, false},
      {two_and_a_half_minutes, "12:32:34", false, true},
      {five_minutes, "12:35:00", true, false},
      {five_minutes, "12:32:30", false, false},
      {five_minutes, "12:30:02", false, true},
      {none, "12:30:00", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.length) << " " << c.time);
    // atoi stops at the colon, so the offsets 3 and 6 pick out the minutes and the seconds.
    int16_t phase = clock_phase_of(std::atoi(c.time + 3), std::atoi(c.time + 6));
    EXPECT_EQ(is_period_boundary(c.length, phase), c.boundary);
    EXPECT_EQ(in_period_end_window(c.length, phase, std::atoi(c.time + 6)), c.end_window);
  }
  // Only the last digit of the minute counts, 7 * 100 + 30; ten minutes hold a whole number of
  // periods of every length.
  EXPECT_EQ(clock_phase_of(37, 30), 730);
}

// A window closes 5 s after its boundary, and one too soon after the transmission began is passed
// over: started at 12:30:59, the window closing at 12:31:05 is skipped for 12:32:05. Past midnight
// the seconds run on beyond 86400 instead of starting again at 0.
TEST(PeriodGrid, TheCloseOfTheNextEndWindow) {
  using enum PeriodLength;
  struct Case {
    const char* what;
    PeriodLength length;
    float now_s, tx_start_s, close_s;
  };
  const float at_12_30 = 45000;
  const Case cases[] = {
      {"inside the window of 12:32:30", two_and_a_half_minutes, at_12_30 + 151, at_12_30,
       at_12_30 + 155},
      {"just after it: the one of 12:35:00", two_and_a_half_minutes, at_12_30 + 156, at_12_30,
       at_12_30 + 305},
      {"one-minute periods: each minute", one_minute, at_12_30 + 122, at_12_30, at_12_30 + 125},
      {"within the first seven seconds: the next", one_minute, at_12_30 + 63, at_12_30 + 59,
       at_12_30 + 125},
      {"five-minute periods", five_minutes, at_12_30 + 240, at_12_30, at_12_30 + 305},
      {"over midnight", two_minutes, 86395, 86380, 86405},
      {"over midnight, stamped 0: the guard covers the first window", two_minutes, 86395, 0,
       86525},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(next_window_close_s(c.length, c.now_s, c.tx_start_s), c.close_s)
        << c.what;
  EXPECT_TRUE(std::isinf(next_window_close_s(none, at_12_30, at_12_30))) << "no such period";
}

// Times are compared as decimal numbers, so the window is not a fixed number of minutes. From
// 12:55:00 it ends at the full hour, because 125959 is followed by 130000. After 23:59:00 the new
// day's 000100 is the smaller number and does not count as passed.
TEST(PeriodGrid, QrtWindowInHhmmssArithmetic) {
  struct Case {
    const char* qrt;
    const char* now;
    bool passed;
  };
  const Case cases[] = {
      {"", "12:56:00", false},         {"12:55:00", "12:55:00", false},
      {"12:55:00", "12:55:01", true},  {"12:55:00", "12:59:59", true},
      {"12:55:00", "13:00:00", false},  // 130000 is already beyond 125500 + 1100
      {"12:55:00", "12:40:00", false}, {"23:59:00", "00:01:00", false},
  };
  for (const Case& c : cases) {
    std::optional<ClockTime> qrt;
    if (*c.qrt) qrt = time_of_text(c.qrt);
    EXPECT_EQ(qrt_time_passed(qrt, time_of_text(c.now)), c.passed) << c.qrt << " at " << c.now;
  }
  EXPECT_EQ(hhmmss_number(time_of_text("12:34:56")), 123456);
}

}  // namespace
