/*
 * Draws on the console's pixel surface and checks the result by reading pixels back, along with
 * the pen position, the screen text, the version counter and the error numbers raised. The fixture
 * puts the console into 640x350 mode, sets the macro colour and scale to known values and installs
 * a trap that records into raised_errors. Tests that loop over drawing cases repeat part of that
 * set-up, because pixels, pen, macro colour and scale carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/state.h"

namespace {

// Both constants fall short of the exact angles by less than 1e-7, which the 1e-6 tolerance of
// in_arc absorbs.
constexpr double quarter_turn_rad = 1.5707963;
constexpr double half_turn_rad = 3.1415926;

std::vector<int> raised_errors;
// Returns instead of throwing, so a rejected drawing call comes back to the test, which then
// compares the list.
void record_error(int error_number) { raised_errors.push_back(error_number); }

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    set_mode(ScreenMode::ega640);
    // Scale 4 means four quarter units, so one macro unit is one pixel.
    draw_macro("C15S4");  // the macro colour and scale outlive each call
    set_pen(0, 0);
    raised_errors.clear();
    install_error_trap(record_error);
  }

  // '#' for a drawn pixel, '.' for background, along a row.
  static std::string row_pattern(int y, int x0, int count) {
    // A position off the surface reads as -1 and so shows as '#'; keep the range inside the
    // current mode.
    std::string pattern;
    for (int x = x0; x < x0 + count; ++x) pattern += point(x, y) ? '#' : '.';
    return pattern;
  }

  // Scans the whole frame; positions outside the mode read as -1 and match no real colour.
  static int pixels_of_colour(int colour) {
    int count = 0;
    for (int y = 0; y < frame_height; ++y)
      for (int x = 0; x < frame_width; ++x) count += point(x, y) == colour;
    return count;
  }

  static std::pair<int, int> pen() { return {console_state().pen_x, console_state().pen_y}; }
};

// 61440 is 0xF000: bits 15 to 12 are set, so four pixels are drawn and twelve skipped, and the
// pattern starts again at pixel 16.
TEST_F(Graphics, LineStyleMaskRunsFromTheHighestBitAndRepeats) {
  struct Case {
    uint16_t style;
    const char* first_32_px;
  };
  const Case cases[] = {
      {61440, "####............####............"},      {65280, "########........########........"},
      {34952, "#...#...#...#...#...#...#...#..."},      {52428, "##..##..##..##..##..##..##..##.."},
      {solid_line, "################################"},
  };
  for (const Case& c : cases) {
    // Each case counts on a blank surface, as pixels left by an earlier style would show up in
    // this one's gaps.
    set_mode(ScreenMode::ega640);
    draw_line(0, 10, 40, 10, 4, BoxStyle::line, c.style);
    EXPECT_EQ(row_pattern(10, 0, 32), c.first_32_px) << "style " << c.style;
  }
}

TEST_F(Graphics, StyledLineLeavesTheGapsUntouched) {
  draw_line(0, 5, 31, 5, 2);
  // Lets through x 0-3 and 16-19 only. A clear style bit skips the pixel instead of painting
  // background, so x 4 keeps colour 2.
  draw_line(0, 5, 31, 5, 4, BoxStyle::line, 61440);
  EXPECT_EQ(point(0, 5), 4);
  EXPECT_EQ(point(4, 5), 2);
  EXPECT_EQ(point(16, 5), 4);
}

TEST_F(Graphics, LineCoversBothEndsOnePixelPerStepAndLeavesThePenAtTheEnd) {
  draw_line(10, 0, 15, 20, 3);
  EXPECT_EQ(point(10, 0), 3);
  EXPECT_EQ(point(15, 20), 3);
  // The line goes 5 across and 20 down, so y advances on every step and each row gets exactly one
  // pixel.
  for (int y = 0; y <= 20; ++y) {
    std::string row = row_pattern(y, 0, 40);
    EXPECT_EQ(std::count(row.begin(), row.end(), '#'), 1) << "row " << y;
  }
  EXPECT_EQ(pen(), std::make_pair(15, 20));
}

TEST_F(Graphics, BoxesOutlineAndFilledWithEitherCornerOrder) {
  draw_line(20, 15, 10, 10, 6, BoxStyle::outline);
  EXPECT_EQ(row_pattern(10, 9, 13), ".###########.");
  EXPECT_EQ(row_pattern(12, 9, 13), ".#.........#.");
  EXPECT_EQ(row_pattern(15, 9, 13), ".###########.");
  EXPECT_EQ(row_pattern(16, 9, 13), ".............");
  // The pen ends at the second corner as passed, although the last side traced finishes at the
  // first one, (20, 15).
  EXPECT_EQ(pen(), std::make_pair(10, 10));

  draw_line(30, 10, 33, 12, 5, BoxStyle::filled);
  for (int y = 10; y <= 12; ++y) EXPECT_EQ(row_pattern(y, 29, 6), ".####.") << "row " << y;
  EXPECT_EQ(pixels_of_colour(5), 12);
}

TEST_F(Graphics, AFilledBoxRemovesTheTextCellsItCoversWhole) {
  locate(2, 1);
  print_text("ABCD", PrintEnd::stay);
  // Cells 2-3 of row 2 lie within x 8..23, y 14..27; cells 1 and 4 only in part.
  draw_line(4, 14, 27, 27, 1, BoxStyle::filled);
  // Covered columns are rounded inwards, counting from 0: the first is (4 + 7) / 8 = 1 and the
  // last (27 + 1) / 8 - 1 = 2, so B and C turn into blanks.
  EXPECT_EQ(screen_row_text(2).substr(0, 4), "A  D");
}

TEST_F(Graphics, DrawingIsClippedToTheModeSurface) {
  draw_line(-10, 5, 700, 5, 1);
  EXPECT_EQ(point(0, 5), 1);
  EXPECT_EQ(point(639, 5), 1);
  EXPECT_EQ(point(640, 5), -1);
  EXPECT_EQ(point(0, 350), -1);

  set_mode(ScreenMode::cga320);
  draw_line(0, 0, 400, 0, 3);
  EXPECT_EQ(point(319, 0), 3);
  EXPECT_EQ(point(320, 0), -1);
  // Read from the array because point() answers -1 here whatever is stored; index 320 is x 320 of
  // row 0.
  EXPECT_EQ(console_state().pixels[320], 0) << "nothing beyond the 320-wide surface";
  EXPECT_EQ(point(0, 200), -1);
}

TEST_F(Graphics, EveryPrimitiveBumpsTheVersionOnce) {
  auto version = [] { return console_state().version; };
  uint64_t before = version();
  // Outlines a box in colour 15, moves blind to (12, 12) inside it and fills with colour 3. All of
  // it runs under one lock with a single increment at the end.
  draw_macro("BM10,10R5D5L5U5BF2P3,15");
  EXPECT_EQ(version(), before + 1);
  draw_circle(100, 100, 10, 2);
  draw_line(0, 0, 5, 5, 1, BoxStyle::filled);
  flood_fill(50, 50, 1);
  pset(1, 1, 1);
  EXPECT_EQ(version(), before + 5);
}

// ------------------------------------------------------------ circles

TEST_F(Graphics, CircleExtentsFollowTheAspect) {
  // The default aspect is 350 / 640 * 4 / 3, about 0.729, so radius 100 gives a vertical radius of
  // 73. With aspect 2 the radius 40 is vertical and the horizontal one is 40 / 2 = 20.
  struct Case {
    const char* description;
    double aspect;
    int radius, expect_rx, expect_ry;
  };
  const Case cases[] = {
      {"aspect 1: round in pixels", 1.0, 30, 30, 30},
      {"mode default 350/640*4/3", 0, 100, 100, 73},
      {"aspect below 1 shrinks y", 0.25, 12, 12, 3},
      {"aspect above 1: the radius is vertical", 2.0, 40, 20, 40},
  };
  const int cx = 300, cy = 170;
  for (const Case& c : cases) {
    set_mode(ScreenMode::ega640);
    draw_circle(cx, cy, c.radius, 9, no_angle, no_angle, c.aspect);
    EXPECT_EQ(point(cx + c.expect_rx, cy), 9) << c.description;
    EXPECT_EQ(point(cx - c.expect_rx, cy), 9) << c.description;
    EXPECT_EQ(point(cx, cy - c.expect_ry), 9) << c.description;
    EXPECT_EQ(point(cx, cy + c.expect_ry), 9) << c.description;
    EXPECT_EQ(point(cx + c.expect_rx + 1, cy), 0) << c.description;
    EXPECT_EQ(point(cx, cy - c.expect_ry - 1), 0) << c.description;
    EXPECT_EQ(point(cx, cy), 0) << c.description << ": only the outline";
  }
}

TEST_F(Graphics, CircleOutlineIsClosedAndOnTheCircle) {
  draw_circle(200, 150, 40, 12, no_angle, no_angle, 1.0);
  // Closed: a fill from the centre stays inside.
  flood_fill(200, 150, 3, 12);
  EXPECT_EQ(point(200, 150), 3);
  // 50 pixels above the centre, outside the radius of 40, so a leaking fill would colour it.
  EXPECT_EQ(point(200, 100), 0);
  for (int y = 100; y <= 200; ++y)
    for (int x = 150; x <= 250; ++x)
      if (point(x, y) == 12) {
        double distance = std::hypot(x - 200, y - 150);
        EXPECT_NEAR(distance, 40, 0.8) << x << "," << y;
      }
}

TEST_F(Graphics, ArcsRunCounterclockwiseWithYDownwards) {
  // A quarter from the right-hand point up to the top.
  draw_circle(200, 100, 20, 14, 0, quarter_turn_rad, 1.0);
  EXPECT_EQ(point(220, 100), 14);
  EXPECT_EQ(point(200, 80), 14);
  // An offset of 14 both ways lies on the radius-20 outline, as the drawn upper-right point below
  // confirms by symmetry, so a 0 here shows that the arc left this quarter out.
  EXPECT_EQ(point(186, 86), 0) << "upper-left quarter stays empty";
  EXPECT_EQ(point(214, 114), 0) << "lower-right quarter stays empty";
  EXPECT_NE(point(214, 86), 0) << "upper-right quarter drawn";

  // Start beyond end wraps through angle 0: the right half.
  set_mode(ScreenMode::ega640);
  // Start is three quarters of a turn (the bottom) and end one quarter (the top). With start above
  // end, in_arc accepts angles past the start or before the end.
  draw_circle(200, 100, 20, 14, 3 * quarter_turn_rad, quarter_turn_rad, 1.0);
  EXPECT_EQ(point(220, 100), 14);
  EXPECT_EQ(point(200, 120), 14);
  EXPECT_EQ(point(200, 80), 14);
  EXPECT_EQ(point(180, 100), 0);
}

TEST_F(Graphics, NegativeAnglesDrawRadiusLinesToTheCentre) {
  // The minus sign only asks for the radius line; the arc itself uses the absolute angle and runs
  // from the top to the left-hand point.
  draw_circle(200, 100, 20, 10, -quarter_turn_rad, half_turn_rad, 1.0);
  for (int y = 81; y <= 100; ++y) EXPECT_EQ(point(200, y), 10) << "radius line at y " << y;
  EXPECT_EQ(point(190, 100), 0) << "the unsigned end has no radius line";
  EXPECT_EQ(point(180, 100), 10);
}

TEST_F(Graphics, AnglesBeyondAFullTurnAreAnIllegalFunctionCall) {
  // 7.0 exceeds a full turn of about 6.283. The angles are checked before anything is drawn, so no
  // pixel of colour 1 may appear.
  draw_circle(100, 100, 10, 1, 0, 7.0);
  EXPECT_EQ(raised_errors, std::vector<int>{error::illegal_function});
  EXPECT_EQ(pixels_of_colour(1), 0);
}

// ------------------------------------------------------------ fills

TEST_F(Graphics, FillStopsAtTheBorderColourAndPaintsOverOthers) {
  draw_line(10, 10, 30, 20, 7, BoxStyle::outline);
  pset(20, 15, 4);  // a pixel of another colour inside is painted over
  pset(50, 50, 7);  // border-coloured pixels elsewhere stay as they are
  flood_fill(15, 15, 8, 7);
  // The inside spans x 11-29 and y 11-19, which is 19 by 9 pixels, including the one that had
  // colour 4.
  EXPECT_EQ(pixels_of_colour(8), 19 * 9);
  EXPECT_EQ(point(20, 15), 8);
  EXPECT_EQ(point(10, 10), 7);
  EXPECT_EQ(point(5, 5), 0);
}

TEST_F(Graphics, FillLeaksThroughAGapButNotThroughADiagonal) {
  draw_line(10, 10, 30, 20, 7, BoxStyle::outline);
  pset(30, 15, 0);
  flood_fill(15, 15, 8, 7);
  EXPECT_EQ(point(5, 5), 8) << "leaked through the gap";
  EXPECT_EQ(point(639, 349), 8);

  set_mode(ScreenMode::ega640);
  // The line has to cross all 350 rows, or the fill would go round its end and reach (10, 50).
  draw_line(0, 0, 349, 349, 7);  // 8-connected pixels hold a 4-connected fill
  flood_fill(50, 10, 2, 7);
  EXPECT_EQ(point(60, 10), 2);
  EXPECT_EQ(point(10, 50), 0);
}

TEST_F(Graphics, FillBorderDefaultsToTheFillColourAndSeedOnBorderDoesNothing) {
  draw_circle(100, 100, 20, 9);
  // With no border given, the fill colour serves as the border, so the outline drawn in the same
  // colour 9 holds the fill.
  flood_fill(100, 100, 9);
  EXPECT_EQ(point(100, 100), 9);
  EXPECT_EQ(point(100, 50), 0);

  int before = pixels_of_colour(9);
  flood_fill(120, 100, 3, 9);  // seed on the outline
  EXPECT_EQ(pixels_of_colour(9), before);
  EXPECT_EQ(pixels_of_colour(3), 0);
}

// ------------------------------------------------------------ macros

struct PixelCheck {
  int x, y, colour;
};

// The macros share one pen, colour and scale; pen_after and the pixels are checked once, after the
// last of them.
struct MacroCase {
  const char* description;
  std::pair<int, int> pen_before;
  std::vector<Text> macros;  // run one after another
  std::pair<int, int> pen_after;
  std::vector<PixelCheck> pixels;
};

// Scaled moves are rounded one by one: at S1, R7 is 1.75 and moves 2 pixels, then R5 is 1.25 and
// moves 1, from x 40 to 43. At S 2, M+4,+6 moves by 2 and 3.
TEST_F(Graphics, MacroCommandsAndQuirks) {
  const MacroCase cases[] = {
      {"BM absolute", {5, 5}, {"BM100,327"}, {100, 327}, {{100, 327, 0}}},
      {"BM with a sign moves relative",
       {50, 50},
       {"BM-5,-5"},
       {45, 45},
       {{45, 45, 0}, {50, 50, 0}}},
      {"M with a sign draws relative",
       {10, 30},
       {"M+14,-21"},
       {24, 9},
       {{10, 30, 15}, {24, 9, 15}}},
      {"unsigned second number is positive", {10, 30}, {"M-3,9"}, {7, 39}, {{7, 39, 15}}},
      {"blanks inside a command", {100, 100}, {"M-35, +14"}, {65, 114}, {{65, 114, 15}}},
      {"M without a sign is absolute", {100, 100}, {"M110,105"}, {110, 105}, {{110, 105, 15}}},
      {"U D L R with and without counts",
       {20, 20},
       {"U", "R3", "D2", "L"},
       {22, 21},
       {{20, 19, 15}, {23, 19, 15}, {23, 21, 15}, {22, 21, 15}}},
      {"diagonals E F G H", {20, 20}, {"E2F1G3H1"}, {19, 21}, {{22, 18, 15}, {20, 22, 15}}},
      {"B on any move, either case",
       {20, 20},
       {"Bd5", "Br5", "bu2"},
       {25, 23},
       {{20, 21, 0}, {22, 25, 0}}},
      {"N draws and comes back", {20, 20}, {"NR4D1"}, {20, 21}, {{24, 20, 15}}},
      {"C sets the colour for later calls", {20, 20}, {"C14", "R2"}, {22, 20}, {{22, 20, 14}}},
      {"S scales relative moves; blank before the number",
       {20, 20},
       {"S 2", "R8", "M+4,+6"},
       {26, 23},
       {{24, 20, 15}, {26, 23, 15}}},
      {"S does not scale absolute positions",
       {0, 0},
       {"S8BM100,100M200,100"},
       {200, 100},
       {{200, 100, 15}}},
      {"scaled moves round to the nearest pixel",
       {40, 40},
       {"S1R7R5"},
       {43, 40},
       {{42, 40, 15}, {43, 40, 15}}},
  };
  for (const MacroCase& c : cases) {
    set_mode(ScreenMode::ega640);
    // C and S settings outlive a call, and the case after the C14 one expects colour 15 again.
    draw_macro("C15S4");
    set_pen(c.pen_before.first, c.pen_before.second);
    for (const Text& macro : c.macros) draw_macro(macro);
    EXPECT_EQ(pen(), c.pen_after) << c.description;
    for (const PixelCheck& p : c.pixels)
      EXPECT_EQ(point(p.x, p.y), p.colour) << c.description << " at " << p.x << "," << p.y;
  }
  // Checked once for the whole table: no macro in it may count as malformed.
  EXPECT_TRUE(raised_errors.empty());
}

TEST_F(Graphics, MacroPaintFillsFromThePen) {
  // Outlines x 10-30, y 10-20 and returns to the start. The next call moves blind to (15, 15)
  // first, because P fills from the pen and does nothing on a border pixel.
  draw_macro("C7BM10,10R20D10L20U10");
  draw_macro("BM15,15P8,7");
  EXPECT_EQ(point(15, 15), 8);
  EXPECT_EQ(point(29, 19), 8);
  EXPECT_EQ(point(5, 5), 0);
  EXPECT_EQ(point(10, 10), 7);
}

TEST_F(Graphics, MacroPenFollowsDrawLine) {
  draw_line(0, 0, 30, 40, 1);
  // The sign on the first number makes the move relative to (30, 40), where draw_line left the
  // pen.
  draw_macro("M+2,+0");
  EXPECT_EQ(point(32, 40), 15);
  EXPECT_EQ(pen(), std::make_pair(32, 40));
}

TEST_F(Graphics, MalformedMacrosAreAnIllegalFunctionCall) {
  // In turn: an unknown letter, no comma, no second number, no number at all, and no border
  // colour.
  for (const char* macro : {"Q", "M10", "M+4,", "C", "P8"}) {
    // Cleared for each macro, so every one has to raise exactly one error by itself.
    raised_errors.clear();
    draw_macro(macro);
    EXPECT_EQ(raised_errors, std::vector<int>{error::illegal_function}) << macro;
  }
}

}  // namespace
