// Screen printing, keys and traps, the mouse latch, the clock and sound on
// the headless host.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "console/headless_host.h"
#include "console/state.h"
#include "console/test_support.h"

namespace {

// The script's last wait keeps the program running for the test's own calls.
void start(const std::string& script, ScreenMode mode = ScreenMode::text) {
  // `script` has to be empty or end in a newline, because the wait is joined straight onto it.
  set_host(make_headless_host(script + "wait 100000\n"));
  set_mode(mode);
}

std::string row(int r) { return screen_row_text(r); }

}  // namespace

TEST(Screen, PrintsWrapsAndScrollsLikeATerminal) {
  start("");
  locate(1, 78);
  // The first three characters fill columns 78, 79 and 80; the text index counts from 0, so column
  // 78 is index 77.
  print_text("abcd", PrintEnd::stay);
  EXPECT_EQ(row(1).substr(77), "abc");
  EXPECT_EQ(row(2).substr(0, 1), "d") << "past column 80 wraps";

  locate(25, 76);
  // Five characters from column 76 end exactly on column 80. The wrap stays pending there, since
  // wrapping at once on the last row would scroll the screen for nothing.
  print_text("12345", PrintEnd::stay);
  EXPECT_EQ(row(25).substr(75), "12345") << "ending on column 80 of row 25 does not scroll";
  // Row 1 still holding its text is the proof that nothing has scrolled yet.
  EXPECT_EQ(row(1).substr(77), "abc");
  // The pending wrap happens now: row 25 moves up to row 24 and X lands in column 1 of the emptied
  // row.
  print_text("X", PrintEnd::stay);
  EXPECT_EQ(row(24).substr(75), "12345") << "the next character scrolls";
  EXPECT_EQ(row(25).substr(0, 1), "X");
  EXPECT_EQ(cursor_row(), 25);
}

TEST(Screen, ZonesTabsNumbersAndColours) {
  start("");
  locate(3, 1);
  // Print zones are 14 columns wide and start at 1, 15, 29 and so on, so one character in a zone
  // moves the cursor to the start of the next.
  print_text("A", PrintEnd::zone);
  EXPECT_EQ(cursor_column(), 15);
  print_text("B", PrintEnd::zone);
  EXPECT_EQ(cursor_column(), 29);
  tab_to(40);
  // A number prints with a sign place before it and a blank after it: "-5 " and " 7 " fill columns
  // 40 to 45, which puts the star below in column 46.
  print_number(-5.0f);
  print_number(int16_t{7});
  EXPECT_EQ(row(3).substr(39, 6), "-5  7 ");
  set_colour(26, 1);
  print_text("*", PrintEnd::stay);
  Cell star = cell_at(3, 46);
  EXPECT_EQ(star.foreground, 26);
  EXPECT_EQ(star.background, 1);
  cls();
  EXPECT_EQ(cell_at(10, 10).background, 1) << "cls clears with the current background";
  EXPECT_EQ(cursor_row(), 1);
}

TEST(Screen, GraphicsTextIsKeptAsCellsAndDrawnAsPixels) {
  start("", ScreenMode::ega640);
  set_colour(14);
  locate(2, 3);
  print_text("\xDB", PrintEnd::stay);  // full block
  EXPECT_EQ(row(2).substr(2, 1), "\xDB");
  // Cells here are 8 pixels wide and 14 high, so row 2, column 3 covers x 16 to 23 and y 14 to 27.
  // The first two points are opposite corners of the block, the third is the first pixel of the
  // next cell.
  EXPECT_EQ(point(16, 14), 14);
  EXPECT_EQ(point(23, 27), 14);
  EXPECT_EQ(point(24, 14), 0);
}

namespace {
int f1_calls = 0;
int esc_calls = 0;
}  // namespace

TEST(Keyboard, ExtendedKeysAndTrapsAtTheNextStep) {
  f1_calls = esc_calls = 0;
  // No closing wait is added here, so EndProgram is an expected way out of the polling loops
  // below; the bound of 100000 ends the first loop if it never comes.
  set_host(make_headless_host("key a\nkey F1\nkey Up\nkey Esc\nkey F2\n"));
  on_key_trap(1, [] { ++f1_calls; });
  key_trap_on(1);
  // Trap 21 has no key of its own until this call ties it to unshifted Esc, whereas trap 1 is F1
  // without any definition.
  define_user_key(21, shift::none, scan::esc);
  on_key_trap(21, [] { ++esc_calls; });
  key_trap_on(21);
  std::vector<Text> keys;
  try {
    for (int i = 0; i < 100000; ++i)
      if (Text k = poll_key(); !k.empty()) keys.push_back(k);
  } catch (const EndProgram&) {
  }
  key_trap_off(1);
  key_trap_off(21);
  // F1 and Esc are absent because their traps consumed them. F2 has no trap and comes through, its
  // scan code being one above that of F1.
  EXPECT_EQ(keys, (std::vector<Text>{"a", extended_key(scan::up), extended_key(scan::f1 + 1)}));
  EXPECT_EQ(f1_calls, 1);
  EXPECT_EQ(esc_calls, 1);

  // The handler for F1 is still installed from the first half; only the trap is off, so the count
  // must stay at 1.
  set_host(make_headless_host("key F1\n"));
  Text delivered;
  try {
    while (delivered.empty()) delivered = poll_key();
  } catch (const EndProgram&) {
  }
  EXPECT_EQ(delivered, extended_key(scan::f1)) << "a trap switched off lets the key through";
  EXPECT_EQ(f1_calls, 1);
}

