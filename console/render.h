// The picture the console shows: its state turned into 640x350 RGB pixels,
// for the window and for the headless "png" command alike.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/state.h"

// What the picture is made of, copied out of the console state under its
// mutex, so that drawing it holds no lock the program thread waits on.
struct ScreenCopy {
  ScreenMode mode = ScreenMode::text;
  std::array<std::array<Cell, screen_columns>, screen_rows> cells{};
  std::array<uint8_t, frame_width * frame_height> pixels{};  // graphics modes only
  int background = 0;
  bool pointer_visible = false;
  int pointer_x = 0, pointer_y = 0;
  uint64_t version = 0;
};

// The caller holds the state's mutex.
void copy_screen(const ConsoleState& state, ScreenCopy& copy);

// The standard 16-colour palette, 0xRRGGBB.
uint32_t palette_rgb(int colour);

// Fills out with frame_width x frame_height pixels, 0xRRGGBB, row by row.
// Blinking characters show while blink_on is true and vanish into their
// background otherwise.
void render_rgb(const ScreenCopy& screen, bool blink_on, std::vector<uint32_t>& out);

// Whether the picture changes with the blink phase (saves idle redraws).
bool has_blinking_cells(const ScreenCopy& screen);

// ---------------------------------------------------------------- the window
constexpr int blink_phase_ms = 267;
bool blink_phase_on(int64_t now_ms);

// How long the window may wait for events before it looks at a still
// screen again: until the blink phase flips when something blinks, else
// until an event comes (the program wakes it when it draws).
constexpr int rest_until_input = -1;
int rest_ms(int64_t now_ms, bool blinking);

// The 4:3 picture centred in an area of the given size, bars on the long sides.
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect letterbox(int area_width, int area_height);

// ---------------------------------------------------------------- scaling to the window
// The picture is scaled once per change on the CPU and shown 1:1, so an
// unchanged window costs nothing and a changed one only its changed rows.

// Where one output pixel takes its colour along one axis: source pixel
// `first` with first_weight / full_weight of it, the next source pixel with
// the rest.
constexpr int full_weight = 256;
struct ScaleTap {
  int first = 0;
  int first_weight = full_weight;
};
// Each output pixel averages the source it covers, so source pixels stay
// even blocks with at most one blended pixel between two of them. (A target
// smaller than the source blends two neighbours only.)
std::vector<ScaleTap> scale_taps(int source_size, int target_size);

// A range of rows, [first, end); empty when first == end.
struct RowRange {
  int first = 0, end = 0;
  bool empty() const { return first >= end; }
};
// The frame rows (frame_width pixels each) where the two frames differ;
// all of them when before is not a whole frame (nothing shown yet).
RowRange changed_rows(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after);

// The frame scaled to the window's picture size, 0xRRGGBB row by row.
struct ScaledPicture {
  int width = 0, height = 0;
  std::vector<ScaleTap> across, down;
  std::vector<uint32_t> wide_rows;  // each frame row already scaled across
  std::vector<uint32_t> pixels;     // width x height
};
// Sizes the picture; its pixels are void until every frame row is scaled.
void resize_picture(ScaledPicture& picture, int width, int height);
// Scales the given frame rows into the picture; returns the picture rows
// that changed.
RowRange scale_frame_rows(const std::vector<uint32_t>& frame, RowRange frame_rows,
                          ScaledPicture& picture);
// Where two frames differ, band by band of a text row's height: the
// frame columns that changed in each band (the whole frame as one band
// when before is not a whole frame). A blink sends its few cells, not
// every row between them.
struct ChangedBand {
  RowRange rows, columns;
};
std::vector<ChangedBand> changed_bands(const std::vector<uint32_t>& before,
                                       const std::vector<uint32_t>& after);
// The box of picture pixels a band reaches once scaled.
struct PictureBox {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureBox picture_box(const ScaledPicture& picture, const ChangedBand& band);
