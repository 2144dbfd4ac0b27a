/*
 * Tests the drawing code without opening a window: cells or colour indices go in, and exact
 * 0xRRGGBB values are expected at chosen pixels. The rendering tests fill a ScreenCopy and turn it
 * into a 640 by 350 frame. The timing tests pass the time in as a number, so nothing sleeps. The
 * scaling tests compare partial updates with a full rescale, because the window redraws only what
 * changed and must still end with the same pixels.
 */
#include "console/render.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t black = 0x000000, blue = 0x0000AA, light_grey = 0xAAAAAA, white = 0xFFFFFF,
                   bright_green = 0x55FF55, cyan = 0x55FFFF, magenta = 0xFF55FF;

// One screen and the frame drawn from it. A test edits state, calls render() and only then reads
// at(): rgb is empty before the first render.
struct Picture {
  std::unique_ptr<ScreenCopy> state = std::make_unique<ScreenCopy>();
  std::vector<uint32_t> rgb;
  void render(bool blink_on = true) { render_rgb(*state, blink_on, rgb); }
  uint32_t at(int x, int y) const { return rgb[y * frame_width + x]; }
};

// Full block (219) lights its whole cell; a blank shows only the background.
constexpr uint8_t full_block = 219;

// Cells are {character, foreground, background} at zero-based [row][column]. At 8 by 14 pixels
// each, cells[24][79] ends at pixel (639, 349) and cells[1][0] covers rows 14 to 27.
TEST(Render, TextCellsUseTheFontAndPalette) {
  Picture p;
  p.state->cells[0][0] = Cell{full_block, 15, 1};
  p.state->cells[24][79] = Cell{' ', 7, 1};
  p.state->cells[1][0] = Cell{'A', 14, 4};
  p.render();
  EXPECT_EQ(p.rgb.size(), size_t(frame_width * frame_height));
  EXPECT_EQ(p.at(0, 0), white);
  EXPECT_EQ(p.at(7, 13), white);
  EXPECT_EQ(p.at(8, 0), black);  // cell 1,2 is an untouched blank on black
  EXPECT_EQ(p.at(639, 349), blue);
  // 'A' on row 2: its left column at the crossbar is lit, the far right column never.
  int lit = 0;
  for (int y = 14; y < 28; ++y) lit += p.at(0, y) == 0xFFFF55;
  EXPECT_GT(lit, 4);
  for (int y = 14; y < 28; ++y) EXPECT_EQ(p.at(7, y), 0xAA0000) << y;
}

// Adding 16 to a foreground makes it blink: 26 is 10 + 16. A background of 9 asks for the same, so
// 10 on 9 reads as 26 on 9 - 8 = 1. The off phase shows the background alone.
TEST(Render, BlinkingCellsVanishInTheOffPhase) {
  const struct {
    const char* what;
    Cell cell;
    uint32_t on, off;
  } cases[] = {
      {"26 on 1 blinks bright green", {full_block, 26, 1}, bright_green, blue},
      {"10 on 9 is shown as 26 on 1", {full_block, 10, 9}, bright_green, blue},
      {"10 on 1 does not blink", {full_block, 10, 1}, bright_green, bright_green},
  };
  for (const auto& c : cases) {
    Picture p;
    p.state->cells[5][5] = c.cell;
    p.render(true);
    EXPECT_EQ(p.at(5 * 8 + 3, 5 * 14 + 3), c.on) << c.what;
    p.render(false);
    EXPECT_EQ(p.at(5 * 8 + 3, 5 * 14 + 3), c.off) << c.what;
    // Must be true exactly when the two phases differ; the window uses the answer to decide
    // whether to wake for the next flip.
    EXPECT_EQ(has_blinking_cells(*p.state), c.on != c.off) << c.what;
  }
}

