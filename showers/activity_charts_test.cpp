// The activity charts drawn in this process from small data files: where the
// three series, the ticks, the frame and the texts land on a page, how pages
// follow one another, and what the ZHR history chart draws.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "radio/scripted_radio.h"
#include "showers/showers.h"
#include "tests/showers/chart_data.h"

namespace fs = std::filesystem;

namespace {

class Charts : public ::testing::Test {
 protected:
  void SetUp() override {
    load_catalogue();
    settings.display_type = "VGA";
    working_date.working_year = 1995;
    peak_information.current_shower = 7;  // Perseids: "per95"
    station = fs::temp_directory_path() / ("vexlo-charts-" + std::to_string(::getpid()));
    fs::create_directories(station / "msdata");
    set_working_folder(station.string());
    install_error_handler();
  }
  void TearDown() override {
    close_all_files();
    fs::remove_all(station);
  }

  // Runs the charts until the script ends, at whatever wait that is.
  void run_charts(const std::string& script) {
    set_host(make_script_host("at 1995-08-12 14:00:00\n" + script));
    try {
      show_activity_charts();
      returned = true;
    } catch (const EndProgram&) {
      returned = false;
    }
  }
  static std::string text_at(int row, int column, size_t length) {
    return screen_row_text(row).substr(column - 1, length);
  }
  static bool any_pixel(int colour, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (point(x, y) == colour) return true;
    return false;
  }

