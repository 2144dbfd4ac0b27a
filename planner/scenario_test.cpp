// Planning driven through the real program by the headless runner: the
// worked example from the title menu to the text report, the locator
// refusals, the date steps and the mended years.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/script_runner.h"

namespace {

const std::filesystem::path scenarios =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "planner";

std::string scenario(const std::string& name) { return read_file(scenarios / name); }

// Runs the script in a fresh station of the given display and returns the
// station, whose folder holds the dumps.
struct ScenarioRun {
  StationFolder station;
  ScriptRun result;
  ScenarioRun(const std::string& script, const std::string& display = "TEXT")
      : station(example_setup(display)), result(run_script(station, script)) {}
  std::vector<std::string> screen(const std::string& name) const {
    return read_screen(station.file(name));
  }
};


TEST(PlanningScenario, WorkedExampleReachesTheTextReport) {
  ScenarioRun run(scenario("worked_example.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto report = run.screen("report.txt");
  ASSERT_EQ(report.size(), 25u);

  // The values the published example lists.
  EXPECT_TRUE(shows(report, 2, 14, "DATE :(DD-MM-YY).... 12 - 8 - 95 "));
  EXPECT_TRUE(shows(report, 3, 14, "SHOWER :............ PERSEIDS"));
  EXPECT_TRUE(shows(report, 4, 14, "TO LOCATOR :........ JO40MM"));
  EXPECT_TRUE(shows(report, 5, 14, "ANTENNA AZIM&ELEV:.. 230 °  5.7 °"));
  EXPECT_TRUE(shows(report, 6, 14, "DISTANCE :.......... 1463  km"));
  EXPECT_TRUE(shows(report, 7, 14, "MAXIMUM EFFICIENCY : 99 %  @ 1030 UT"));
  struct Hour {
    int hour;
    const char* line;  // hour, efficiency, azimuth, elevation
  };
  const Hour hours[] = {{0, " 0     26    58     53"},  {4, " 4     10    72     84"},
                        {5, " 5     10    300    87"},  {10, " 10    98    306    48"},
                        {11, " 11    99    313    42"}, {16, " 16    53    354    23"},
                        {22, " 22    3     44     40"}};
  for (const Hour& h : hours) {
    SCOPED_TRACE(h.hour);
    int row = 11 + h.hour % 12;
    int first = h.hour < 12 ? 4 : 34;
    EXPECT_TRUE(shows(report, row, first, h.line));
  }

  // And the whole screen as it was checked once by eye.
  EXPECT_EQ(read_file(run.station.file("report.txt")),
            scenario("worked_example_report.txt"));
}

TEST(PlanningScenario, RefusedLocatorsBeepAndAskAgain) {
  ScenarioRun run(scenario("refused_locators.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::string beeps = read_file(run.station.file("beeps.txt"));
  size_t count = 0;
  for (size_t at = beeps.find("beep"); at != std::string::npos; at = beeps.find("beep", at + 1))
    ++count;
  EXPECT_EQ(count, 3u) << beeps;  // own locator, malformed, empty

  auto own = run.screen("after_own.txt");
  EXPECT_TRUE(shows(own, 8, 25, " LOCATOR? \xE2\x96\x88"));  // asked again, cursor block
  EXPECT_TRUE(shows(own, 9, 25, std::string(16, ' ')));  // no examples for the own locator
  auto malformed = run.screen("after_malformed.txt");
  EXPECT_TRUE(shows(malformed, 9, 25, "Helsinki  KP20ME"));
  EXPECT_TRUE(shows(malformed, 13, 25, "Tokyo     PM95UM"));
  auto report = run.screen("report.txt");
  EXPECT_TRUE(shows(report, 4, 14, "TO LOCATOR :........ JO40MM"));  // "jo40" completed
}

TEST(PlanningScenario, DateStepsOnAPlainTextDisplay) {
  ScenarioRun run(scenario("date_steps.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto date_of = [&](const char* dump, const std::string& date) {
    return shows(run.screen(dump), 2, 34, date);
  };
  EXPECT_TRUE(date_of("text_view_plus.txt", " 12 - 8 - 95 "));  // ignored on the text view
  EXPECT_TRUE(date_of("stepped_forward.txt", " 13 - 8 - 95 "));
  EXPECT_TRUE(date_of("stepped_back.txt", " 11 - 8 - 95 "));
  // A date step keeps the partner: no locator prompt came in between.
  EXPECT_TRUE(shows(run.screen("stepped_back.txt"), 4, 14, "TO LOCATOR :........ JO40MM"));
  EXPECT_TRUE(date_of("back_on_text_view.txt", " 11 - 8 - 95 "));
}

TEST(PlanningScenario, YearsAfter1999) {
  ScenarioRun run(scenario("leap_day_2028.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto today = run.screen("confirm.txt");
  EXPECT_TRUE(shows(today, 3, 20, "for today 28-02-2028"));
  auto first = run.screen("first.txt");
  EXPECT_TRUE(shows(first, 2, 14, "DATE :(DD-MM-YY).... 28 - 2 - 28 "));
  EXPECT_TRUE(shows(first, 3, 14, "SHOWER :............ Delta Leonids"));
  EXPECT_TRUE(shows(run.screen("leap_day.txt"), 2, 34, " 29 - 2 - 28 "));
  EXPECT_TRUE(shows(run.screen("march.txt"), 2, 34, " 1 - 3 - 28 "));
  // Typed "05" is 2005; the report shows the year in two digits.
  EXPECT_TRUE(shows(run.screen("typed.txt"), 2, 34, " 31 - 12 - 5 "));
  EXPECT_TRUE(shows(run.screen("new_year.txt"), 2, 34, " 1 - 1 - 6 "));
}

TEST(PlanningScenario, ManualRadiantOnTheVgaGraph) {
  ScenarioRun run(scenario("manual_radiant_vga.script"), "VGA");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto repeated = run.screen("repeated.txt");
  EXPECT_TRUE(shows(repeated, 21, 24, "RA\xC2\xB0? \xE2\x96\x88"));  // asked again, empty
  EXPECT_TRUE(shows(repeated, 22, 24, "    "));
  auto graph = run.screen("graph.txt");
  EXPECT_TRUE(shows(graph, 1, 6, "COMPUTED TRAIL EFFICIENCY  12 - 8 - 95  (DD-MM-YY)"));
  EXPECT_TRUE(shows(graph, 25, 6, "JO40MM  AZ= 230 \xC2\xB0  EL= 5.7 \xC2\xB0   1463 km"));
  EXPECT_TRUE(shows(graph, 25, 47, "RA,DE= 359, 89"));
  EXPECT_TRUE(shows(run.screen("ra_wrapped.txt"), 25, 47, "RA,DE= 0, 89 "));
  EXPECT_TRUE(shows(run.screen("de_held.txt"), 25, 47, "RA,DE= 0, 90 "));
  EXPECT_TRUE(shows(run.screen("ra_back.txt"), 25, 47, "RA,DE= 359, 90"));
  EXPECT_TRUE(shows(run.screen("date_step.txt"), 1, 32, " 13 - 8 - 95 "));
  // Any other click leaves the graph for the text view ...
  auto text_view = run.screen("text_view.txt");
  EXPECT_TRUE(shows(text_view, 3, 14, "SHOWER :............ RA,DE= 359, 90"));
  EXPECT_TRUE(shows(text_view, 2, 54, "Graphic display <G>"));
  // ... where a click off the menu letters stands for the space bar: the graph.
  EXPECT_TRUE(shows(run.screen("back_to_graph.txt"), 1, 6, "COMPUTED TRAIL EFFICIENCY "));
}

TEST(PlanningScenario, CgaGraphLocatorEntryAndSmallShowerList) {
  ScenarioRun run(scenario("cga_views.script"), "CGA");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto graph = run.screen("small_graph.txt");
  EXPECT_TRUE(shows(graph, 1, 1, "COMPUTED TRAIL EFFICIENCY "));
  EXPECT_TRUE(shows(graph, 2, 7, "PERSEIDS   12 - 8 - 95 "));
  EXPECT_TRUE(shows(graph, 25, 1, "JO40MM  AZ= 230 \xC2\xB0  EL= 5.7 \xC2\xB0   1463 km"));
  EXPECT_TRUE(shows(run.screen("back.txt"), 2, 54, "Graphic display <G>"));
  EXPECT_TRUE(shows(run.screen("own_refused.txt"), 4, 14, "TO LOCATOR :........ \xE2\x96\x88 "));
  auto other = run.screen("other_locator.txt");
  EXPECT_TRUE(shows(other, 4, 14, "TO LOCATOR :........ JO43XN"));
  EXPECT_TRUE(shows(other, 6, 14, "DISTANCE :.......... 1165  km"));
  EXPECT_TRUE(shows(run.screen("radiant_date.txt"), 1, 25, "RA= 46 , DE= 57 "));
  EXPECT_TRUE(shows(run.screen("small_list_report.txt"), 3, 14,
                    "SHOWER :............ RA,DE= 46, 57"));
}

TEST(PlanningScenario, ImpossibleDatesArePlannedAsTheyStand) {
  ScenarioRun run(scenario("impossible_dates.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("no_shower.txt"), 2, 25, "List of major showers and dates:(DD-MM)"));
  auto report = run.screen("day_35.txt");
  EXPECT_TRUE(shows(report, 2, 14, "DATE :(DD-MM-YY).... 35 - 8 - 95 "));
  EXPECT_TRUE(shows(report, 3, 14, "SHOWER :............ Alpha Aurigids"));
}

}  // namespace