// The pointer's pixel picks the cell by division: 29 / 8 = 3 and 37 / 14 = 2, hence cells[2][3].
// The flip is drawn only, never stored.
TEST(Render, TextPointerFlipsTheCellColours) {
  Picture p;
  p.state->cells[2][3] = Cell{' ', 7, 1};
  p.state->pointer_visible = true;
  p.state->pointer_x = 3 * 8 + 5;
  p.state->pointer_y = 2 * 14 + 9;
  p.render();
  EXPECT_EQ(p.at(3 * 8, 2 * 14), 0xAA5500);  // background 1 flipped to 6
  EXPECT_EQ(p.at(4 * 8, 2 * 14), black);     // neighbour untouched
  p.state->pointer_visible = false;
  p.render();
  EXPECT_EQ(p.at(3 * 8, 2 * 14), blue);
}

// Here pixels holds colour indices, and index 0 stands for the current background, so a new
// background recolours those pixels without any write to them.
TEST(Render, GraphicsBackgroundNumberColoursIndexZero) {
  Picture p;
  p.state->mode = ScreenMode::ega640;
  p.state->background = 1;
  p.state->pixels[100 * frame_width + 200] = 14;
  p.state->pixels[100 * frame_width + 201] = 1;
  p.render();
  EXPECT_EQ(p.at(0, 0), blue);
  EXPECT_EQ(p.at(200, 100), 0xFFFF55);
  EXPECT_EQ(p.at(201, 100), blue);
  p.state->background = 7;
  p.render();
  EXPECT_EQ(p.at(0, 0), light_grey);
  EXPECT_EQ(p.at(639, 349), light_grey);
  // 16-63: the EGA's display colours, rgbRGB; 49 is a greyish blue, not colour 1.
  p.state->background = 49;
  // 49 is 110001 in binary: the low three bits give AA to blue alone, the high three add 55 to red
  // and green, which makes 5555AA.
  p.render();
  EXPECT_EQ(p.at(0, 0), 0x5555AAu);
  EXPECT_EQ(p.at(201, 100), blue) << "colour 1 still shows on it";
}

TEST(Render, Cga320IsScaledToTheWholePicture) {
  Picture p;
  p.state->mode = ScreenMode::cga320;
  p.state->background = 0;
  const int source_width = 320;
  p.state->pixels[0] = 1;
  p.state->pixels[319] = 2;
  // The framebuffer keeps a stride of frame_width in this mode too, so row 199 starts at 199 *
  // 640, not 199 * 320.
  p.state->pixels[199 * frame_width + 319] = 3;
  // Rows are stretched by 350 / 200 = 1.75: row 100 starts at 175 and row 101 at 176.75, so output
  // row 177 is already past it.
  p.state->pixels[100 * frame_width + 160] = 3;
  p.render();
  EXPECT_EQ(p.at(0, 0), cyan);
  EXPECT_EQ(p.at(1, 1), cyan);
  EXPECT_EQ(p.at(2, 0), black);
  EXPECT_EQ(p.at(638, 0), magenta);
  EXPECT_EQ(p.at(639, 1), magenta);
  EXPECT_EQ(p.at(639, 349), white);
  EXPECT_EQ(p.at(638, 349), white);
  EXPECT_EQ(p.at(639, 347), black);  // source rows are one or two output rows tall
  // Source row 100 covers output rows 175-176; columns 320-321.
  EXPECT_EQ(p.at(320, 175), white);
  EXPECT_EQ(p.at(321, 176), white);
  EXPECT_EQ(p.at(320, 177), black);
  EXPECT_EQ(p.at(322, 175), black);
  // Nothing of the framebuffer right of the 320 source columns shows.
  p.state->pixels[50 * frame_width + source_width + 10] = 3;
  p.render();
  for (uint32_t pixel : p.rgb) EXPECT_NE(pixel, 0xAAAAAA);
}

TEST(Render, GraphicsPointerIsAnArrowAtItsPosition) {
  Picture p;
  p.state->mode = ScreenMode::ega640;
  p.state->background = 1;
  p.state->pointer_visible = true;
  p.state->pointer_x = 100;
  p.state->pointer_y = 50;
  p.render();
  EXPECT_EQ(p.at(100, 50), black);        // the tip's outline
  EXPECT_EQ(p.at(101, 55), white);        // body
  EXPECT_EQ(p.at(99, 50), blue);          // left of the tip
  EXPECT_EQ(p.at(110, 50), blue);         // right of the tip
  // Only 640 - 635 = 5 columns and 350 - 345 = 5 rows are left for the arrow here.
  p.state->pointer_x = 635;               // clipped at the edge, no overrun
  p.state->pointer_y = 345;
  p.render();
  EXPECT_EQ(p.at(635, 345), black);
}

