// The character screen and its printing rules, kept as cells in every mode
// and, in the graphics modes, drawn into the framebuffer as well.
#include <algorithm>
#include <cstring>

#include "console/font.h"
#include "console/state.h"

namespace {


// Shared by the program thread, which prints, and the window thread, which copies it for drawing.
// Functions that take a ConsoleState do not lock, so their caller must hold its mutex; those
// working on the_state directly lock it themselves.
ConsoleState the_state;

int mode_columns(ScreenMode mode) { return mode == ScreenMode::cga320 ? 40 : screen_columns; }

int default_foreground(ScreenMode mode) {
  switch (mode) {
    case ScreenMode::text: return 7;
    case ScreenMode::cga320: return 3;
    case ScreenMode::ega640: return 15;
  }
  return 7;
}

bool graphics(const ConsoleState& s) { return s.mode != ScreenMode::text; }

// Returns whether any pixel changed.
bool draw_cell_pixels(ConsoleState& s, int row, int column) {
  const Cell& cell = s.cells[row - 1][column - 1];
  int height = cell_height(s.mode);
  const uint8_t* glyph = glyph_rows(cell.character, height);
  int x0 = (column - 1) * cell_width(s.mode), y0 = (row - 1) * height;
  bool changed = false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 8; ++x) {
      // The top bit is the leftmost pixel: x = 0 tests 0x80 and x = 7 tests 0x01.
      bool on = glyph[y] & (0x80 >> x);
      uint8_t& pixel = s.pixels[(y0 + y) * frame_width + x0 + x];
      // Unlit pixels get index 0, which is drawn in the screen's background colour. The mask drops
      // the blink bit, so 26 becomes 10.
      uint8_t colour = on ? (cell.foreground & 15) : 0;
      changed |= pixel != colour;
      pixel = colour;
    }
  return changed;
}

void scroll_up(ConsoleState& s) {
  ++s.version;
  std::move(s.cells.begin() + 1, s.cells.end(), s.cells.begin());
  for (Cell& c : s.cells[screen_rows - 1]) c = Cell{' ', static_cast<uint8_t>(s.foreground),
                                                     static_cast<uint8_t>(s.background)};
  if (graphics(s)) {
    int line = cell_height(s.mode) * frame_width;
    int used = mode_height(s.mode) * frame_width;
    // Source and target overlap, which memmove allows and memcpy does not. Pixels are single
    // bytes, so the counts serve as byte counts: in cga320 one line is 8 * 640 = 5120 of 200 * 640
    // used.
    std::memmove(s.pixels.data(), s.pixels.data() + line, used - line);
    std::fill(s.pixels.data() + used - line, s.pixels.data() + used, 0);
  }
}

void new_line(ConsoleState& s) {
  s.column = 1;
  if (s.row < screen_rows) ++s.row;
  else scroll_up(s);
}

// A cursor past the last column wraps only when the next character comes, so
// a line that ends at column 80 of row 25 does not scroll the screen.
void put_character(ConsoleState& s, uint8_t character) {
  if (s.column > mode_columns(s.mode)) new_line(s);
  Cell& cell = s.cells[s.row - 1][s.column - 1];
  Cell printed{character, static_cast<uint8_t>(s.foreground),
               static_cast<uint8_t>(graphics(s) ? 0 : s.background)};
  // Only real changes count, so a loop that redraws a cursor costs no redraws.
  bool changed = cell.character != printed.character || cell.foreground != printed.foreground ||
                 cell.background != printed.background;
  cell = printed;
  // Must follow the store above, because the drawing reads the cell back. The |= also runs the
  // call when changed is already true, so the pixels are drawn in any case.
  if (graphics(s)) changed |= draw_cell_pixels(s, s.row, s.column);
  if (changed) ++s.version;
  ++s.column;
}

void finish_print(ConsoleState& s, PrintEnd end) {
  if (end == PrintEnd::newline) {
    new_line(s);
  } else if (end == PrintEnd::zone) {
    int next = next_zone_column(s.column);
    // A zone is used only if it fits whole on the line; otherwise the cursor goes to the next
    // line. Reaching it prints spaces, which overwrite what was there.
    if (next > mode_columns(s.mode) - print_zone_columns + 1) new_line(s);
    else while (s.column < next) put_character(s, ' ');
  }
}

void clear_cells(ConsoleState& s) {
  for (auto& line : s.cells)
    for (Cell& c : line)
      c = Cell{' ', static_cast<uint8_t>(s.foreground),
               static_cast<uint8_t>(graphics(s) ? 0 : s.background)};
}

}  // namespace

// Hands out the state unlocked: the caller takes its mutex before reading or writing fields.
ConsoleState& console_state() { return the_state; }

