#include "console/render.h"

#include <algorithm>
#include <array>

#include "console/font.h"

namespace {

constexpr std::array<uint32_t, 16> standard_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The 320x200 mode's colours 1-3 (cyan, magenta, white); 0 is the background.
constexpr std::array<int, 4> cga_colours = {0, 11, 13, 15};
constexpr int cga_colour_mask = 3;

constexpr int blink_flag = 16;
constexpr int text_colour_mask = 15;
// Backgrounds 8-15 take the attribute's blink bit, as on the hardware:
// the low colour behind a blinking foreground.
constexpr int text_background_mask = 7;
// The text-mode pointer flips the cell's colours, as the mouse driver does.
constexpr int pointer_attribute_flip = 7;

// The era's monitor showed every mode at 4:3.
constexpr int aspect_width = 4, aspect_height = 3;
// A still screen is looked at this often in case a busy loop draws
// without ever polling.
constexpr int longest_rest_ms = 250;

struct TextColours {
  int foreground;
  int background;
};

TextColours shown_colours(const Cell& cell, bool blink_on) {
  bool blinking = (cell.foreground & blink_flag) || cell.background > text_background_mask;
  int background = cell.background & text_background_mask;
  int foreground = cell.foreground & text_colour_mask;
  if (blinking && !blink_on) foreground = background;
  return {foreground, background};
}

void render_text_cell(const Cell& cell, TextColours colours, int row, int column,
                      std::vector<uint32_t>& out) {
  const uint8_t* glyph = glyph_rows(cell.character, tall_cell_height_px);
  uint32_t ink = palette_rgb(colours.foreground), paper = palette_rgb(colours.background);
  int x0 = column * glyph_width_px, y0 = row * tall_cell_height_px;
  for (int y = 0; y < tall_cell_height_px; ++y)
    for (int x = 0; x < glyph_width_px; ++x)
      out[(y0 + y) * frame_width + x0 + x] = (glyph[y] & (0x80 >> x)) ? ink : paper;
}

void render_text(const ScreenCopy& screen, bool blink_on, std::vector<uint32_t>& out) {
  int pointer_row = -1, pointer_column = -1;
  if (screen.pointer_visible) {
    pointer_row = screen.pointer_y / tall_cell_height_px;
    pointer_column = screen.pointer_x / glyph_width_px;
  }
  for (int row = 0; row < screen_rows; ++row)
    for (int column = 0; column < screen_columns; ++column) {
      const Cell& cell = screen.cells[row][column];
      TextColours colours = shown_colours(cell, blink_on);
      if (row == pointer_row && column == pointer_column) {
        colours.foreground ^= pointer_attribute_flip;
        colours.background ^= pointer_attribute_flip;
      }
      render_text_cell(cell, colours, row, column, out);
    }
}

void render_ega(const ScreenCopy& screen, std::vector<uint32_t>& out) {
  std::array<uint32_t, 16> colours = standard_palette;
  colours[0] = palette_rgb(screen.background);
  for (int i = 0; i < frame_width * frame_height; ++i)
    out[i] = colours[screen.pixels[i] & text_colour_mask];
}

// 320x200 doubled across and stretched 7:4 down, each output row taking the
// nearest source row, so every source pixel stays a solid block.
void render_cga(const ScreenCopy& screen, std::vector<uint32_t>& out) {
  std::array<uint32_t, 4> colours{};
  for (int i = 0; i < 4; ++i) colours[i] = palette_rgb(cga_colours[i]);
  colours[0] = palette_rgb(screen.background);
  int source_width = mode_width(ScreenMode::cga320), source_height = mode_height(ScreenMode::cga320);
  for (int y = 0; y < frame_height; ++y) {
    const uint8_t* source_row = &screen.pixels[(y * source_height / frame_height) * frame_width];
    for (int x = 0; x < frame_width; ++x)
      out[y * frame_width + x] = colours[source_row[x * source_width / frame_width] & cga_colour_mask];
  }
}

// A classic arrow: 'X' outline in black, 'o' body in white.
constexpr std::array<const char*, 16> arrow = {
    "X          ", "XX         ", "XoX        ", "XooX       ", "XoooX      ", "XooooX     ",
    "XoooooX    ", "XooooooX   ", "XoooooooX  ", "XooooooooX ", "XoooooXXXXX", "XooXooX    ",
    "XoX XooX   ", "XX  XooX   ", "X    XooX  ", "     XXX   "};

void render_arrow(int pointer_x, int pointer_y, std::vector<uint32_t>& out) {
  for (int y = 0; y < static_cast<int>(arrow.size()); ++y)
    for (int x = 0; arrow[y][x] != '\0'; ++x) {
      int px = pointer_x + x, py = pointer_y + y;
      if (arrow[y][x] == ' ' || px >= frame_width || py >= frame_height || px < 0 || py < 0)
        continue;
      out[py * frame_width + px] = arrow[y][x] == 'X' ? palette_rgb(0) : palette_rgb(15);
    }
}

}  // namespace

void copy_screen(const ConsoleState& state, ScreenCopy& copy) {
  copy.mode = state.mode;
  copy.cells = state.cells;
  if (state.mode != ScreenMode::text) copy.pixels = state.pixels;
  copy.background = state.background;
  copy.pointer_visible = state.pointer_visible;
  copy.pointer_x = state.pointer_x;
  copy.pointer_y = state.pointer_y;
  copy.version = state.version;
}

uint32_t palette_rgb(int colour) { return standard_palette[colour & text_colour_mask]; }

void render_rgb(const ScreenCopy& screen, bool blink_on, std::vector<uint32_t>& out) {
  out.resize(frame_width * frame_height);
  switch (screen.mode) {
    case ScreenMode::text: render_text(screen, blink_on, out); return;
    case ScreenMode::ega640: render_ega(screen, out); break;
    case ScreenMode::cga320: render_cga(screen, out); break;
  }
  if (screen.pointer_visible) render_arrow(screen.pointer_x, screen.pointer_y, out);
}

bool has_blinking_cells(const ScreenCopy& screen) {
  if (screen.mode != ScreenMode::text) return false;
  for (const auto& row : screen.cells)
    for (const Cell& cell : row)
      if ((cell.foreground & blink_flag) || cell.background > text_background_mask) return true;
  return false;
}

bool blink_phase_on(int64_t now_ms) { return (now_ms / blink_phase_ms) % 2 == 0; }

int rest_ms(int64_t now_ms, bool blinking) {
  if (!blinking) return longest_rest_ms;
  int to_flip = blink_phase_ms - static_cast<int>(now_ms % blink_phase_ms);
  return std::min(to_flip, longest_rest_ms);
}

PictureRect letterbox(int area_width, int area_height) {
  int width = std::min(area_width, area_height * aspect_width / aspect_height);
  int height = width * aspect_height / aspect_width;
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}
