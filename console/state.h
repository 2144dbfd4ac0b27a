// The console's memory: a cell grid kept in every mode and a palette-index
// framebuffer for the graphics modes. The program thread writes it, the host
// thread copies it out to render; both under the one mutex.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "console/console.h"

constexpr int frame_width = 640;
constexpr int frame_height = 350;

struct ConsoleState {
  std::mutex mutex;
  ScreenMode mode = ScreenMode::text;
  std::array<std::array<Cell, screen_columns>, screen_rows> cells{};
  std::array<uint8_t, frame_width * frame_height> pixels{};  // palette indices
  // The other page: while it is active, the visible page waits here.
  struct Page {
    std::array<std::array<Cell, screen_columns>, screen_rows> cells{};
    std::array<uint8_t, frame_width * frame_height> pixels{};
    int row = 1, column = 1;
  } other_page;
  int active_page = 0, visible_page = 0;
  int foreground = 7;
  int background = 0;  // text: cell background; graphics: colour of index 0
  int row = 1, column = 1;
  int pen_x = 0, pen_y = 0;
  bool pointer_visible = false;
  int pointer_x = 0, pointer_y = 0;  // screen pixels of the 640x350 picture
  uint64_t version = 0;  // bumped by every change, so the host redraws only then
};

ConsoleState& console_state();
// The cells the host shows: the active page's or the other's.
const std::array<std::array<Cell, screen_columns>, screen_rows>& visible_cells(
    const ConsoleState& state);

// Size of the current mode's pixel surface and its text cells.
int mode_width(ScreenMode mode);
int mode_height(ScreenMode mode);
int cell_width(ScreenMode mode);
int cell_height(ScreenMode mode);

// The monotonic time by which a loop that found no input must look again:
// just after the program's clock turns its next second, sooner when the
// loop has read a finer clock since it last waited.
int64_t idle_deadline_us();

// Start states of the services, for reset_console_for_tests.
void reset_input();      // keys, traps, pointer buttons, the mouse latch
void reset_clock();      // no offset
void reset_files();      // open channels discarded, the process's folder
void reset_random();
void reset_macro_pen();
