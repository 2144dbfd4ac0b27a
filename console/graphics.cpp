// Pixel drawing on the graphics surface: points, styled lines and boxes,
// circles and arcs, region fills and the drawing-macro language.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "console/console.h"
#include "console/state.h"

namespace {

constexpr int style_period_px = 16;
constexpr int quarters_per_unit = 4;  // the macro scale counts quarter units
constexpr double full_turn_rad = 2 * std::numbers::pi;
// Arc angles carry float rounding from the callers' constants.
constexpr double angle_tolerance_rad = 1e-6;
// A circle with the default aspect looks round on a 4:3 screen.
constexpr double screen_aspect = 4.0 / 3.0;

// The macro language keeps its colour and scale between calls, like the pen.
struct MacroPen {
  int colour = 15;
  int scale_quarters = quarters_per_unit;
};
MacroPen macro_pen;

int colour_mask(ScreenMode mode) { return mode == ScreenMode::cga320 ? 3 : 15; }

bool on_surface(const ConsoleState& s, int x, int y) {
  return s.mode != ScreenMode::text && x >= 0 && y >= 0 && x < mode_width(s.mode) &&
         y < mode_height(s.mode);
}

void plot(ConsoleState& s, int x, int y, int colour) {
  if (on_surface(s, x, y)) s.pixels[y * frame_width + x] = colour & colour_mask(s.mode);
}

int pixel(const ConsoleState& s, int x, int y) {
  return on_surface(s, x, y) ? s.pixels[y * frame_width + x] : -1;
}

// Plots the pixels a line style lets through; the style is read from its
// highest bit down and runs on across the sides of a box.
struct StyledPen {
  ConsoleState& s;
  int colour;
  uint16_t style;
  int step = 0;

  void put(int x, int y) {
    int bit = style_period_px - 1 - step % style_period_px;
    if ((style >> bit) & 1) plot(s, x, y, colour);
    ++step;
  }
};

void trace_line(StyledPen& pen, int x1, int y1, int x2, int y2) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int step_x = x1 < x2 ? 1 : -1, step_y = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    pen.put(x1, y1);
    if (x1 == x2 && y1 == y2) return;
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x1 += step_x;
    }
    if (twice <= dx) {
      error += dx;
      y1 += step_y;
    }
  }
}

// Text cells a filled box covers whole are gone from the picture, so they
// go from the cell grid too and screen dumps show what the picture shows.
void blank_covered_cells(ConsoleState& s, int left, int top, int right, int bottom) {
  int width = cell_width(s.mode), height = cell_height(s.mode);
  int first_column = (left + width - 1) / width, last_column = (right + 1) / width - 1;
  int first_row = (top + height - 1) / height, last_row = (bottom + 1) / height - 1;
  for (int row = std::max(first_row, 0); row <= std::min(last_row, screen_rows - 1); ++row)
    for (int column = std::max(first_column, 0);
         column <= std::min(last_column, screen_columns - 1); ++column)
      s.cells[row][column].character = ' ';
}

void fill_box(ConsoleState& s, int x1, int y1, int x2, int y2, int colour) {
  int left = std::min(x1, x2), right = std::max(x1, x2);
  int top = std::min(y1, y2), bottom = std::max(y1, y2);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) plot(s, x, y, colour);
  blank_covered_cells(s, left, top, right, bottom);
}

void line_or_box(ConsoleState& s, int x1, int y1, int x2, int y2, int colour, BoxStyle box,
                 uint16_t style) {
  StyledPen pen{s, colour, style};
  switch (box) {
    case BoxStyle::line:
      trace_line(pen, x1, y1, x2, y2);
      break;
    case BoxStyle::outline:
      trace_line(pen, x1, y1, x2, y1);
      trace_line(pen, x2, y1, x2, y2);
      trace_line(pen, x2, y2, x1, y2);
      trace_line(pen, x1, y2, x1, y1);
      break;
    case BoxStyle::filled:
      fill_box(s, x1, y1, x2, y2, colour);
      break;
  }
  s.pen_x = x2;
  s.pen_y = y2;
}

