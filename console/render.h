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
// screen again: until the blink phase flips when something blinks, else a
// long rest (the program's idle polls wake it earlier when it draws).
int rest_ms(int64_t now_ms, bool blinking);

// The 4:3 picture centred in an area of the given size, bars on the long sides.
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureRect letterbox(int area_width, int area_height);