int mode_width(ScreenMode mode) { return mode == ScreenMode::cga320 ? 320 : frame_width; }
int mode_height(ScreenMode mode) { return mode == ScreenMode::cga320 ? 200 : frame_height; }
int cell_width(ScreenMode) { return 8; }
int cell_height(ScreenMode mode) { return mode == ScreenMode::cga320 ? 8 : 14; }

const std::array<std::array<Cell, screen_columns>, screen_rows>& visible_cells(
    const ConsoleState& state) {
  return state.active_page == state.visible_page ? state.cells : state.other_page.cells;
}

void set_pages(int active, int visible) {
  std::lock_guard lock(the_state.mutex);
  ConsoleState& s = the_state;
  // The active page is kept in cells, pixels, row and column, and the other in other_page, so the
  // printing code needs no page number. Changing the active page swaps the two, cursor included.
  if (active != s.active_page) {
    std::swap(s.cells, s.other_page.cells);
    std::swap(s.pixels, s.other_page.pixels);
    std::swap(s.row, s.other_page.row);
    std::swap(s.column, s.other_page.column);
    s.active_page = active;
  }
  // Swapping storage leaves the picture as it was; only showing another page calls for a redraw.
  if (visible != s.visible_page) ++s.version;
  s.visible_page = visible;
}

int visible_page() {
  std::lock_guard lock(the_state.mutex);
  return the_state.visible_page;
}

void set_mode(ScreenMode mode) {
  std::lock_guard lock(the_state.mutex);
  the_state.mode = mode;
  // Mode and colours are set before clear_cells, which fills the blanks from them.
  the_state.foreground = default_foreground(mode);
  the_state.background = 0;
  the_state.pixels.fill(0);
  clear_cells(the_state);
  // Both pages start blank and page 0 is the one in use.
  the_state.other_page.pixels.fill(0);
  the_state.other_page.cells = the_state.cells;
  the_state.other_page.row = the_state.other_page.column = 1;
  the_state.active_page = the_state.visible_page = 0;
  the_state.row = the_state.column = 1;
  ++the_state.version;
}

ScreenMode screen_mode() {
  std::lock_guard lock(the_state.mutex);
  return the_state.mode;
}

void set_width(int) {}

void cls() {
  std::lock_guard lock(the_state.mutex);
  clear_cells(the_state);
  the_state.pixels.fill(0);
  the_state.row = the_state.column = 1;
  ++the_state.version;
}

void locate(int row, int column) {
  if (row < 1 || row > screen_rows || column < 1 || column > screen_columns) {
    raise_error(error::illegal_function);
    return;
  }
  std::lock_guard lock(the_state.mutex);
  the_state.row = row;
  the_state.column = column;
}

// The lock is held for the whole text and its ending, so the window cannot copy a half-printed
// line.
void print_text(const Text& text, PrintEnd end) {
  std::lock_guard lock(the_state.mutex);
  for (unsigned char c : text) put_character(the_state, c);
  finish_print(the_state, end);
}

void print_number(int16_t value, PrintEnd end) { print_text(number_text(value) + " ", end); }
void print_number(float value, PrintEnd end) { print_text(number_text(value) + " ", end); }
void print_number(double value, PrintEnd end) { print_text(number_text(value) + " ", end); }

void tab_to(int column) {
  std::lock_guard lock(the_state.mutex);
  // With the cursor at 10, tab_to(5) moves to the next line and prints four spaces; at column 5
  // already, it prints nothing.
  if (the_state.column > column) new_line(the_state);
  while (the_state.column < column) put_character(the_state, ' ');
}

void set_colour(int foreground, int background) {
  std::lock_guard lock(the_state.mutex);
  if (foreground != keep_colour) the_state.foreground = foreground;
  if (background != keep_colour && background != the_state.background) {
    the_state.background = background;
    // In graphics modes a new background recolours every index 0 pixel at once; in text mode it
    // affects only cells written later.
    if (the_state.mode != ScreenMode::text) ++the_state.version;  // the screen's background
  }
}

int foreground_colour() {
  std::lock_guard lock(the_state.mutex);
  return the_state.foreground;
}

int background_colour_now() {
  std::lock_guard lock(the_state.mutex);
  return the_state.background;
}

int cursor_column() {
  std::lock_guard lock(the_state.mutex);
  // After a character in column 80 the stored column is 81 until the next one wraps; callers are
  // told 80.
  return std::min(the_state.column, mode_columns(the_state.mode));
}

int cursor_row() {
  std::lock_guard lock(the_state.mutex);
  return the_state.row;
}

Cell cell_at(int row, int column) {
  std::lock_guard lock(the_state.mutex);
  // Reads the page on show, which need not be the one being printed to. Row and column count from
  // 1 and are not checked.
  return visible_cells(the_state)[row - 1][column - 1];
}

Text screen_row_text(int row) {
  std::lock_guard lock(the_state.mutex);
  Text text;
  for (const Cell& c : visible_cells(the_state)[row - 1]) text += static_cast<char>(c.character);
  return text;
}