// ------------------------------------------------------------ circles

struct Offset {
  int dx, dy;
};

// Outline of one quadrant of an axis-aligned ellipse (dx, dy >= 0), by the
// midpoint method, so the outline has no gaps.
std::vector<Offset> quadrant_outline(int rx, int ry) {
  std::vector<Offset> points;
  if (rx == 0 || ry == 0) {
    for (int x = 0; x <= rx; ++x) points.push_back({x, 0});
    for (int y = 1; y <= ry; ++y) points.push_back({0, y});
    return points;
  }
  const double rx2 = double(rx) * rx, ry2 = double(ry) * ry;
  int x = 0, y = ry;
  double slope_x = 0, slope_y = 2 * rx2 * y;
  double decision = ry2 - rx2 * ry + 0.25 * rx2;
  while (slope_x < slope_y) {
    points.push_back({x, y});
    ++x;
    slope_x += 2 * ry2;
    if (decision < 0) {
      decision += ry2 + slope_x;
    } else {
      --y;
      slope_y -= 2 * rx2;
      decision += ry2 + slope_x - slope_y;
    }
  }
  decision = ry2 * (x + 0.5) * (x + 0.5) + rx2 * (y - 1.0) * (y - 1.0) - rx2 * ry2;
  while (y >= 0) {
    points.push_back({x, y});
    --y;
    slope_y -= 2 * rx2;
    if (decision > 0) {
      decision += rx2 - slope_y;
    } else {
      ++x;
      slope_x += 2 * ry2;
      decision += rx2 - slope_y + slope_x;
    }
  }
  return points;
}

struct Ellipse {
  int x, y;    // centre
  int rx, ry;  // radii in pixels
};

Ellipse ellipse_for(const ConsoleState& s, int x, int y, int radius, double aspect) {
  if (aspect == 0) aspect = screen_aspect * mode_height(s.mode) / double(mode_width(s.mode));
  // Above 1 the radius is the vertical one.
  if (aspect > 1) return {x, y, int(std::lround(radius / aspect)), radius};
  return {x, y, radius, int(std::lround(radius * aspect))};
}

// The angle of an outline point as the circle's own parameter: 0 on the
// right, counterclockwise on the screen, where y grows downwards.
double parameter_angle(const Ellipse& e, int dx, int dy) {
  double angle = std::atan2(double(-dy) * std::max(e.rx, 1), double(dx) * std::max(e.ry, 1));
  return angle < 0 ? angle + full_turn_rad : angle;
}

bool in_arc(double angle, double start, double end) {
  if (start <= end)
    return angle >= start - angle_tolerance_rad && angle <= end + angle_tolerance_rad;
  return angle >= start - angle_tolerance_rad || angle <= end + angle_tolerance_rad;
}

struct Point {
  int x, y;
};

Point point_at(const Ellipse& e, double angle) {
  return {e.x + int(std::lround(e.rx * std::cos(angle))),
          e.y - int(std::lround(e.ry * std::sin(angle)))};
}

// A negative angle draws a radius line from the centre to that end of the arc.
void arc_end(ConsoleState& s, const Ellipse& e, double given_angle, int colour) {
  Point end = point_at(e, std::fabs(given_angle));
  plot(s, end.x, end.y, colour);
  if (given_angle < 0) {
    StyledPen pen{s, colour, solid_line};
    trace_line(pen, e.x, e.y, end.x, end.y);
  }
}

void trace_arc(ConsoleState& s, const Ellipse& e, int colour, double start, double end) {
  for (Offset q : quadrant_outline(e.rx, e.ry))
    for (Offset o :
         {Offset{q.dx, q.dy}, Offset{-q.dx, q.dy}, Offset{q.dx, -q.dy}, Offset{-q.dx, -q.dy}})
      if (in_arc(parameter_angle(e, o.dx, o.dy), start, end))
        plot(s, e.x + o.dx, e.y + o.dy, colour);
}

