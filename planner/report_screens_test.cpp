// The 640x350 graph drawn on the console: where the curve and the grid fall,
// when the peak note shows, and what the pointer read-out reads.
#include <gtest/gtest.h>

#include "planner/planner.h"
#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

constexpr int curve_colour = 7, text_colour = 7, plot_colour = 1, grid_colour = 3;

struct VgaGraph : testing::Test {
  void SetUp() override {
    set_host(make_script_host(""));
    settings.display_type = "VGA";
    set_mode(ScreenMode::ega640);
    working_date.work_day = 12, working_date.work_month = 8, working_date.working_year = 1995;
    working_date.table_day = 12, working_date.table_month = 8;
    working_date.picked_peak_taken = true;
    peak_hand_back = {12, 8, 95, ClockTime{16, 30, 0}};
  }
};

TEST_F(VgaGraph, CurveFromZeroToFullScaleAndClosedAtMidnight) {
  efficiency_table.efficiency_pct[0] = 0;     // y = 320 at 0 UT
  efficiency_table.efficiency_pct[47] = 100;  // y = 20 at 23:30 UT
  draw_graph();
  EXPECT_EQ(point(40, 320), curve_colour);
  EXPECT_EQ(point(40 + 12 * 47, 20), curve_colour);
  // The closing segment runs from 23:30 back down to the 0 UT value at 24 UT.
  EXPECT_EQ(point(616, 320), curve_colour);
  EXPECT_EQ(point(607, 95), curve_colour);
  // Inside the plot, away from the curve: the fill, and the dotted 80 % line.
  EXPECT_EQ(point(300, 100), plot_colour);
  EXPECT_EQ(point(296, 80), grid_colour);  // 4 pixels on ...
  EXPECT_EQ(point(300, 80), plot_colour);  // ... 12 off
  EXPECT_EQ(screen_row_text(24).substr(5, 6), "0  1  ");
}

TEST_F(VgaGraph, PeakNoteOnlyOnThePickedDate) {
  auto note = [] { return screen_row_text(21).substr(39, 22); };
  // Lit pixels in the note's cells, row 21 from column 40; the flat curve
  // of the fixture lies far below them.
  auto note_pixels = [] {
    int lit = 0;
    for (int y = 20 * 14; y < 21 * 14; ++y)
      for (int x = 39 * 8; x < 61 * 8; ++x) lit += point(x, y) == text_colour;
    return lit;
  };
  draw_graph();
  EXPECT_EQ(note(), "shower peaks @ 1630 UT");
  EXPECT_GT(note_pixels(), 0);  // seen on the plot area, not under its fill
  // Stepped away and back, the date is the peak's again but the note goes,
  // and the graph drawn over the old one hides what was there.
  step_date('+');
  step_date('-');
  draw_graph();
  EXPECT_EQ(note_pixels(), 0);
  set_mode(ScreenMode::ega640);
  draw_graph();
  EXPECT_EQ(note(), std::string(22, ' '));
}

TEST_F(VgaGraph, PointerReadoutReadsWholeHours) {
  for (int i = 0; i < half_hours_per_day; ++i) efficiency_table.efficiency_pct[i] = i;
  struct Case {
    int column;
    const char* readout;
  };
  const Case cases[] = {{38, " 11 UT  22 %"}, {39, " 11 UT  22 %"}, {40, " 12 UT  24 %"},
                        {1, " 0 UT   0 % "}, {80, " 0 UT   0 % "}, {6, " 0 UT   0 % "},
                        {9, " 1 UT   2 % "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    set_pointer((c.column - 1) * 8 + 4, 200, 0);
    pointer_readout();
    EXPECT_EQ(screen_row_text(25).substr(64, 12), c.readout);
    EXPECT_EQ(cell_at(25, 65).foreground, 14);
  }
}

}  // namespace