TEST(Keyboard, AKeyMeetsTheTrapsInForceWhenItArrives) {
  start("");
  // Static, so the captureless handler can reach it; it outlives the test and is therefore zeroed
  // on each run.
  static int handled;
  handled = 0;
  define_user_key(22, shift::none, scan::esc);
  on_key_trap(22, [] { ++handled; });
  const KeyEvent esc{"\x1b", scan::esc, shift::none};

  // Whether a key is plain or trapped is settled in push_key, so switching the trap on afterwards
  // does not reclaim it.
  push_key(esc);  // typed while the trap is off
  key_trap_on(22);
  EXPECT_EQ(poll_key(), "\x1b") << "stays a plain key";
  EXPECT_EQ(handled, 0);

  push_key(esc);  // typed while the trap is on, not yet serviced
  key_trap_off(22);
  EXPECT_EQ(poll_key(), "") << "was trapped when it came";
  EXPECT_EQ(handled, 0) << "and dropped with the trap";

  key_trap_on(22);
  // With the trap on at both moments, the poll runs the handler and returns an empty text in the
  // same call.
  push_key(esc);
  EXPECT_EQ(poll_key(), "");
  EXPECT_EQ(handled, 1);
  key_trap_off(22);
}

TEST(Keyboard, AHeldTrapKeepsItsKeyUntilTheHoldEnds) {
  start("");
  static int handled;
  handled = 0;
  define_user_key(22, shift::none, scan::esc);
  on_key_trap(22, [] { ++handled; });
  key_trap_on(22);
  // A hold differs from switching off: the key is still taken by the trap and remembered, where
  // key_trap_off would drop it.
  key_trap_hold(22, true);
  push_key({"\x1b", scan::esc, shift::none});
  EXPECT_EQ(poll_key(), "") << "trapped, not a plain key";
  EXPECT_EQ(handled, 0) << "the handler waits";
  key_trap_hold(22, false);
  EXPECT_EQ(handled, 0) << "until the next service";
  // Releasing the hold runs nothing by itself; this poll is the service that calls the handler,
  // and its result does not matter here.
  poll_key();
  EXPECT_EQ(handled, 1);
  key_trap_off(22);
}

TEST(Mouse, AClickIsReportedOnceInTheRightCell) {
  start("click left 17 26\n", ScreenMode::ega640);
  MouseReport first = mouse_poll(CellGrid::graphics);
  // The first poll used up the latched press, so this one must find no button.
  MouseReport second = mouse_poll(CellGrid::graphics);
  EXPECT_EQ(first.buttons, 1);
  EXPECT_EQ(first.row, 17);
  EXPECT_EQ(first.column, 26);
  EXPECT_EQ(second.buttons, 0);

  start("click left 3 4\nclick left 3 5\n", ScreenMode::ega640);
  std::vector<int> clicked_columns;
  // The time limit, on the host's clock, keeps a lost click from looping forever. It relies on
  // that clock starting near midnight, as no "at" line sets it.
  while (clicked_columns.size() < 2 && seconds_since_midnight() < 5) {
    poll_key();
    if (MouseReport m = mouse_poll(); m.buttons == 1) clicked_columns.push_back(m.column);
  }
  EXPECT_EQ(clicked_columns, (std::vector<int>{4, 5})) << "two clicks in a row are two presses";

  start("click right 20 9\n", ScreenMode::text);
  MouseReport text = mouse_poll(CellGrid::text);
  // The right button reads as 2 where the left one reads as 1.
  EXPECT_EQ(text.buttons, 2);
  EXPECT_EQ(text.row, 20);
  EXPECT_EQ(text.column, 9);
  // Row 20 means y lies from 152 to 159, as 152 / 8 + 1 = 20.
  EXPECT_EQ(text.y / 8 + 1, 20) << "text screens count rows of 8 driver pixels";
}

