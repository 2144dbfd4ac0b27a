// The set-up screen driven key by key on the headless host, and the schedule
// date and warning time it derives.
#include <gtest/gtest.h>

#include <filesystem>

#include "operation/operation.h"
#include "radio/scripted_radio.h"
#include "station/station.h"
#include "tests/support/script_runner.h"

namespace {

// Runs the whole set-up screen against a scripted host that feeds it keys and clicks. A test sees
// the outcome in two ways: the screen command in the script dumps the screen at that moment, and
// operating holds the choices after the run. The dump is needed for what the fields showed,
// because accepting clears the screen. The file name carries the process id, so test processes
// running side by side do not share a dump.
struct SetupScreen : testing::Test {
  std::filesystem::path dump =
      std::filesystem::temp_directory_path() / ("vexlo-setup-" + std::to_string(getpid()));
  void TearDown() override { std::filesystem::remove(dump); }

  // The display type TEXT makes leaving clear the screen instead of changing its mode.
  // take_working_settings comes last because it copies the toggles just set; operating_setup would
  // not do so itself.
  void SetUp() override {
    settings.display_type = "TEXT";
    settings.default_my_call = "OH2XX", settings.default_cw_id = "OH2XX";
    settings.default_period_minutes = 2.5f;
    settings.log_enabled = "ON", settings.auto_sequencer = "ON";
    take_working_settings();
  }
  // Runs the screen on the keys; false when the keys ran out before it ended.
  bool run(const std::string& keys) {
    // The long wait gives the screen time to finish after the last key. If it is still polling
    // when the script ends, EndProgram is what breaks its endless loop.
    set_host(make_script_host(keys + "\nwait 100000\n"));
    try {
      operating_setup();
      return true;
    } catch (const EndProgram&) {
      return false;
    }
  }
  // Runs the keys and stops inside the screen.
  void run_into(const std::string& keys) {
    // These keys must not accept the parameters: the screen has to be interrupted, so that it is
    // not cleared and its cells can still be examined.
    set_host(make_script_host(keys + "\nwait 1\n"));
    EXPECT_THROW(operating_setup(), EndProgram);
  }
  // Reads the dump, so the script must have contained screen_command().
  std::vector<std::string> screen() { return read_screen(dump.string()); }
  // The wait lets the keys before it take effect on the screen before it is dumped.
  std::string screen_command() { return "wait 1\nscreen " + dump.string() + "\n"; }
};

// Reads the live screen, not the dump. Columns count from 1 and substr from 0, hence the
// subtraction.
Text row_text(int row, int column, int length) {
  return screen_row_text(row).substr(column - 1, length);
}

TEST_F(SetupScreen, EnterAtOnceAcceptsTheDefaults) {
  // The dump comes before Enter, since accepting wipes what is compared below.
  ASSERT_TRUE(run(screen_command() + "key Enter"));
  auto shown = screen();
  // The dumped rows are indexed from 0, so shown[0] is row 1 and shown[24] the hint on row 25,
  // while screen_text takes rows from 1.
  EXPECT_EQ(shown[0], Text(25, ' ') + "MS CW STARTING PARAMETER SET-UP" + Text(24, ' '));
  EXPECT_EQ(screen_text(shown, 5, 2, 19), "██ My call: OH2XX ");
  EXPECT_EQ(screen_text(shown, 5, 47, 61), "██ CW ID: OH2XX");
  EXPECT_EQ(screen_text(shown, 10, 2, 19), "██ Period: 2.5 min");
  EXPECT_EQ(screen_text(shown, 10, 47, 58), "██ MS_log ON");
  EXPECT_EQ(screen_text(shown, 15, 2, 19), "██ Sked strt time:");
  EXPECT_EQ(screen_text(shown, 15, 47, 58), "██ QRT time:");
  EXPECT_EQ(screen_text(shown, 20, 2, 21), "██ Accept parameters");
  EXPECT_EQ(screen_text(shown, 20, 47, 66), "██ Auto sequencer ON");
  EXPECT_EQ(trim_right(shown[24]), "  use <↑↓ ←→> to move, <Enter> to change, <F1>=Help");
  EXPECT_EQ(operating.my_call, "OH2XX");
  EXPECT_EQ(operating.cw_id, "OH2XX");
  EXPECT_EQ(operating.period_minutes, 2.5f);
  EXPECT_EQ(operating.period_length, PeriodLength::two_and_a_half_minutes);
  EXPECT_FALSE(operating.manual_mode);
  EXPECT_EQ(row_text(1, 1, 80), Text(80, ' ')) << "cleared on leaving";
  // 1 is the blue background, left set for the operating screen.
  EXPECT_EQ(background_colour_now(), 1);
}

TEST_F(SetupScreen, SelectedLabelBlinksAndTheLeftOneIsPlain) {
  // Up moves from "Accept parameters" at row 20 to "Sked strt time:" at row 15. The first must
  // return to plain grey, 7, and the second show blinking light green, 26.
  run_into("key Up\nkey F1");
  EXPECT_EQ(cell_at(15, 5).foreground, 26);
  EXPECT_EQ(cell_at(15, 5).background, 1);
  EXPECT_EQ(cell_at(20, 5).foreground, 7);
  EXPECT_EQ(row_text(6, 5, 20), "[max. 10 characters]");
  EXPECT_EQ(row_text(17, 50, 21), " rcv period HH:MM:SS]");
  EXPECT_EQ(row_text(21, 50, 28), "[off=operate T-R-T manually]");
}

TEST_F(SetupScreen, PeriodSteps) {
  // 2.5 -> 5, then 5 -> 1.
  ASSERT_TRUE(run("key Up\nkey Up\nkey Enter\n" + screen_command() +
                  "key Enter\nkey Down\nkey Down\nkey Enter"));
  // Taken after the first Enter. The digit stands at column 13, the rest of "2.5" is blanked, and
  // "min" is back at column 17 although the change wiped part of it.
  EXPECT_EQ(screen_text(screen(), 10, 2, 19), "██ Period: 5   min");
  EXPECT_EQ(operating.period_minutes, 1);
  EXPECT_EQ(operating.period_length, PeriodLength::one_minute);
}

TEST_F(SetupScreen, TogglesAndTheManualMode) {
  // The path by index is 0, 2, 4, 5 to MS_log, then 3, 1 to the sequencer, and left to 0 to
  // accept.
  ASSERT_TRUE(run("key Up\nkey Up\nkey Right\nkey Enter\n" + screen_command() +
                  "key Down\nkey Down\nkey Enter\nkey Left\nkey Enter"));
  EXPECT_EQ(screen_text(screen(), 10, 47, 59), "██ MS_log OFF");
  EXPECT_EQ(operating.log_enabled.text(), "OFF");
  EXPECT_EQ(operating.auto_sequencer.text(), "OFF");
  // The settings stay as the file had them.
  EXPECT_EQ(settings.log_enabled.text(), "ON");
  EXPECT_EQ(settings.auto_sequencer.text(), "ON");
  EXPECT_TRUE(operating.manual_mode);
}

TEST_F(SetupScreen, ScheduleAndQrtTimes) {
  // The sixth digit completes an entry without Enter, so the next key already moves the selection.
  ASSERT_TRUE(run("key Up\nkey Enter\ntype 123000\nkey Right\nkey Enter\ntype 130000\n" +
                  screen_command() + "key Down\nkey Left\nkey Enter"));
  EXPECT_EQ(screen_text(screen(), 15, 21, 28), "12:30:00");
  EXPECT_EQ(screen_text(screen(), 15, 60, 67), "13:00:00");
  EXPECT_EQ(operating.sked_start_time, time_of_text("12:30:00"));
  EXPECT_EQ(operating.qrt_time, time_of_text("13:00:00"));
}

TEST_F(SetupScreen, EnterBeforeAnyDigitRemovesTheStartTime) {
  // Set beforehand, so that the empty value at the end can come only from the abandoned entry. The
  // second Enter is the non-digit that abandons it.
  operating.sked_start_time = time_of_text("12:30:00");
  ASSERT_TRUE(run("key Up\nkey Enter\nkey Enter\nkey Down\nkey Enter"));
  EXPECT_FALSE(operating.sked_start_time);
}

TEST_F(SetupScreen, AnImpossibleTimeKeepsThePreviousOne) {
  operating.qrt_time = time_of_text("13:00:00");
  ASSERT_TRUE(run("key Up\nkey Right\nkey Enter\ntype 246000\n" + screen_command() +
                  "key Left\nkey Down\nkey Enter"));
  // The refused entry, 24:60:00, blanks the field, yet the value behind it stays, as the next
  // check shows.
  EXPECT_EQ(screen_text(screen(), 15, 60, 67), Text(8, ' '));
  EXPECT_EQ(operating.qrt_time, time_of_text("13:00:00"));
}

TEST_F(SetupScreen, AClickOnAHandleChangesTheFieldAtOnce) {
  // The waits let the screen see the button up between the clicks.
  ASSERT_TRUE(run("click left 15 47\ntype 131500\nwait 1\nclick left 10 2\nwait 1\n"
                  "click left 20 3"));
  EXPECT_EQ(operating.qrt_time, time_of_text("13:15:00"));
  // One click is one step, from 2.5 to 5. The last click hits the second cell of the "Accept
  // parameters" handle and ends the screen without a key.
  EXPECT_EQ(operating.period_minutes, 5);
}

TEST_F(SetupScreen, CallsAreUpperCasedAndEmptyOnesFallBack) {
  ASSERT_TRUE(run("key Up\nkey Up\nkey Up\nkey Right\nkey Enter\ntype oh1zz/p\nkey Enter\n"
                  "key Down\nkey Down\nkey Down\nkey Left\nkey Enter"));
  EXPECT_EQ(operating.cw_id, "OH1ZZ/P");
  // My call was not edited in this run. Leaving fills only empty calls, so the second run starts
  // with both filled and changes just one.
  EXPECT_EQ(operating.my_call, "OH2XX");
  ASSERT_TRUE(run("key Up\nkey Up\nkey Up\nkey Enter\ntype dl1abc\nkey Enter\n"
                  "key Down\nkey Down\nkey Down\nkey Enter"));
  EXPECT_EQ(operating.my_call, "DL1ABC");
  EXPECT_EQ(operating.cw_id, "OH1ZZ/P") << "kept from the last operation";
}

TEST_F(SetupScreen, VgaLeavesOnTheGraphicsSurface) {
  // Takes the other way out, where a new screen mode is set instead of clearing the text screen.
  settings.display_type = "VGA";
  ASSERT_TRUE(run("key Enter"));
  EXPECT_EQ(screen_mode(), ScreenMode::ega640);
}

TEST(SkedDate, TheDayTheStartTimeFallsOn) {
  struct Case {
    // expected is a month-first date, or "previous" where the date passed in must come back
    // unchanged.
    const char *start, *now, *date, *expected;
  };
  // A start of 13:00 seen at 14:00 has passed, so the date moves to the next day and carries over
  // months and years. 2000 is a leap year and 2100 is not, because a century must divide by 400.
  const Case cases[] = {
      {"13:00:00", "14:00:00", "01-31-1995", "02-01-1995"},
      {"13:00:00", "14:00:00", "12-31-1995", "01-01-1996"},
      {"13:00:00", "14:00:00", "02-28-1995", "03-01-1995"},
      {"13:00:00", "14:00:00", "04-30-1995", "05-01-1995"},
      {"13:00:00", "14:00:00", "01-09-1995", "01-10-1995"},
      {"23:58:00", "23:59:00", "08-12-1995", "08-13-1995"},
      // Leap years by the Gregorian rule.
      {"13:00:00", "14:00:00", "02-28-1996", "02-29-1996"},
      {"13:00:00", "14:00:00", "02-29-1996", "03-01-1996"},
      {"13:00:00", "14:00:00", "02-28-2000", "02-29-2000"},
      {"13:00:00", "14:00:00", "02-28-2100", "03-01-2100"},
      // Later today, now, or no start time at all.
      {"15:00:00", "14:00:00", "08-12-1995", "08-12-1995"},
      {"14:00:00", "14:00:00", "08-12-1995", "previous"},
      {"", "14:00:00", "08-12-1995", "previous"},
  };
  // Differs from all dates in the table, so getting it back proves that the fallback was used.
  const CalendarDate previous{1980, 1, 1};
  for (const Case& c : cases) {
    std::optional<ClockTime> start;
    // An empty string stands for no start time and leaves the optional unset.
    if (*c.start) start = time_of_text(c.start);
    std::optional<CalendarDate> date =
        sked_date_for(start, time_of_text(c.now), date_of_text(c.date), previous);
    ASSERT_TRUE(date);
    EXPECT_EQ(*date == previous ? "previous" : month_first_text(*date), c.expected)
        << c.start << " at " << c.now << " on " << c.date;
  }
}

TEST(WarningTime, FiveMinutesBeforeTheStart) {
  struct Case {
    const char *start, *warning;
  };
  // 00:05:00 and 00:04:59 lie on either side of the wrap past midnight. The cases with odd seconds
  // check that rounding keeps them: 10:00:30 must not come out as 29 or 31.
  const Case cases[] = {{"00:03:00", "23:58:00"}, {"12:00:00", "11:55:00"},
                        {"00:05:00", "00:00:00"}, {"00:04:59", "23:59:59"},
                        {"10:00:30", "09:55:30"}, {"23:59:59", "23:54:59"}};
  for (const Case& c : cases) EXPECT_EQ(clock_text(warning_time_of(time_of_text(c.start))), c.warning) << c.start;
}

TEST(PeriodLengths, EachLengthOfTheSetUpScreen) {
  EXPECT_EQ(period_length_of(1), PeriodLength::one_minute);
  EXPECT_EQ(period_length_of(2), PeriodLength::two_minutes);
  EXPECT_EQ(period_length_of(2.5f), PeriodLength::two_and_a_half_minutes);
  EXPECT_EQ(period_length_of(5), PeriodLength::five_minutes);
}

}  // namespace
