// The station clock's state and the keyer's priority as the operator sees
// them: the texts, the set-up screen's rows and its warning before the
// first period, and the operating screen's free row.
#include <gtest/gtest.h>

#include "operation/operation.h"
#include "tests/support/script_runner.h"

namespace {

// Checks the clock and keyer texts first by direct calls and then as they appear on saved screens
// of a scripted station. The scripts set the clock's state, press keys and save screens under a
// name, which the tests read back after the run has ended. Positions given to shows count from 1,
// while the saved rows are indexed from 0.
TEST(ClockState, TextsAndWhenToWarn) {
  struct Case {
    ClockStatus status;
    const char* shown;
    bool warned;
  };
  // The limit itself is allowed: 0.5 s gives no warning, 0.501 s does. A clock that is not
  // synchronised is warned of however small its error.
  const Case cases[] = {
      {{true, 0.003}, "clock synchronised, +-3 ms", false},
      {{true, 0.5}, "clock synchronised, +-500 ms", false},
      {{true, 0.501}, "clock synchronised, +-501 ms", true},
      {{false, 0.001}, "CLOCK NOT SYNCHRONISED", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clock_status_text(c.status), c.shown);
    EXPECT_EQ(clock_needs_warning(c.status), c.warned) << c.shown;
  }
  // The 23 characters reach up to and including the colon; the error is rounded to one decimal,
  // 0.84 to 0.8.
  EXPECT_EQ(clock_warning_text({true, 0.84}).substr(0, 23), "CLOCK MAY BE 0.8 s OFF:");
  EXPECT_EQ(clock_warning_text({false, 0}).substr(0, 23), "CLOCK NOT SYNCHRONISED:");
}

TEST(ClockState, ManualOffsetInWholeSeconds) {
  struct Case {
    double offset_s;
    const char* shown;
  };
  // Offsets are rounded to whole seconds before the sign is chosen, so -0.4 counts as none and
  // -3600.2 as one hour back. 558 s is 9 minutes 18 seconds.
  const Case cases[] = {{0, ""},
                        {-0.4, ""},  // setting the time it already was
                        {558, "set by hand (PgUp) +00:09:18"},
                        {-3600.2, "set by hand (PgUp) -01:00:00"},
                        {86399, "set by hand (PgUp) +23:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(clock_offset_text(c.offset_s), c.shown) << c.offset_s;
  EXPECT_EQ(keyer_priority_text(true), "keyer: real-time priority");
  EXPECT_EQ(keyer_priority_text(false), "keyer: no real-time priority");
}

// GoogleTest builds a new fixture for each test, so each starts with its own station folder.
struct ClockScenario : testing::Test {
  StationFolder station{example_setup("VGA")};
  std::vector<std::string> screen(const std::string& name) {
    return read_screen(station.file(name));
  }
  void run(const std::string& script) {
    ScriptRun result = run_script(station, "at 1995-08-12 12:30:40\n" + script);
    ASSERT_EQ(result.exit_code, 0) << result.errors;
  }
};

TEST_F(ClockScenario, ASynchronisedClockGoesStraightOn) {
  run("keyer realtime\nkey C\nscreen setup.txt\nkey Enter\nscreen question.txt\n");
  auto setup = screen("setup.txt");
  EXPECT_TRUE(shows(setup, 22, 5, "clock synchronised, +-1 ms"));
  EXPECT_TRUE(shows(setup, 22, 50, "keyer: real-time priority"));
  // Index 22 is screen row 23, where the offset set by hand would stand.
  EXPECT_EQ(trim_right(setup[22]), "");  // no manual offset
  auto question = screen("question.txt");
  EXPECT_TRUE(shows(question, 3, 11, "DO I START? (Y/*)"));
  EXPECT_TRUE(shows(question, 18, 2, "clock synchronised, +-1 ms"));
}

TEST_F(ClockScenario, AnUnsynchronisedClockIsWarnedOfUntilEnter) {
  run("clock unsynchronised\nkey C\nscreen setup.txt\nkey Enter\nkey Y\nkey Space\n"
      "screen warned.txt\nkey Enter\nscreen question.txt\n");
  auto setup = screen("setup.txt");
  EXPECT_TRUE(shows(setup, 22, 5, "CLOCK NOT SYNCHRONISED"));
  EXPECT_TRUE(shows(setup, 22, 50, "keyer: no real-time priority"));
  // Other keys leave the warning standing.
  auto warned = screen("warned.txt");
  EXPECT_TRUE(shows(warned, 24, 2, "CLOCK NOT SYNCHRONISED: periods may miss the partner's."));
  EXPECT_TRUE(shows(warned, 1, 26, "MS CW STARTING PARAMETER SET-UP"));
  auto question = screen("question.txt");
  EXPECT_TRUE(shows(question, 3, 11, "DO I START? (Y/*)"));
  EXPECT_TRUE(shows(question, 18, 2, "CLOCK NOT SYNCHRONISED"));
}

TEST_F(ClockScenario, ALargeErrorIsWarnedOfAndAClickPassesOver) {
  // The error is given in milliseconds: 800 is 0.8 s, above the limit of 0.5 s. The click on the
  // warning's row does the work of Enter.
  run("clock error 800\nkey C\nkey Enter\nscreen warned.txt\nclick left 24 30\n"
      "screen question.txt\n");
  EXPECT_TRUE(shows(screen("warned.txt"), 24, 2, "CLOCK MAY BE 0.8 s OFF:"));
  auto question = screen("question.txt");
  EXPECT_TRUE(shows(question, 3, 11, "DO I START? (Y/*)"));
  // The status row still calls the clock synchronised; the size of the error alone raised the
  // warning.
  EXPECT_TRUE(shows(question, 18, 2, "clock synchronised, +-800 ms"));
}

TEST_F(ClockScenario, PgUpsOffsetShowsAtOnceAndOnTheNextSetUp) {
  run("key C\nkey Enter\nkey Y\nkey F6\nkey PgUp\ntype 124000\nwait 1\nscreen set.txt\n"
      "clock error 3\nkey Ctrl+R\nwait 1\nkey C\nscreen setup.txt\n");
  auto set = screen("set.txt");
  EXPECT_TRUE(shows(set, 1, 72, "12:40:00"));
  // 12:40:00 less 9 minutes 18 seconds is 12:30:42, two seconds into the script.
  EXPECT_TRUE(shows(set, 18, 42, "set by hand (PgUp) +00:09:18"));
  auto setup = screen("setup.txt");
  EXPECT_TRUE(shows(setup, 22, 5, "clock synchronised, +-3 ms"));
  // The offset outlasts the restart by Ctrl+R, although the clock's own error has been changed in
  // between.
  EXPECT_TRUE(shows(setup, 23, 5, "set by hand (PgUp) +00:09:18"));
}

}  // namespace
