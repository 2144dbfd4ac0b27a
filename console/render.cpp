/*
 * Turns console state into a 640x350 RGB frame and fits that frame to a window. copy_screen takes
 * a snapshot, and render_rgb draws it with the routine for its screen mode. For a window,
 * resize_picture builds a table of weighted source pixels for each axis, and scale_frame_rows uses
 * them to refresh just the rows it is given, first across, then down. changed_rows and
 * changed_bands compare two frames to find what needs refreshing, and picture_box converts a band
 * into picture pixels.
 */
#include "console/render.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "console/font.h"
#include "console/png.h"

namespace {

// Index bits 1, 2 and 4 give blue, green and red at 0xAA, and bit 8 adds 0x55 to all three. Colour
// 6 is the exception: brown, with green at 0x55 instead of 0xAA.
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

struct TextColours {
  int foreground;
  int background;
};

// Foreground 7 on background 9 blinks because 9 is above 7: it is drawn as 7 on 1, and in the off
// phase as 1 on 1, which hides the glyph.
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
  // No cell has row or column -1, so a hidden pointer flips nothing.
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
        // The flip follows the blink: 7 on 0 becomes 0 on 7, while a glyph hidden by its blink has
        // two equal colours and stays hidden.
        colours.foreground ^= pointer_attribute_flip;
        colours.background ^= pointer_attribute_flip;
      }
      render_text_cell(cell, colours, row, column, out);
    }
}

// Graphics backgrounds 16-63 are the EGA's display colours, six bits
// rgbRGB: each primary bit gives 0xAA of its channel, each secondary 0x55.
// 0-15 keep the standard palette, as every screen but one uses them.
constexpr int ega_display_colours = 64;

// Background 20 is binary 010100: bit 2 gives red 0xAA and bit 4 gives green 0x55, so the result
// is 0xAA5500. Values outside 0-63 fall back to their low four bits in the standard palette.
uint32_t background_rgb(int background) {
  if (background < 16 || background >= ega_display_colours) return palette_rgb(background);
  auto channel = [background](int primary_bit, int secondary_bit) {
    return uint32_t((background >> primary_bit & 1) * 0xAA + (background >> secondary_bit & 1) * 0x55);
  };
  return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

void render_ega(const ScreenCopy& screen, std::vector<uint32_t>& out) {
  std::array<uint32_t, 16> colours = standard_palette;
  colours[0] = background_rgb(screen.background);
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
    // Output rows 0 to 6 take source rows 0, 0, 1, 1, 2, 2, 3. The buffer keeps a stride of
    // frame_width even though this mode uses only the first 320 pixels of a row.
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
      // Without the column check, an arrow at the right edge would continue at the left of the
      // next row.
      if (arrow[y][x] == ' ' || px >= frame_width || py >= frame_height || px < 0 || py < 0)
        continue;
      out[py * frame_width + px] = arrow[y][x] == 'X' ? palette_rgb(0) : palette_rgb(15);
    }
}

}  // namespace

void copy_screen(const ConsoleState& state, ScreenCopy& copy) {
  copy.mode = state.mode;
  // state.pixels belongs to the active page, so when a different page is visible its pixels come
  // from other_page. In text mode copy.pixels keeps its earlier contents, which the text renderer
  // does not read.
  bool active_shown = state.active_page == state.visible_page;
  copy.cells = visible_cells(state);
  if (state.mode != ScreenMode::text)
    copy.pixels = active_shown ? state.pixels : state.other_page.pixels;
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
    // Text mode has already marked the pointer by flipping a cell, so it returns before the arrow
    // is drawn.
    case ScreenMode::text: render_text(screen, blink_on, out); return;
    case ScreenMode::ega640: render_ega(screen, out); break;
    case ScreenMode::cga320: render_cga(screen, out); break;
  }
  if (screen.pointer_visible) render_arrow(screen.pointer_x, screen.pointer_y, out);
}

// The test must match the one in shown_colours, or a blinking cell would not be redrawn when the
// phase flips. Blinking blanks count too.
bool has_blinking_cells(const ScreenCopy& screen) {
  if (screen.mode != ScreenMode::text) return false;
  for (const auto& row : screen.cells)
    for (const Cell& cell : row)
      if ((cell.foreground & blink_flag) || cell.background > text_background_mask) return true;
  return false;
}

