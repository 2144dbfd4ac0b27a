// The counts files: heard stretches into UT hours, the lines written and
// read back whole, and damaged lines passed over.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "console/files_test_host.h"
#include "operation/meteor_counts.h"

namespace {

double ut(int year, int month, int day, int hour, int minute, double second = 0) {
  std::tm t{};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
  return static_cast<double>(timegm(&t)) + second;
}

TEST(MeteorCounts, AStretchIsSplitIntoItsHoursWithTheEchoesThatBeganInEach) {
  std::vector<double> echoes = {ut(2027, 1, 4, 16, 55), ut(2027, 1, 4, 17, 0), ut(2027, 1, 4, 17, 10, 29)};
  auto counts = hour_counts(ut(2027, 1, 4, 16, 50), ut(2027, 1, 4, 17, 10, 30), echoes, "a.wav");
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(count_line(counts[0]), "2027-01-04,16,1,10.0,a.wav");
  EXPECT_EQ(count_line(counts[1]), "2027-01-04,17,2,10.5,a.wav");
}

TEST(MeteorCounts, DamagedLinesArePassedOver) {
  struct Case {
    const char* line;
    bool read;
  };
  const Case cases[] = {
      {"2027-01-04,16,12,60.0,20270104_160000.wav", true},
      {"2027-01-04,16,12,60.0,", true},
      {"date,hour,echoes,minutes,source", false},
      {"2027-01-04,16,12,60", false},
      {"2027-13-04,16,12,60.0,x", false},
      {"2027-02-29,16,12,60.0,x", false},
      {"2027-01-04,24,12,60.0,x", false},
      {"2027-01-04,16,-1,60.0,x", false},
      {"2027-01-04,16,12,61.0,x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_count_line(c.line).has_value(), c.read) << c.line;
  EXPECT_EQ(parse_count_line("2027-01-04,16,12,60.0,live default")->source, "live default");
}

TEST(MeteorCounts, CountsAcrossMonthsGoToEachMonthsFileInWholeLines) {
  TempFolder station;
  set_working_folder(station.path());
  auto counts = hour_counts(ut(2027, 1, 31, 23, 30), ut(2027, 2, 1, 0, 30), {ut(2027, 2, 1, 0, 1)}, "b.wav");
  EXPECT_FALSE(already_counted(counts));
  append_hour_counts(counts);
  EXPECT_EQ(station.contents("counts/202701.csv"),
            "date,hour,echoes,minutes,source\r\n2027-01-31,23,0,30.0,b.wav\r\n");
  EXPECT_EQ(station.contents("counts/202702.csv"),
            "date,hour,echoes,minutes,source\r\n2027-02-01,0,1,30.0,b.wav\r\n");
  EXPECT_TRUE(already_counted(counts));
  append_hour_counts(hour_counts(ut(2027, 2, 1, 0, 30), ut(2027, 2, 1, 0, 45), {}, "c.wav"));
  auto totals = hour_totals(ut(2027, 2, 1, 0, 0), ut(2027, 2, 1, 1, 0));
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals.begin()->second.echoes, 1);
  EXPECT_DOUBLE_EQ(totals.begin()->second.minutes, 45);
}


// A file that ends in the middle of a line: the next batch starts on a line
// of its own, so its counts are read and its source is known as counted.
TEST(MeteorCounts, AnUnfinishedLastLineDoesNotSwallowTheNextBatch) {
  TempFolder station;
  set_working_folder(station.path());
  std::filesystem::create_directories(station.file("counts"));
  std::ofstream(station.file("counts/202701.csv"), std::ios::binary)
      << "date,hour,echoes,minutes,source\r\n2027-01-04,15,3,60.0,a.wav\r\n2027-01-04,16,7,6";
  auto counts = hour_counts(ut(2027, 1, 4, 17, 0), ut(2027, 1, 4, 17, 20), {ut(2027, 1, 4, 17, 5)}, "b.wav");
  append_hour_counts(counts);
  EXPECT_EQ(station.contents("counts/202701.csv"),
            "date,hour,echoes,minutes,source\r\n2027-01-04,15,3,60.0,a.wav\r\n2027-01-04,16,7,6\r\n"
            "2027-01-04,17,1,20.0,b.wav\r\n");
  EXPECT_TRUE(already_counted(counts));
  EXPECT_EQ(hour_totals(ut(2027, 1, 4, 17, 0), ut(2027, 1, 4, 18, 0)).size(), 1u);
}


// Hours heard with echoes, heard without, and not heard: a bar, a sliver on
// the axis, and nothing.
TEST(MeteorCounts, ThePictureTellsAnHourHeardWithoutEchoesFromOneNotHeard) {
  set_mode(ScreenMode::ega640);
  CountsPicture picture;
  picture.heard = {{10, 60}, {0, 60}, {0, 0}};
  picture.prediction = {0, 0, 0};
  draw_counts_picture(picture, 0, 349);
  // just above the bottom row, where the prediction line of 0 runs
  constexpr int axis_y = 319, hour_width_px = 194, first_hour_middle_px = 48 + hour_width_px / 2;
  auto colour_above_axis = [](int hour) {
    return point(first_hour_middle_px + hour * hour_width_px, axis_y);
  };
  EXPECT_EQ(colour_above_axis(0), palette::cyan);
  EXPECT_EQ(colour_above_axis(1), palette::cyan);
  EXPECT_EQ(colour_above_axis(2), palette::black);
  EXPECT_EQ(point(first_hour_middle_px + hour_width_px, axis_y - 2), palette::black) << "a sliver, not a bar";
}

}  // namespace