// Rendering reads only the copy: every field the picture depends on must
// travel with it.
TEST(Render, TheCopyCarriesWhatThePictureShows) {
  auto state = std::make_unique<ConsoleState>();
  state->mode = ScreenMode::ega640;
  state->background = 1;
  state->pixels[10 * frame_width + 20] = 14;
  state->pointer_visible = true;
  state->pointer_x = 100;
  state->pointer_y = 50;
  state->version = 42;
  Picture p;
  copy_screen(*state, *p.state);
  p.render();
  EXPECT_EQ(p.state->version, 42u);
  EXPECT_EQ(p.at(0, 0), blue);
  EXPECT_EQ(p.at(20, 10), 0xFFFF55);
  EXPECT_EQ(p.at(101, 55), white);  // the arrow's body

  state->mode = ScreenMode::text;
  state->cells[0][0] = Cell{full_block, 26, 1};
  copy_screen(*state, *p.state);
  p.render();
  EXPECT_EQ(p.at(0, 0), bright_green);
  EXPECT_TRUE(has_blinking_cells(*p.state));
}

// A blink phase lasts 267 ms and the rest is what remains of it: 784 ms is 250 ms into the phase
// that began at 534, which leaves 17. The phase is on from time 0.
TEST(WindowTiming, AStillScreenRestsUntilTheBlinkFlipsOrAnEventComes) {
  const struct {
    int64_t now_ms;
    bool blinking;
    int rest;
  } cases[] = {
      {0, false, rest_until_input}, {5000, false, rest_until_input},  // nothing due
      {0, true, 267},    {200, true, 67},             // the whole phase, no shorter look on the way
      {266, true, 1},    {267, true, 267},            // never 0 on a flip: no busy loop
      {534 + 250, true, 17}, {534 + 10, true, 257},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rest_ms(c.now_ms, c.blinking), c.rest) << c.now_ms << " " << c.blinking;
  EXPECT_TRUE(blink_phase_on(266));
  EXPECT_FALSE(blink_phase_on(267));
  EXPECT_TRUE(blink_phase_on(534));
}

// The picture is the largest centred 4:3 rectangle that fits. At 1366 by 768 the height limits it:
// 768 * 4 / 3 = 1024 wide, with (1366 - 1024) / 2 = 171 to its left.
TEST(WindowTiming, ThePictureIsLetterboxedAt4To3) {
  const struct {
    int width, height;
    PictureRect picture;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}},        // the window's own shape
      {1920, 1080, {240, 0, 1440, 1080}},  // wide screen: bars left and right
      {800, 1000, {0, 200, 800, 600}},     // tall window: bars above and below
      {1366, 768, {171, 0, 1024, 768}},
      {641, 481, {0, 0, 641, 480}},        // odd sizes stay inside the area
  };
  for (const auto& c : cases) {
    PictureRect r = letterbox(c.width, c.height);
    EXPECT_EQ(r.x, c.picture.x) << c.width << "x" << c.height;
    EXPECT_EQ(r.y, c.picture.y) << c.width << "x" << c.height;
    EXPECT_EQ(r.width, c.picture.width) << c.width << "x" << c.height;
    EXPECT_EQ(r.height, c.picture.height) << c.width << "x" << c.height;
  }
}