bool blink_phase_on(int64_t now_ms) { return (now_ms / blink_phase_ms) % 2 == 0; }

int rest_ms(int64_t now_ms, bool blinking) {
  if (!blinking) return rest_until_input;
  // At 300 ms the phase is 33 ms old, so the wait is 234 ms and ends at 534, exactly where
  // blink_phase_on changes. For times from zero up the result is at least 1, so the wait never
  // becomes a busy loop.
  return blink_phase_ms - static_cast<int>(now_ms % blink_phase_ms);
}

// An area of 1000x600 allows a width of min(1000, 800), giving an 800x600 picture at x 100, y 0.
// An 800x800 area gives 800x600 at x 0, y 100.
PictureRect letterbox(int area_width, int area_height) {
  int width = std::min(area_width, area_height * aspect_width / aspect_height);
  int height = width * aspect_height / aspect_width;
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

// Scaling 2 pixels to 3 gives taps {0, 256}, {0, 128} and {1, 256}: the middle pixel is half of
// each source pixel. Coverage ends at the source's end, so a tap with less than full weight always
// has a next pixel to read.
std::vector<ScaleTap> scale_taps(int source_size, int target_size) {
  std::vector<ScaleTap> taps(target_size);
  // Output pixel x covers source [x * s / t, (x + 1) * s / t); kept in units of 1 / t.
  for (int x = 0; x < target_size; ++x) {
    int64_t left = int64_t{x} * source_size, right = left + source_size;
    int first = static_cast<int>(left / target_size);
    int64_t boundary = int64_t{first + 1} * target_size;
    int weight = full_weight;
    if (right > boundary)
      weight = static_cast<int>((2 * full_weight * (boundary - left) + source_size) /
                                (2 * int64_t{source_size}));
    taps[x] = {first, weight};
  }
  return taps;
}

RowRange changed_rows(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
  if (before.size() != after.size()) return {0, frame_height};
  auto row_differs = [&](int row) {
    return !std::equal(&before[row * frame_width], &before[(row + 1) * frame_width],
                       &after[row * frame_width]);
  };
  // The range is trimmed from both ends: changes in rows 10 and 300 give [10, 301), including
  // equal rows between. Identical frames give an empty range.
  RowRange rows{0, frame_height};
  while (rows.first < rows.end && !row_differs(rows.first)) ++rows.first;
  while (rows.end > rows.first && !row_differs(rows.end - 1)) --rows.end;
  return rows;
}

namespace {

uint32_t blend(uint32_t a, uint32_t b, int a_weight) {
  if (a_weight == full_weight || a == b) return a;
  uint32_t b_weight = full_weight - a_weight;
  // Red and blue share one multiplication. The weights add up to 256, so a channel's sum is at
  // most 255 * 256 and cannot carry into the next one. The masks below drop the fractions that the
  // shift moves into neighbouring channels.
  uint32_t red_blue = ((a & 0xFF00FF) * a_weight + (b & 0xFF00FF) * b_weight) >> 8;
  uint32_t green = ((a & 0x00FF00) * a_weight + (b & 0x00FF00) * b_weight) >> 8;
  return (red_blue & 0xFF00FF) | (green & 0x00FF00);
}

bool tap_reaches(const ScaleTap& tap, RowRange rows) {
  bool first_in = tap.first >= rows.first && tap.first < rows.end;
  // The next source pixel counts only when it has weight: a tap {4, 128} is reached by a change in
  // row 5, a tap {4, 256} is not.
  bool second_in = tap.first_weight < full_weight && tap.first + 1 >= rows.first &&
                   tap.first + 1 < rows.end;
  return first_in || second_in;
}

// The picture pixels along one axis whose taps take from the given frame
// pixels (the taps rise monotonically, so they are one run).
RowRange pixels_reached(const std::vector<ScaleTap>& taps, RowRange frame_pixels) {
  int size = static_cast<int>(taps.size());
  // When no tap uses these frame pixels, as can happen in a picture smaller than the frame, first
  // runs to size and the range is empty.
  int first = 0;
  while (first < size && !tap_reaches(taps[first], frame_pixels)) ++first;
  int end = first;
  while (end < size && tap_reaches(taps[end], frame_pixels)) ++end;
  return {first, end};
}

RowRange picture_rows_reached(const ScaledPicture& picture, RowRange frame_rows) {
  return pixels_reached(picture.down, frame_rows);
}

// The frame columns where the two frames differ in the given rows.
RowRange changed_columns(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                         RowRange rows) {
  // Both frames must have the same size here; changed_bands checks that before calling.
  auto column_differs = [&](int column) {
    for (int row = rows.first; row < rows.end; ++row)
      if (before[row * frame_width + column] != after[row * frame_width + column]) return true;
    return false;
  };
  RowRange columns{0, frame_width};
  while (columns.first < columns.end && !column_differs(columns.first)) ++columns.first;
  while (columns.end > columns.first && !column_differs(columns.end - 1)) --columns.end;
  return columns;
}

void scale_across(const uint32_t* source, const ScaledPicture& picture, uint32_t* out) {
  for (int x = 0; x < picture.width; ++x) {
    const ScaleTap& tap = picture.across[x];
    // The last tap of a row can point at its final pixel, where reading one further would leave
    // the row. The 0 is never blended in, since blend returns its first colour at full weight.
    uint32_t next = tap.first_weight < full_weight ? source[tap.first + 1] : 0;
    out[x] = blend(source[tap.first], next, tap.first_weight);
  }
}

}  // namespace

std::vector<ChangedBand> changed_bands(const std::vector<uint32_t>& before,
                                       const std::vector<uint32_t>& after) {
  if (before.size() != after.size()) return {{{0, frame_height}, {0, frame_width}}};
  std::vector<ChangedBand> bands;
  for (int band = 0; band < frame_height; band += tall_cell_height_px) {
    RowRange rows{band, std::min(band + tall_cell_height_px, frame_height)};
    RowRange columns = changed_columns(before, after, rows);
    // Changes at columns 16 and 87 of one band give the single range [16, 88). Bands without a
    // change are left out, so equal frames return an empty list.
    if (!columns.empty()) bands.push_back({rows, columns});
  }
  return bands;
}

PictureBox picture_box(const ScaledPicture& picture, const ChangedBand& band) {
  RowRange across = pixels_reached(picture.across, band.columns);
  RowRange down = pixels_reached(picture.down, band.rows);
  return {across.first, down.first, across.end - across.first, down.end - down.first};
}

void resize_picture(ScaledPicture& picture, int width, int height) {
  picture.width = width;
  picture.height = height;
  picture.across = scale_taps(frame_width, width);
  picture.down = scale_taps(frame_height, height);
  // This holds all frame rows, not just changed ones, because a later partial update may blend a
  // changed row with an unchanged neighbour. All frame rows must therefore be scaled once after a
  // resize.
  picture.wide_rows.assign(size_t(width) * frame_height, 0);
  picture.pixels.assign(size_t(width) * height, 0);
}

RowRange scale_frame_rows(const std::vector<uint32_t>& frame, RowRange frame_rows,
                          ScaledPicture& picture) {
  if (frame_rows.empty() || picture.width == 0) return {};
  size_t width = picture.width;
  for (int row = frame_rows.first; row < frame_rows.end; ++row)
    scale_across(&frame[row * frame_width], picture, &picture.wide_rows[row * width]);
  // This range can extend past the rows just scaled: a picture row blending frame rows 9 and 10 is
  // redone when only row 10 changed, with row 9 taken from wide_rows as an earlier call left it.
  RowRange rows = picture_rows_reached(picture, frame_rows);
  for (int y = rows.first; y < rows.end; ++y) {
    const ScaleTap& tap = picture.down[y];
    const uint32_t* upper = &picture.wide_rows[tap.first * width];
    uint32_t* out = &picture.pixels[y * width];
    if (tap.first_weight == full_weight) {
      std::copy(upper, upper + width, out);
      continue;
    }
    const uint32_t* lower = upper + width;
    for (size_t x = 0; x < width; ++x) out[x] = blend(upper[x], lower[x], tap.first_weight);
  }
  return rows;
}

bool save_screen_png(const Text& path) {
  auto screen = std::make_unique<ScreenCopy>();
  {
    // The lock covers the copying alone; drawing and file writing work on the snapshot. Blink is
    // passed as on below, so blinking characters appear in the saved picture.
    ConsoleState& s = console_state();
    std::lock_guard lock(s.mutex);
    copy_screen(s, *screen);
  }
  std::vector<uint32_t> rgb;
  render_rgb(*screen, true, rgb);
  return write_png(path, rgb, frame_width, frame_height);
}
