// The peak information screen and the activity charts driven through the
// real program by the headless runner: keys, clicks, year limits, the
// hand-back into planning, and every way out of the charts. A screen dump
// lands in the program's working folder, so where it lands tells which
// folder the program was in.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/showers/chart_data.h"
#include "tests/support/script_runner.h"

namespace fs = std::filesystem;

namespace {

// Two parent_path calls climb from this source to the folder above showers, then go down into
// tests/showers, so moving this source to another depth breaks the lookup of the scripts.
const fs::path scenarios =
    fs::path(__FILE__).parent_path().parent_path() / "tests" / "showers";

std::string scenario(const std::string& name) { return read_file(scenarios / name); }

// One complete run of the program: the constructor builds a station folder, prepares it and plays
// the whole script, so a test only inspects the exit code and the dumps afterwards. station is
// declared before result because run_script needs the finished folder.
struct ScenarioRun {
  StationFolder station;
  ScriptRun result;
  ScenarioRun(const std::string& script, const std::string& display = "VGA",
              void (*prepare)(const fs::path&) = nullptr)
      : station(example_setup(display)) {
    // The data files must exist before the script starts, since the program looks for them while
    // the script is running.
    if (prepare) prepare(station.path());
    result = run_script(station, script);
  }
  // Reads a dump written while the program was in the station's own folder. Dumps taken while a
  // chart is open are read directly under station.path() instead, and that difference is what the
  // chart tests use to prove the folder changes.
  std::vector<std::string> screen(const std::string& name) const {
    return read_screen(station.file(name));
  }
  bool has(const std::string& name) const { return fs::exists(station.file(name)); }
};

// Columns 5 to 75 are the inside of the frame: it spans columns 3 to 77 with two shaded cells on
// each side. Only the padding on the right is cut, so expected texts keep their leading space.
std::string info_line(const std::vector<std::string>& screen) {
  return trim_right(screen_text(screen, 4, 5, 75));
}

TEST(PeakScreenScenario, KeysClicksAndZoneBorders) {
  ScenarioRun run(scenario("keys_and_clicks.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto first = run.screen("first.txt");
  EXPECT_EQ(info_line(first), " The Geminids meteor shower peaks on 14 - 12 - 95  @ 1010 UT.");
  EXPECT_EQ(trim_right(screen_text(first, 5, 5, 75)),
            " This shower lasts 3 days and prediction has an accuracy of ±3 hours.");
  EXPECT_EQ(trim_right(screen_text(first, 6, 5, 75)),
            " ZHR is 110 meteors/hour, velocity 34.4 km/sec. Broad maxima.");
  // Columns 7 to 73 cover the labels and the shaded cells at 22, 38, 48 and 58 between them. Those
  // four are the borders that belong to no click zone.
  EXPECT_EQ(screen_text(first, 22, 7, 73),
            " Z  ZHR history▒ A  activity   ▒ +  year ▒ -  year ▒ ENTER  exit   ");
  EXPECT_EQ(screen_text(first, 18, 45, 72), "Geminids          07...16-12");
  // Corner samples of the frame: the double line starts in column 5 after two shaded cells, and
  // the box closes in column 75 before two more.
  EXPECT_EQ(screen_text(first, 7, 3, 6), "▒▒══");
  EXPECT_EQ(screen_text(first, 9, 5, 6), "┌─");
  EXPECT_EQ(screen_text(first, 23, 74, 77), "─┘▒▒");

  EXPECT_EQ(info_line(run.screen("ursids.txt")),
            " The Ursids meteor shower peaks on 22 - 12 - 95  @ 2350 UT.")
      << "Up, then Down stops at the last shower";
  const std::string quadrantids =
      " The Quadrantids meteor shower peaks on 3 - 1 - 95  @ 2310 UT.";
  EXPECT_EQ(info_line(run.screen("quadrantids.txt")), quadrantids)
      << "a click selects; Up stops at the first shower";
  EXPECT_EQ(info_line(run.screen("borders.txt")), quadrantids)
      << "clicks on zone borders and between rows do nothing";
  EXPECT_EQ(info_line(run.screen("leonids.txt")),
            " The Leonids meteor shower peaks on 18 - 11 - 95  @ 0700 UT.");
  // Only the year and the time change here. Had the step lost the remembered shower, the line
  // would show the shower chosen from the system month.
  EXPECT_EQ(info_line(run.screen("year_down.txt")),
            " The Leonids meteor shower peaks on 18 - 11 - 94  @ 0050 UT.")
      << "the \"-\" zone steps the year and keeps the shower";
  EXPECT_EQ(screen_text(run.screen("title.txt"), 17, 15, 23), "peak  <P>")
      << "the \"ENTER\" zone returns to the title";
}

// Equal lines in the two 2050 dumps show that the year stays at the upper limit. The peak is then
// handed over as 2050 - 1900 = 150, and the confirmation must still print it as 50.
TEST(PeakScreenScenario, YearsStopAt2050AndHandOverYearsSince1900) {
  ScenarioRun run(scenario("year_limits.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  const std::string arietids_2050 = " The Arietids meteor shower peaks on 7 - 6 - 50  @ 2310 UT.";
  EXPECT_EQ(info_line(run.screen("at_2050.txt")), arietids_2050);
  EXPECT_EQ(info_line(run.screen("still_2050.txt")), arietids_2050);
  EXPECT_EQ(screen_text(run.screen("confirm.txt"), 3, 19, 58),
            "shower peaks @  7 - 6 - 50  (DD-MM-YY)  ");
}

TEST(PeakScreenScenario, YearsOfTheFirstDecadeShowTwoDigits) {
  // Nine plus keys lead from 2000 to 2009 and a tenth to 2010, so the dumps sit on both sides of
  // the point where the leading zero is no longer added.
  ScenarioRun run("at 2000-05-10 10:00:00\nwait 3\nkey P\nkey Down\nscreen p2000.txt\n"
                  "key +\nkey +\nkey +\nkey +\nkey +\nkey +\nkey +\nkey +\nkey +\nscreen p2009.txt\n"
                  "key +\nscreen p2010.txt\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  const std::pair<const char*, const char*> years[] = {
      {"p2000.txt", "- 00  @"}, {"p2009.txt", "- 09  @"}, {"p2010.txt", "- 10  @"}};
  // Only the year fragment up to the "@" is searched for, so the check doesn't depend on which
  // shower is selected or on its day.
  for (const auto& [file, shown] : years)
    EXPECT_NE(info_line(run.screen(file)).find(shown), std::string::npos)
        << file << ": " << info_line(run.screen(file));
}

// The lower limit is checked on CGA so that one run also covers the menu row without its chart
// labels.
TEST(PeakScreenScenario, YearsStopAt1986) {
  ScenarioRun run(scenario("lower_limit.script"), "CGA");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  const std::string quadrantids = " The Quadrantids meteor shower peaks on 3 - 1 - 86  @ 1550 UT.";
  EXPECT_EQ(info_line(run.screen("at_1986.txt")), quadrantids);
  EXPECT_EQ(info_line(run.screen("still_1986.txt")), quadrantids);
  // After the box border in column 5 the row must stay shaded through column 38, where a VGA
  // display has the Z and A labels in columns 7 to 21 and 23 to 37.
  EXPECT_EQ(screen_text(run.screen("at_1986.txt"), 22, 5, 38), "│▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒")
      << "no chart keys on CGA";
}

// Follows one peak through three screens. The confirmation must show the date of the peak screen,
// and the graph must repeat its time, 1510, so both have to survive the hand-back.
TEST(PeakScreenScenario, PeakOf2026ReachesThePlanningGraph) {
  ScenarioRun run(scenario("peak_to_graph_2026.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_EQ(info_line(run.screen("peak.txt")),
            " The Perseids meteor shower peaks on 12 - 8 - 26  @ 1510 UT.");
  EXPECT_EQ(screen_text(run.screen("confirm.txt"), 3, 19, 58),
            "shower peaks @  12 - 8 - 26  (DD-MM-YY) ");
  EXPECT_EQ(screen_text(run.screen("graph.txt"), 21, 40, 61), "shower peaks @ 1510 UT");
}

TEST(PeakScreenScenario, OutsideTheYearsTheScreenOnlyBeeps) {
  // The sound trace starts before P is pressed, because the beep comes while the screen is being
  // opened.
  ScenarioRun run("at 2051-03-01 10:00:00\ntrace sound sound.txt\nwait 3\nkey P\nscreen title.txt\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_NE(read_file(run.station.file("sound.txt")).find(" beep\n"), std::string::npos);
  // The title is still there because an unsupported year returns before the screen mode is changed
  // or anything is cleared.
  EXPECT_EQ(screen_text(run.screen("title.txt"), 17, 15, 23), "peak  <P>");
}

// ---------------------------------------------------------------- the charts

void one_page_1995(const fs::path& station) {
  fs::create_directories(station / "msdata");
  write_chart_data(station / "msdata", "per95", "one page", hourly_records(12, 0.2, 400, 30));
}

// In August the peak screen opens on the first shower whose peak month is 8 or later, the
// Perseids, so A opens the charts for them with no selection key. The year 1995 leads to the per95
// data.
const std::string to_charts = "at 1995-08-12 14:00:00\nwait 3\nkey P\nkey A\n";

TEST(ChartScenario, RightClickAtThePageWaitReturnsToTheStationFolder) {
  ScenarioRun run(to_charts + "key Enter\nwait 2\nscreen page.txt\nclick right 10 10\n"
                              "screen back.txt\n",
                  "VGA", one_page_1995);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // This dump was taken at the page wait and lies directly under station.path(), while back.txt
  // below is found through station.file(). Together they show the folder change and its undoing.
  EXPECT_TRUE(fs::exists(run.station.path() + "/page.txt"));
  ASSERT_TRUE(run.has("back.txt")) << "the folder is the station's again";
  EXPECT_EQ(info_line(run.screen("back.txt")),
            " The Perseids meteor shower peaks on 12 - 8 - 95  @ 1630 UT.");
}

TEST(ChartScenario, QWhileDrawingAsksForALineAndReturns) {
  // With 5000 records the drawing is still under way when q arrives; a short file could already be
  // waiting at the end of its page.
  auto long_file = [](const fs::path& station) {
    fs::create_directories(station / "msdata");
    write_chart_data(station / "msdata", "per95", "long", hourly_records(5000, 0.2, 400, 30));
  };
  ScenarioRun run(to_charts + "key Enter\nkey q\nscreen asked.txt\nkey Enter\nscreen back.txt\n",
                  "VGA", long_file);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // The dump is searched as raw text, so the interruption message may stand on any row.
  std::string asked = read_file(run.station.path() + "/asked.txt");
  EXPECT_NE(asked.find("-interrupted!"), std::string::npos);
  ASSERT_TRUE(run.has("back.txt"));
  EXPECT_NE(screen_text(run.screen("back.txt"), 4, 5, 40).find("Perseids"), std::string::npos);
}

TEST(ChartScenario, MissingFileOrFolderShowsTheMessageThenThePeakScreen) {
  auto no_folder = [](const fs::path&) {};
  auto no_file = [](const fs::path& station) { fs::create_directories(station / "msdata"); };
  // The unary plus turns each captureless lambda into a plain function pointer. Two lambdas have
  // two different types, and the braced list needs one common type.
  for (auto prepare : {+no_folder, +no_file}) {
    ScenarioRun run(to_charts + "key Enter\nwait 1\nscreen message.txt\nkey x\nscreen back.txt\n",
                    "VGA", prepare);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    // The message dump is looked up in the station folder too, so the program must not be in the
    // chart folder while it shows the message.
    auto shown = read_screen(run.station.file("message.txt"));
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_EQ(screen_text(shown, 12, 30, 56), "DATA NOT AVAILABLE ON DISK!");
    ASSERT_TRUE(run.has("back.txt")) << "back in the station folder";
    EXPECT_NE(screen_text(run.screen("back.txt"), 4, 5, 40).find("Perseids"), std::string::npos);
  }
}

// Random bytes, or a file that ends inside a record: the message names the
// data file, and a key goes back to the peak screen.
TEST(ChartScenario, ADamagedDataFileIsNamedThenThePeakScreen) {
  auto random_bytes = [](const fs::path& station) {
    fs::create_directories(station / "msdata");
    // A complete, valid set is written first and one file is then replaced, so that the noise is
    // the only damage the program can report.
    write_chart_data(station / "msdata", "per95", "noise", hourly_records(30, 0.2, 400, 30));
    std::string noise;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same 3000 bytes on
    // every run. The shift takes bits 16 to 23, because the low bits of such a generator repeat
    // after short periods.
    for (unsigned i = 0, x = 1995; i < 3000; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    write_file((station / "msdata" / "per95.b1").string(), noise);
  };
  auto cut_in_a_record = [](const fs::path& station) {
    fs::create_directories(station / "msdata");
    write_chart_data(station / "msdata", "per95", "cut", hourly_records(30, 0.2, 400, 30));
    // The sound content is kept and a last record is begun but broken off after its second value,
    // so reading goes well up to the very end.
    write_file((station / "msdata" / "per95.m1").string(),
               read_file((station / "msdata" / "per95.m1").string()) + "31,0.2");
  };
  const std::pair<void (*)(const fs::path&), const char*> cases[] = {
      {+random_bytes, "per95.b1"}, {+cut_in_a_record, "per95.m1"}};
  for (const auto& [prepare, name] : cases) {
    // Adds the name of the damaged file to failure messages, as both cases run through the same
    // checks.
    SCOPED_TRACE(name);
    ScenarioRun run(to_charts + "key Enter\nwait 5\nscreen message.txt\n"
                                "key x\nscreen back.txt\n",
                    "VGA", prepare);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    EXPECT_EQ(trim_right(screen_text(run.screen("message.txt"), 12, 30, 80)),
              std::string("DAMAGED DATA FILE: ") + name);
    ASSERT_TRUE(run.has("back.txt")) << "back in the station folder";
    EXPECT_NE(screen_text(run.screen("back.txt"), 4, 5, 40).find("Perseids"), std::string::npos);
  }
}

TEST(ChartScenario, FileEndingAfterTheStartingRecordWaitsTwice) {
  auto start_only = [](const fs::path& station) {
    fs::create_directories(station / "msdata");
    // Zero hourly records leave only the starting record, so the chart covers no time at all.
    write_chart_data(station / "msdata", "per95", "start only", hourly_records(0, 0.2, 400, 30));
  };
  // The three x keys answer the first wait, the second wait and the end page in turn; back.txt is
  // dumped only after the third.
  ScenarioRun run(to_charts + "key Enter\nwait 1\nscreen first_wait.txt\nkey x\n"
                              "screen second_wait.txt\nkey x\nscreen end.txt\nkey x\n"
                              "screen back.txt\n",
                  "VGA", start_only);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto first = read_screen(run.station.path() + "/first_wait.txt");
  EXPECT_EQ(screen_text(first, 24, 6, 10), "start");
  // The vector counts rows from 0 while screen_text counts from 1, so first[0] is row 1 and
  // first[24] is row 25, where the second dump has its footer.
  EXPECT_EQ(trim_right(first[0]), "") << "no headings for an empty span";
  EXPECT_EQ(trim_right(first[24]), "") << "the footer comes after the first wait";
  auto second = read_screen(run.station.path() + "/second_wait.txt");
  EXPECT_EQ(screen_text(second, 25, 6, 22), "10.08.95 06:00 UT");
  auto end = read_screen(run.station.path() + "/end.txt");
  EXPECT_EQ(screen_text(end, 2, 65, 68), "+  -");
  EXPECT_TRUE(run.has("back.txt"));
}

// The two data sets carry different titles, so the text from column 45 of row 24 tells which file
// was drawn. The step from 99 must wrap to 00 and not go on to 100.
TEST(ChartScenario, YearStepFrom99LooksFor00) {
  auto two_years = [](const fs::path& station) {
    fs::create_directories(station / "msdata");
    write_chart_data(station / "msdata", "per99", "ninety-nine", hourly_records(6, 0.2, 400, 30));
    write_chart_data(station / "msdata", "per00", "two thousand", hourly_records(6, 0.2, 400, 30));
  };
  ScenarioRun run("at 1999-08-12 14:00:00\nwait 3\nkey P\nkey A\nkey Enter\nwait 1\nkey x\n"
                  "screen end99.txt\nclick left 2 65\nwait 1\nscreen page00.txt\nkey x\n"
                  "key -\nwait 1\nscreen page99.txt\n",
                  "VGA", two_years);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // Despite its name this is station.path() itself, where dumps land while a chart is open, and
  // not the msdata folder below it.
  const std::string msdata = run.station.path() + "/";
  EXPECT_EQ(screen_text(read_screen(msdata + "end99.txt"), 24, 45, 55), "ninety-nine");
  EXPECT_EQ(screen_text(read_screen(msdata + "page00.txt"), 24, 45, 56), "two thousand");
  EXPECT_EQ(screen_text(read_screen(msdata + "page99.txt"), 24, 45, 55), "ninety-nine")
      << "and back from 00 to 99";
}

TEST(ChartScenario, XScaleEntryRefusesOutOfRangeAndOtherScalesEndWithAnyKey) {
  // The trace begins once the charts are open, so the beep checked below can't come from an
  // earlier screen. The entry 97 is refused and 6 is then accepted in the same field.
  ScenarioRun run(to_charts + "trace sound sound.txt\nkey Up\nkey Up\nkey Up\nkey Enter\n"
                              "type 97\nkey Enter\ntype 6\nkey Enter\nscreen scales.txt\n"
                              "click left 22 23\nwait 1\nkey x\nwait 1\nkey x\nwait 1\n"
                              "screen end.txt\nkey +\nscreen back.txt\n",
                  "VGA", one_page_1995);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_NE(read_file(run.station.file("sound.txt")).find(" beep\n"), std::string::npos);
  auto scales = run.screen("scales.txt");
  EXPECT_EQ(screen_text(scales, 5, 6, 22), "██ X-scale   : 6 ");
  auto end = read_screen(run.station.path() + "/end.txt");
  // The four cells that hold "+  -" at the end of a chart with year steps must be blank here,
  // which is why the "+" pressed next simply leaves the charts.
  EXPECT_EQ(screen_text(end, 2, 65, 68), "    ") << "no year step at 6 hours";
  EXPECT_EQ(trim_right(end[24]), "") << "no footer at 6 hours";
  EXPECT_TRUE(run.has("back.txt")) << "\"+\" ends the charts like any key";
}

}  // namespace