  fs::path station;
  bool returned = false;
};

// One page at the default 96 hours: R 0.2, B 400 and L 30 put the series at
// y = 250, 200 and 175; twelve hours end at x = 112.
TEST_F(Charts, OnePageElementByElement) {
  write_chart_data(station / "msdata", "per95", "one page", hourly_records(12, 0.2, 400, 30));
  run_charts("wait 1\nkey Enter\nwait 5");
  ASSERT_FALSE(returned) << "waits at the end of the page";
  EXPECT_EQ(working_folder(), station.string()) << "put back even when the program ends here";
  EXPECT_EQ(screen_mode(), ScreenMode::ega640);

  EXPECT_EQ(point(52, 250), 0) << "the first segment is not drawn";
  EXPECT_EQ(point(60, 250), 2);
  EXPECT_EQ(point(100, 250), 2);
  EXPECT_TRUE(any_pixel(3, 56, 200, 111, 200));
  EXPECT_TRUE(any_pixel(0, 56, 200, 111, 200)) << "bursts are dashed";
  EXPECT_TRUE(any_pixel(12, 56, 175, 111, 175));
  EXPECT_EQ(point(113, 250), 0) << "nothing after the last point";

  EXPECT_EQ(point(112, 100), 2) << "the frame's right side at the last point";
  EXPECT_EQ(point(80, 50), 2) << "the frame's top at full scale";
  EXPECT_EQ(point(50, 310), 10) << "major time tick";
  EXPECT_EQ(point(112, 311), 0);
  EXPECT_EQ(point(112, 307), 10) << "an hourly major tick at the page end";
  EXPECT_EQ(point(42, 175), 10) << "major value tick";
  EXPECT_EQ(point(47, 75), 10) << "minor value tick";
  EXPECT_EQ(point(45, 75), 0);
  EXPECT_EQ(point(75, 36), 2) << "legend";

  EXPECT_EQ(text_at(1, 5, 58), "Measured meteor activity on 87MHz 1300...2000km SW-NE path");
  EXPECT_EQ(text_at(2, 7, 41), "FULL SCALE: 12min/h, 1000 b/h, 60 seconds");
  EXPECT_EQ(text_at(3, 14, 12), "tot.ref.time");
  EXPECT_EQ(text_at(3, 34, 6), "bursts");
  EXPECT_EQ(text_at(3, 48, 13), "longest burst");
  EXPECT_EQ(text_at(4, 2, 4), "F.S.");
  EXPECT_EQ(text_at(23, 7, 2), "00");
  EXPECT_EQ(text_at(23, 68, 6), "12h   ");
  EXPECT_EQ(text_at(24, 6, 5), "start");
  EXPECT_EQ(text_at(24, 68, 3), "end");
  EXPECT_EQ(text_at(24, 27, 8), "Perseids");
  EXPECT_EQ(text_at(24, 44, 9), " one page");
  EXPECT_EQ(text_at(25, 6, 17), "10.08.95 06:00 UT");
  EXPECT_EQ(cell_at(24, 27).foreground, 11);
  EXPECT_EQ(cell_at(24, 45).foreground, 14);
}

// At 24 hours a page, four days make four pages; each new page starts with
// the previous page's last point at x = 50, and the ticks are 12 hours apart
// with hourly minor ticks.
TEST_F(Charts, FourPagesCarryTheLastPointToTheLeftEdge) {
  std::vector<ChartRecord> records = hourly_records(96, 0.2, 400, 30);
  for (ChartRecord& r : records) r.reflection = r.time_h / 100;  // a rising line
  write_chart_data(station / "msdata", "per95", "four days", records);
  const std::string to_x_scale = "wait 1\nkey Up\nkey Up\nkey Up\nkey Enter\ntype 24\nkey Enter\n";
  const std::string accept = "key Down\nkey Down\nkey Down\nkey Enter\nwait 2\n";
  run_charts(to_x_scale + accept + "key x\nwait 2\nkey x\nwait 2\nkey x\nwait 2");
  ASSERT_FALSE(returned);
  // The fourth page: 72 to 96 hours.
  EXPECT_EQ(text_at(23, 7, 2), "72");
  EXPECT_EQ(text_at(23, 68, 3), "96h");
  int y_at_72 = int(std::lround(300 - 0.72 * 5 * 50));
  EXPECT_EQ(point(51, y_at_72), 2) << "the carried point starts the page";
  EXPECT_EQ(point(550, int(std::lround(300 - 0.96 * 5 * 50))), 2);
  EXPECT_EQ(point(300, 310), 10) << "major tick at 12 hours";
  int hour_before = int(std::lround(300 - 250.0 / 12));
  EXPECT_EQ(point(hour_before, 304), 10) << "minor tick one hour before";
  EXPECT_EQ(point(hour_before, 305), 0);
  EXPECT_EQ(point(550, 100), 2) << "frame";
  EXPECT_EQ(text_at(25, 6, 17), "13.08.95 06:00 UT") << "the header the page began with";
}

// Values above full scale go on above the frame (the headings printed
// afterwards cover the top rows).
TEST_F(Charts, ValuesAboveFullScaleLeaveTheFrame) {
  std::vector<ChartRecord> records = hourly_records(12, 0, 0, 0);
  for (ChartRecord& r : records) r.reflection = r.time_h / 4;  // up to 3 times full scale
  write_chart_data(station / "msdata", "per95", "above", records);
  run_charts("wait 1\nkey Enter\nwait 5");
  EXPECT_TRUE(any_pixel(2, 56, 37, 110, 49)) << "between the legend line and the frame";
}

// The ZHR history of the Perseids: bars from the base line up to the
// logarithmic height of each figure, none for a missing one.
TEST_F(Charts, ZhrHistoryBarsGridAndTicks) {
  set_host(make_script_host("wait 1\nkey x\nwait 3600"));
  show_zhr_history();
  auto height = [](double v) { return int(std::lround(300 - 40.5 * std::log(v))); };
  EXPECT_EQ(point(63, height(180) + 1), 2) << "1980: 180";
  EXPECT_EQ(point(63, height(180) - 2), 0);
  EXPECT_EQ(point(63 + 26 * 11, height(400) + 1), 2) << "1991: 400";
  EXPECT_EQ(point(63 + 26 * 7, 290), 0) << "1987 has no figure";
  EXPECT_EQ(point(63 + 26 * 7 - 2, 300), 2) << "only the base line";
  EXPECT_EQ(point(45, height(10)), 1) << "grid";
  EXPECT_EQ(point(45, height(700)), 1);
  EXPECT_EQ(point(50, 100), 2) << "frame";
  EXPECT_EQ(point(600, 100), 2);
  EXPECT_EQ(point(63 + 26 * 20, 306), 14) << "the 2000 tick";
  EXPECT_EQ(point(300, 18), 1) << "title bar";
  EXPECT_EQ(screen_row_text(1).substr(13, 51), "Maximum ZHRs since 1980 according to Halvorsk & IMO");
  EXPECT_EQ(screen_row_text(24).substr(34, 8), "Perseids");
  EXPECT_EQ(screen_row_text(23).substr(6, 4), "1980");
}

}  // namespace

// Every way out of the charts leaves the working folder the station's: the
// right click at a page's wait, and a missing data file or folder.
TEST_F(Charts, EveryWayOutRestoresTheStationFolder) {
  struct Case {
    const char* what;
    bool data_file, data_folder;
    const char* script;
  };
  const Case cases[] = {
      {"right click at the page", true, true, "wait 1\nkey Enter\nwait 2\nclick right 10 10\nwait 1"},
      {"no data file", false, true, "wait 1\nkey Enter\nwait 1\nkey x\nwait 1"},
      {"no msdata folder", false, false, "wait 1\nkey Enter\nwait 1\nkey x\nwait 1"},
  };
  for (const Case& c : cases) {
    fs::remove_all(station / "msdata");
    if (c.data_folder) fs::create_directories(station / "msdata");
    if (c.data_file)
      write_chart_data(station / "msdata", "per95", "one page", hourly_records(12, 0.2, 400, 30));
    set_working_folder(station.string());
    run_charts(c.script);
    EXPECT_EQ(working_folder(), station.string()) << c.what;
  }
}