// A tap makes one target pixel from first_weight parts of source pixel first and the remaining
// parts of the next one. Summing the parts per source pixel exposes a pixel that is skipped or
// counted twice.
TEST(WindowScaling, TapsCoverEverySourcePixelEvenly) {
  const struct {
    int source, target;
  } cases[] = {{640, 640}, {640, 960}, {350, 720}, {640, 1440}, {350, 1080},
               {640, 1280}, {350, 351}, {640, 320}, {350, 300}};
  for (const auto& c : cases) {
    std::vector<ScaleTap> taps = scale_taps(c.source, c.target);
    ASSERT_EQ(taps.size(), size_t(c.target));
    std::vector<int> coverage(c.source, 0);
    for (const ScaleTap& tap : taps) {
      ASSERT_GE(tap.first, 0);
      ASSERT_LT(tap.first, c.source);
      coverage[tap.first] += tap.first_weight;
      if (tap.first_weight == full_weight) continue;
      ASSERT_LT(tap.first + 1, c.source) << c.source << "->" << c.target;
      coverage[tap.first + 1] += full_weight - tap.first_weight;
    }
    // Each source pixel gets its share of the target, within the rounding
    // of the two blended pixels at its edges.
    double share = double(full_weight) * c.target / c.source;
    for (int i = 0; i < c.source; ++i)
      EXPECT_NEAR(coverage[i], share, 1.0) << c.source << "->" << c.target << " at " << i;
  }
}

// Target pixel 1 spans source 0.67 to 1.33, half of pixel 0 and half of pixel 1, hence 128 of 256.
// The pattern repeats every three target and two source pixels.
TEST(WindowScaling, TapsAtOneAndAHalfAlternateWholeAndHalfPixels) {
  std::vector<ScaleTap> taps = scale_taps(640, 960);
  const ScaleTap expected[] = {{0, 256}, {0, 128}, {1, 256}, {2, 256}, {2, 128}, {3, 256}};
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(taps[x].first, expected[x].first) << x;
    EXPECT_EQ(taps[x].first_weight, expected[x].first_weight) << x;
  }
  EXPECT_EQ(taps[959].first, 639);
  EXPECT_EQ(taps[959].first_weight, full_weight);
}