// The window host's events come between the program's polls: a press let go
// before the next poll is still one click, and so is one let go and pressed
// again while a poll held the latch.
TEST(Mouse, APressBetweenTwoPollsIsAClick) {
  start("");
  set_pointer(10, 10, 1);
  set_pointer(10, 10, 0);
  EXPECT_EQ(mouse_poll().buttons, 1) << "pressed and let go before the poll";
  EXPECT_EQ(mouse_poll().buttons, 0) << "reported once";

  set_pointer(10, 10, 2);
  EXPECT_EQ(mouse_poll().buttons, 2);
  set_pointer(10, 10, 0);
  // Polls that only compared button states would see 2 both times and miss this press; the release
  // in between has to re-arm the latch.
  set_pointer(10, 10, 2);
  EXPECT_EQ(mouse_poll().buttons, 2) << "let go and pressed again: a new press";
  EXPECT_EQ(mouse_poll().buttons, 0) << "held: no repeat";
}

TEST(Clock, TextsFollowTheSimulatedClockAndSetTime) {
  start("at 1995-08-12 23:59:58\n");
  EXPECT_EQ(date_text(), "08-12-1995");
  EXPECT_EQ(time_text(), "23:59:58");
  // Sound lengths count timer ticks at 18.2 a second, so 36.4 ticks carry the clock from 23:59:58
  // over midnight and the date must move with it.
  sound(pause_hz, 2 * 18.2);  // two seconds of pause
  EXPECT_EQ(date_text(), "08-13-1995");
  EXPECT_EQ(time_text(), "00:00:00");
  // Setting the time leaves the date alone, even though the clock jumps by more than half a day.
  set_time({14, 30, 0});
  EXPECT_EQ(time_text(), "14:30:00");
  EXPECT_EQ(date_text(), "08-13-1995");
  float seconds = seconds_since_midnight();
  // One tick is about 0.055 seconds, so a tolerance of 0.06 accepts a value rounded to a tick.
  EXPECT_NEAR(seconds, 14 * 3600 + 30 * 60, 0.06);
  EXPECT_FLOAT_EQ(seconds * 18.2f, std::round(seconds * 18.2f)) << "timer resolution";
  set_time({14, 31, 7});
  ClockReading reading = read_clock(ClockNeed::seconds);
  EXPECT_EQ(month_first_text(reading.date), "08-13-1995");
  EXPECT_EQ(clock_text(reading.time), "14:31:07");
  EXPECT_EQ(hhmmss_number(reading.time), 143107);
  EXPECT_NEAR(reading.seconds_since_midnight, 14 * 3600 + 31 * 60 + 7, 0.06);
}

TEST(Clock, KeyingDelaysEndOnTheirDeadline) {
  start("");
  int64_t start_us = monotonic_us();
  // The deadline is a point in time, not a length, so time spent before the call is absorbed. The
  // extra microsecond below is the final clock read.
  wait_until_us(start_us + 1234567);
  EXPECT_EQ(monotonic_us() - start_us, 1234567 + 1) << "a clock read costs one microsecond";
}

TEST(ProgramRecords, TheTestsResetPutsThemBackToTheirStart) {
  struct Record {
    int count = 3;
    Text text = "start";
  };
  // Static, so the registered record still exists if a reset runs after this test has ended.
  static Record record;
  static const bool registered = resets_to_start(record);
  ASSERT_TRUE(registered);
  record = {7, "changed"};
  reset_console_for_tests();
  EXPECT_EQ(record.count, 3);
  EXPECT_EQ(record.text, "start");
}

TEST(Calendar, LeapYearsAndMonthLengthsFollowTheGregorianRule) {
  // 1900 and 2100 divide by 100 but not by 400 and stay common years; 2000 and 2400 divide by 400
  // and are leap years.
  const std::pair<int, int> februaries[] = {{1900, 28}, {1995, 28}, {1996, 29},
                                            {2000, 29}, {2100, 28}, {2400, 29}};
  for (auto [year, days] : februaries) {
    EXPECT_EQ(days_in_month(year, 2), days) << year;
    EXPECT_EQ(is_leap_year(year), days == 29) << year;
  }
  EXPECT_EQ(days_in_month(1996, 1), 31);
  EXPECT_EQ(days_in_month(1996, 4), 30);
  EXPECT_EQ(days_in_month(1996, 12), 31);
}