bool angle_in_range(double angle) {
  return angle == no_angle || std::fabs(angle) <= full_turn_rad + angle_tolerance_rad;
}

// ------------------------------------------------------------ fills

// Fills the 4-connected region around the seed that is not of the border
// colour, one horizontal span at a time.
void fill_region(ConsoleState& s, int x, int y, int fill_colour, int border_colour) {
  if (!on_surface(s, x, y)) return;
  const int mask = colour_mask(s.mode);
  const int fill = fill_colour & mask;
  const int border = border_colour < 0 ? fill : border_colour & mask;
  if (pixel(s, x, y) == border) return;
  const int width = mode_width(s.mode), height = mode_height(s.mode);
  std::vector<bool> filled(size_t(frame_width) * frame_height);
  auto open = [&](int px, int py) {
    return !filled[py * frame_width + px] && pixel(s, px, py) != border;
  };
  std::vector<Point> seeds{{x, y}};
  while (!seeds.empty()) {
    Point seed = seeds.back();
    seeds.pop_back();
    if (!open(seed.x, seed.y)) continue;
    int left = seed.x, right = seed.x;
    while (left > 0 && open(left - 1, seed.y)) --left;
    while (right < width - 1 && open(right + 1, seed.y)) ++right;
    for (int px = left; px <= right; ++px) {
      plot(s, px, seed.y, fill);
      filled[seed.y * frame_width + px] = true;
    }
    for (int row : {seed.y - 1, seed.y + 1}) {
      if (row < 0 || row >= height) continue;
      for (int px = left; px <= right; ++px)
        if (open(px, row) && (px == left || !open(px - 1, row))) seeds.push_back({px, row});
    }
  }
}

// ------------------------------------------------------------ macros

struct MacroReader {
  const Text& text;
  size_t at = 0;

  void skip_blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == ';')) ++at;
  }
  bool done() {
    skip_blanks();
    return at >= text.size();
  }
  char next_letter() { return char(std::toupper(static_cast<unsigned char>(text[at++]))); }
};

struct MacroNumber {
  bool given = false;
  bool has_sign = false;
  int value = 0;
};

MacroNumber read_number(MacroReader& r) {
  MacroNumber number;
  r.skip_blanks();
  int sign = 1;
  if (r.at < r.text.size() && (r.text[r.at] == '+' || r.text[r.at] == '-')) {
    number.has_sign = true;
    sign = r.text[r.at++] == '-' ? -1 : 1;
    r.skip_blanks();
  }
  while (r.at < r.text.size() && std::isdigit(static_cast<unsigned char>(r.text[r.at]))) {
    number.given = true;
    number.value = number.value * 10 + (r.text[r.at++] - '0');
  }
  number.value *= sign;
  return number;
}

bool read_comma(MacroReader& r) {
  r.skip_blanks();
  if (r.at >= r.text.size() || r.text[r.at] != ',') return false;
  ++r.at;
  return true;
}

int scaled(int units) {
  return int(std::lround(units * macro_pen.scale_quarters / double(quarters_per_unit)));
}

// The one-letter moves in units: up, down, left, right and the diagonals.
struct Direction {
  char letter;
  Offset unit;
};
constexpr Direction directions[] = {{'U', {0, -1}}, {'D', {0, 1}}, {'L', {-1, 0}}, {'R', {1, 0}},
                                    {'E', {1, -1}}, {'F', {1, 1}}, {'G', {-1, 1}}, {'H', {-1, -1}}};

const Offset* direction_of(char letter) {
  for (const Direction& d : directions)
    if (d.letter == letter) return &d.unit;
  return nullptr;
}

struct MovePrefix {
  bool blind = false;      // B: move without drawing
  bool come_back = false;  // N: draw, then return to the start
};