// Row ranges are half-open: a change in row 5 gives {5, 6}. There is one range for all changes, so
// rows 100 and 102 bring the untouched row 101 along.
TEST(WindowScaling, ChangedRowsSpanTheFirstToTheLastDifference) {
  std::vector<uint32_t> before(frame_width * frame_height, blue);
  const struct {
    std::vector<int> pixels;  // frame pixel indices that change
    RowRange rows;
  } cases[] = {
      {{}, {0, 0}},
      {{5 * frame_width + 639}, {5, 6}},
      {{0, 349 * frame_width + 3}, {0, 350}},
      {{100 * frame_width, 102 * frame_width + 7}, {100, 103}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> after = before;
    for (int i : c.pixels) after[i] = white;
    RowRange rows = changed_rows(before, after);
    if (c.rows.empty()) {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    EXPECT_EQ(rows.first, c.rows.first);
    EXPECT_EQ(rows.end, c.rows.end);
  }
  // An empty old frame means nothing is on show, so every row counts as changed. The window
  // depends on this when a new size makes it clear its shown frame.
  RowRange nothing_shown = changed_rows({}, before);
  EXPECT_EQ(nothing_shown.first, 0);
  EXPECT_EQ(nothing_shown.end, frame_height);
}

// A frame of stripes and a few odd pixels, so that every blend shows.
std::vector<uint32_t> test_frame() {
  std::vector<uint32_t> frame(frame_width * frame_height);
  for (int y = 0; y < frame_height; ++y)
    for (int x = 0; x < frame_width; ++x)
      frame[y * frame_width + x] = (x / 3 + y / 2) % 2 ? white : blue;
  return frame;
}

// The reference for partial updates. The picture must get its size before scale_frame_rows can
// write rows into it.
ScaledPicture scaled_whole(const std::vector<uint32_t>& frame, int width, int height) {
  ScaledPicture picture;
  resize_picture(picture, width, height);
  scale_frame_rows(frame, {0, frame_height}, picture);
  return picture;
}

// The changed rows run from 120 to 349. The sizes include an unscaled one and 500 by 375, which
// shrinks across while it grows down.
TEST(WindowScaling, RescalingTheChangedRowsMatchesAWholeRescale) {
  const struct {
    int width, height;
  } sizes[] = {{960, 720}, {1440, 1080}, {640, 350}, {500, 375}};
  std::vector<uint32_t> before = test_frame(), after = before;
  for (int x = 0; x < frame_width; x += 5) after[120 * frame_width + x] = magenta;
  after[349 * frame_width + 639] = cyan;
  for (const auto& size : sizes) {
    ScaledPicture picture = scaled_whole(before, size.width, size.height);
    RowRange rows = scale_frame_rows(after, changed_rows(before, after), picture);
    ScaledPicture expected = scaled_whole(after, size.width, size.height);
    EXPECT_TRUE(picture.pixels == expected.pixels) << size.width << "x" << size.height;
    EXPECT_EQ(rows.end, size.height);  // the last row changed
    EXPECT_GT(rows.first, size.height / 4);  // row 120 of 350 and below, not the whole picture
  }
}

// Bands follow the 14-row cell lines: row 3 falls in 0 to 14, row 340 in 336 to 350. Columns are
// cut to the changed pixels, so 10 to 17 give {10, 18}.
TEST(WindowScaling, OnlyTheChangedBandsAreScaledAndTheirBoxesHoldEveryChange) {
  std::vector<uint32_t> before = test_frame(), after = before;
  for (int x = 10; x < 18; ++x) after[3 * frame_width + x] = magenta;  // a cell near the top
  after[340 * frame_width + 600] = cyan;                                 // a pixel near the bottom
  std::vector<ChangedBand> bands = changed_bands(before, after);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].rows.first, 0);
  EXPECT_EQ(bands[0].rows.end, 14);
  EXPECT_EQ(bands[0].columns.first, 10);
  EXPECT_EQ(bands[0].columns.end, 18);
  EXPECT_EQ(bands[1].rows.first, 336);
  EXPECT_EQ(bands[1].rows.end, 350);
  EXPECT_EQ(bands[1].columns.first, 600);
  EXPECT_EQ(bands[1].columns.end, 601);

  for (int width : {960, 500}) {
    int height = width * 3 / 4;
    ScaledPicture picture = scaled_whole(before, width, height);
    const std::vector<uint32_t> old_pixels = picture.pixels;
    for (const ChangedBand& band : bands) scale_frame_rows(after, band.rows, picture);
    EXPECT_TRUE(picture.pixels == scaled_whole(after, width, height).pixels) << width;
    auto in_a_box = [&](int x, int y) {
      for (const ChangedBand& band : bands) {
        PictureBox box = picture_box(picture, band);
        if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) return true;
      }
      return false;
    };
    int sent = 0;
    for (const ChangedBand& band : bands) {
      PictureBox box = picture_box(picture, band);
      sent += box.width * box.height;
    }
    EXPECT_LT(sent, width * height / 100) << "a few cells, not the rows between them";
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (picture.pixels[y * width + x] != old_pixels[y * width + x]) {
          // Only the boxes are sent to the display, so a pixel that changed outside them would
          // stay stale there.
          ASSERT_TRUE(in_a_box(x, y)) << width << ": " << x << "," << y;
        }
  }
  std::vector<ChangedBand> nothing_shown = changed_bands({}, before);
  ASSERT_EQ(nothing_shown.size(), 1u);
  EXPECT_EQ(nothing_shown[0].rows.end, frame_height);
  EXPECT_EQ(nothing_shown[0].columns.end, frame_width);
}

TEST(WindowScaling, WholeMultiplesCopyPixelsAndOthersBlendOnlyAtEdges) {
  std::vector<uint32_t> frame = test_frame();
  ScaledPicture doubled = scaled_whole(frame, 1280, 700);
  for (int y = 0; y < 700; y += 7)
    for (int x = 0; x < 1280; x += 3)
      ASSERT_EQ(doubled.pixels[y * 1280 + x], frame[(y / 2) * frame_width + x / 2]) << x << "," << y;
  // At 1.5 across, output pixel 4 takes half of frame pixels 2 (blue) and 3 (white).
  ScaledPicture wider = scaled_whole(frame, 960, 350);
  EXPECT_EQ(wider.pixels[3], blue);
  // Each channel is the mean rounded down: (00 + FF) / 2 = 7F, and (AA + FF) / 2 = D4 for blue.
  EXPECT_EQ(wider.pixels[4], 0x7F7FD4u);
  EXPECT_EQ(wider.pixels[5], white);
}

}  // namespace