TEST(Calendar, OnlyRealDatesAndTimesOfDayAreTakenForThem) {
  const std::pair<CalendarDate, bool> dates[] = {
      {{1996, 2, 29}, true}, {{1995, 2, 29}, false}, {{2027, 12, 31}, true}, {{2027, 4, 31}, false},
      {{2027, 13, 1}, false}, {{2027, 0, 1}, false}, {{2027, 1, 0}, false}};
  // iso_text only formats, so it can name impossible dates in the failure message too.
  for (auto [date, real] : dates)
    EXPECT_EQ(is_calendar_date(date), real) << iso_text(date);
  const std::pair<ClockTime, bool> times[] = {{{0, 0, 0}, true},   {{23, 59, 59}, true},
                                              {{24, 0, 0}, false}, {{12, 60, 0}, false},
                                              {{12, 0, 60}, false}, {{-1, 0, 0}, false}};
  for (auto [time, real] : times) EXPECT_EQ(is_clock_time(time), real) << clock_text(time);
}

// Each text form reads back into the value it was written from; a short or
// odd text reads its missing or unreadable fields as 0 rather than failing.
TEST(Calendar, DatesAndTimesReadAndWriteTheirTexts) {
  // Day and month are both below 13 and differ, so a reader or writer that swapped them would
  // still give a real date, but the wrong one.
  const CalendarDate date{1995, 8, 2};
  EXPECT_EQ(month_first_text(date), "08-02-1995");
  EXPECT_EQ(day_first_text(date), "02-08-1995");
  EXPECT_EQ(compact_text(date), "19950802");
  EXPECT_EQ(date_of_text("08-02-1995"), date);
  EXPECT_EQ(date_of_day_first_text("02-08-1995"), date);
  EXPECT_EQ(date_of_compact_text("19950802"), date);
  const ClockTime time{7, 5, 59};
  EXPECT_EQ(clock_text(time), "07:05:59");
  EXPECT_EQ(compact_text(time), "070559");
  EXPECT_EQ(hours_minutes_text(time), "0705");
  EXPECT_EQ(time_of_text("07:05:59"), time);
  EXPECT_EQ(time_of_compact_text("070559"), time);
  EXPECT_EQ(time_of_compact_text("0705"), (ClockTime{7, 5, 0}));
  EXPECT_EQ(hhmmss_number(time), 70559);
  EXPECT_EQ(time_of_text("07:05"), (ClockTime{7, 5, 0}));
  EXPECT_EQ(time_of_text(""), ClockTime{});
  // The year is looked for at position 7 of a five-character text and so reads as 0, while month
  // and day are found.
  EXPECT_EQ(date_of_text("08-02"), (CalendarDate{0, 8, 2}));
  // Fields sit at fixed positions, so an unreadable month does not shift the day after it.
  EXPECT_EQ(date_of_compact_text("1995xx02"), (CalendarDate{1995, 0, 2}));
  EXPECT_LT((ClockTime{9, 59, 59}), (ClockTime{10, 0, 0}));
}

TEST(Calendar, SecondsSince1970AndTheirDateAndTime) {
  const double leap_day_evening = 825620645;  // 1996-02-29 19:04:05 UT
  // The fraction is dropped, not rounded: 0.9 of a second later is still second 5.
  DateTime at = date_time_at(leap_day_evening + 0.9);
  EXPECT_EQ(at.date, (CalendarDate{1996, 2, 29}));
  EXPECT_EQ(at.time, (ClockTime{19, 4, 5}));
  EXPECT_EQ(ut_seconds_at(at.date, at.time), leap_day_evening);
  // Without a time the date counts from midnight.
  EXPECT_EQ(ut_seconds_at({1970, 1, 1}), 0);
  EXPECT_EQ(iso_text(at.date), "1996-02-29");
  EXPECT_EQ(two_digits(7) + two_digits(12), "0712");
}

TEST(Clock, TodayAndTimeNowAreTheClocksTextsAsValues) {
  start("at 1995-08-12 23:59:58\n");
  EXPECT_EQ(today(), (CalendarDate{1995, 8, 12}));
  EXPECT_EQ(time_now(), (ClockTime{23, 59, 58}));
  EXPECT_EQ(date_text(), month_first_text(today()));
}

TEST(Calendar, TheDayAfterCrossesMonthsYearsAndLeapDays) {
  struct Case {
    CalendarDate date, after;
  };
  // 1900 goes from 28 February to 1 March because it is no leap year; 1999-12-31 changes all three
  // fields at once.
  const Case cases[] = {{{1995, 8, 12}, {1995, 8, 13}}, {{1995, 8, 31}, {1995, 9, 1}},
                        {{1996, 2, 28}, {1996, 2, 29}}, {{1900, 2, 28}, {1900, 3, 1}},
                        {{2000, 2, 29}, {2000, 3, 1}},  {{1999, 12, 31}, {2000, 1, 1}}};
  for (const Case& c : cases) {
    CalendarDate next = day_after(c.date);
    EXPECT_EQ(std::tie(next.year, next.month, next.day),
              std::tie(c.after.year, c.after.month, c.after.day))
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}