void move_pen(ConsoleState& s, int to_x, int to_y, MovePrefix prefix) {
  if (!prefix.blind) {
    StyledPen pen{s, macro_pen.colour, solid_line};
    trace_line(pen, s.pen_x, s.pen_y, to_x, to_y);
  }
  if (!prefix.come_back) {
    s.pen_x = to_x;
    s.pen_y = to_y;
  }
}

// One command at the reader's position; false when the macro is malformed.
bool run_command(ConsoleState& s, MacroReader& r, MovePrefix& prefix) {
  char letter = r.next_letter();
  if (letter == 'B' || letter == 'N') {
    (letter == 'B' ? prefix.blind : prefix.come_back) = true;
    return true;  // a prefix applies to the next command
  }
  if (const Offset* unit = direction_of(letter)) {
    MacroNumber count = read_number(r);
    int units = count.given ? count.value : 1;
    move_pen(s, s.pen_x + scaled(unit->dx * units), s.pen_y + scaled(unit->dy * units), prefix);
  } else if (letter == 'M') {
    MacroNumber x = read_number(r);
    if (!x.given || !read_comma(r)) return false;
    MacroNumber y = read_number(r);
    if (!y.given) return false;
    // A sign on the first number makes the move relative.
    if (x.has_sign)
      move_pen(s, s.pen_x + scaled(x.value), s.pen_y + scaled(y.value), prefix);
    else
      move_pen(s, x.value, y.value, prefix);
  } else if (letter == 'C' || letter == 'S') {
    MacroNumber n = read_number(r);
    if (!n.given) return false;
    (letter == 'C' ? macro_pen.colour : macro_pen.scale_quarters) = n.value;
  } else if (letter == 'P') {
    MacroNumber fill = read_number(r);
    if (!fill.given || !read_comma(r)) return false;
    MacroNumber border = read_number(r);
    if (!border.given) return false;
    fill_region(s, s.pen_x, s.pen_y, fill.value, border.value);
  } else {
    return false;
  }
  prefix = {};
  return true;
}

bool run_macro(ConsoleState& s, const Text& macro) {
  MacroReader reader{macro};
  MovePrefix prefix;
  while (!reader.done())
    if (!run_command(s, reader, prefix)) return false;
  return true;
}

}  // namespace

void pset(int x, int y, int colour) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  plot(s, x, y, colour);
  ++s.version;
}

int point(int x, int y) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  return pixel(s, x, y);
}

void draw_line(int x1, int y1, int x2, int y2, int colour, BoxStyle box, uint16_t style) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  line_or_box(s, x1, y1, x2, y2, colour, box, style);
  ++s.version;
}

void draw_circle(int x, int y, int radius, int colour, double start_angle, double end_angle,
                 double aspect) {
  if (!angle_in_range(start_angle) || !angle_in_range(end_angle)) {
    raise_error(error::illegal_function);
    return;
  }
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  if (radius >= 0 && s.mode != ScreenMode::text) {
    Ellipse e = ellipse_for(s, x, y, radius, aspect);
    double start = start_angle == no_angle ? 0 : std::fabs(start_angle);
    double end = end_angle == no_angle ? full_turn_rad : std::fabs(end_angle);
    trace_arc(s, e, colour, start, end);
    if (start_angle != no_angle) arc_end(s, e, start_angle, colour);
    if (end_angle != no_angle) arc_end(s, e, end_angle, colour);
  }
  ++s.version;
}

void flood_fill(int x, int y, int fill_colour, int border_colour) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  fill_region(s, x, y, fill_colour, border_colour);
  ++s.version;
}

void draw_macro(const Text& macro) {
  bool well_formed;
  {
    ConsoleState& s = console_state();
    std::lock_guard lock(s.mutex);
    well_formed = run_macro(s, macro);
    ++s.version;
  }
  // The trap prints, so it runs outside the lock.
  if (!well_formed) raise_error(error::illegal_function);
}

void set_pen(int x, int y) {
  ConsoleState& s = console_state();
  std::lock_guard lock(s.mutex);
  s.pen_x = x;
  s.pen_y = y;
}

void reset_macro_pen() { macro_pen = MacroPen{}; }
