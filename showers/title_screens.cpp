// The title screen in its graphics and text variants, its click targets,
// and the drifting stars of the closing animation.
#include <string>
#include <vector>

#include "console/numbers.h"
#include "station/station.h"
#include "showers/showers.h"

TitlePictures title_pictures;
namespace {
// The variable exists so that the registration runs during static initialisation. It stands after
// title_pictures because objects in one source file are initialised in the order of their
// definitions.
const bool title_pictures_registered = resets_to_start(title_pictures);
}  // namespace

using namespace palette;

namespace {

constexpr float screen_width_px = 640;
constexpr float drift_band_height_px = 335;  // stars keep clear of the top 15 px
constexpr float drift_band_top_px = 15;
constexpr int drift_wrap_px = 641;  // a star leaving at the left re-enters at 640
constexpr int star_colour = light_grey;
constexpr int menu_colour = light_blue;
constexpr int version_colour = yellow;

// A line whose two ends coincide sets a single pixel.
void dot(int x, int y, int colour) { draw_line(x, y, x, y, colour); }

int16_t random_position(float span_px, float offset_px) {
  return to_int16(rnd() * span_px + offset_px);
}

// ------------------------------------------------------------ star fields

struct StarBatch {
  int count, colour;
};
// The batches add up to 110 stars, drawn in this order, so a later batch wins where two stars fall
// on the same pixel.
constexpr StarBatch random_stars[] = {
    {40, light_blue}, {15, light_cyan}, {40, white}, {15, magenta}};
constexpr float star_field_height_px = 350;

// One entry covers one character in one row, so a row that mixes both characters needs two
// entries, as row 8 does. Columns count from 1, as print_at expects.
struct TextStars {
  int row;
  char star;
  std::vector<int> columns;
};
const TextStars text_stars[] = {
    {2, '.', {15, 63}},
    {3, '.', {29}},
    {4, '.', {13, 45, 60, 72}},
    {6, '*', {38}},
    {7, '*', {25}},
    {8, '.', {9, 54, 69}},
    {8, '*', {10, 18}},
    {9, '*', {40}},
    {10, '.', {55}},
    {10, '*', {31}},
    {11, '.', {20, 47, 64}},
    {11, '*', {4}},
    {12, '.', {4, 16, 24, 38, 50, 72}},
    {13, '.', {11, 24, 33, 39, 51, 71}},
    {14, '.', {9, 17, 26, 44, 50, 58, 69}},
    {18, '.', {4, 13, 38, 64}},
    {20, '.', {2, 15, 21, 49, 64}},
    {23, '.', {5, 28, 40, 41, 61, 71, 77}},
};

using StarArray = std::array<int16_t, star_count>;

// Fills both arrays in step, so index i names one star in xs and ys. The other star helpers rely
// on that pairing.
void place_drift_stars(StarArray& xs, StarArray& ys) {
  for (int i = 0; i < star_count; ++i) {
    xs[i] = random_position(screen_width_px, 0);
    ys[i] = random_position(drift_band_height_px, drift_band_top_px);
    dot(xs[i], ys[i], star_colour);
  }
}

// Blackens one pixel per star, the one at its stored position. For a drifting star that is the
// right end of its dash, so erasing before each move is enough: a dash on 299 and 300 loses 300,
// and the next one covers 298 and 299.
void erase_stars(const StarArray& xs, const StarArray& ys) {
  for (int i = 0; i < star_count; ++i) dot(xs[i], ys[i], black);
}

// One pixel to the left, drawn as a two-pixel dash.
void move_stars_left(StarArray& xs, const StarArray& ys) {
  for (int i = 0; i < star_count; ++i) {
    // A star at 0 becomes -1 and then 640. Its dash then covers 639 and 640, so the left half
    // already shows at the right edge of the screen.
    if (--xs[i] < 0) xs[i] += drift_wrap_px;
    draw_line(xs[i] - 1, ys[i], xs[i], ys[i], star_colour);
  }
}

// ------------------------------------------------------------ globe emblem

struct Shape {
  // For a filled box the two points are opposite corners; for a line they are its ends.
  BoxStyle style;
  int x1, y1, x2, y2;
};
constexpr BoxStyle line = BoxStyle::line, box = BoxStyle::filled;

// Yellow coasts first; the green inland is painted over them.
constexpr Shape yellow_land[] = {
    {box, 80, 58, 84, 64},    {box, 81, 55, 83, 57},    {line, 85, 60, 90, 69},
    {box, 85, 62, 88, 68},    {box, 86, 69, 91, 72},    {line, 84, 65, 86, 70},
    {box, 89, 73, 96, 75},    {line, 91, 70, 97, 74},   {box, 92, 64, 95, 69},
    {box, 96, 65, 100, 67},   {box, 98, 68, 112, 70},   {box, 101, 71, 108, 74},
    {line, 100, 75, 106, 75}, {box, 108, 64, 113, 67},  {line, 113, 65, 117, 68},
    {box, 112, 70, 114, 72},  {box, 115, 59, 118, 63},  {line, 118, 58, 120, 61},
    {box, 116, 64, 118, 66},  {line, 108, 57, 108, 62}, {box, 86, 54, 89, 58},
    {line, 89, 55, 92, 58},   {box, 94, 58, 97, 63},    {line, 110, 72, 116, 70},
    {box, 118, 66, 119, 69},
};
constexpr Shape green_land[] = {
    {line, 91, 52, 95, 50},  {box, 96, 54, 107, 63},   {box, 110, 48, 114, 56},
    {box, 92, 53, 95, 57},   {line, 95, 49, 99, 49},   {box, 88, 57, 91, 62},
    {line, 84, 59, 87, 59},  {box, 99, 50, 104, 53},   {line, 105, 51, 109, 50},
    {box, 108, 55, 111, 60}, {box, 112, 57, 115, 61},  {line, 115, 52, 118, 55},
    {box, 116, 56, 119, 58}, {box, 100, 64, 106, 66},  {line, 89, 63, 91, 66},
    {box, 92, 60, 95, 63},   {line, 107, 64, 111, 66}, {box, 103, 49, 106, 50},
    {line, 86, 50, 89, 54},  {box, 113, 62, 116, 64},
};
constexpr Shape brown_coast_lines[] = {
    {line, 101, 54, 98, 59},  {line, 93, 60, 99, 63},   {line, 100, 63, 105, 67},
    {line, 108, 60, 116, 56}, {line, 117, 56, 120, 56},
};
constexpr Shape blue_lake = {box, 119, 63, 120, 64};
constexpr Shape blue_inlets[] = {{line, 89, 67, 91, 71}, {line, 91, 71, 94, 72}};

void draw_shape(const Shape& s, int colour) { draw_line(s.x1, s.y1, s.x2, s.y2, colour, s.style); }

void draw_shapes(const auto& shapes, int colour) {
  for (const Shape& s : shapes) draw_shape(s, colour);
}

struct Arc {
  int x, y, radius, colour;
  double start_rad, end_rad;
  double aspect = 0;  // the mode's own
};
constexpr int globe_x = 100, globe_y = 60;
constexpr Arc globe_highlights[] = {
    {globe_x, globe_y, 22, yellow, 3.0, 4.35},     {globe_x, globe_y, 21, yellow, 2.9, 4.0},
    {globe_x, globe_y, 13, yellow, 5.1, 6.0, 1.0}, {globe_x, globe_y, 14, yellow, 5.1, 6.0, 1.0},
    {globe_x, globe_y, 15, yellow, 5.1, 6.0, 1.0}, {globe_x, globe_y, 22, green, 0.4, 1.1},
};
// Grey then black crescents eat into the left side of the globe.
constexpr Arc globe_shadow[] = {
    {108, globe_y, 24, dark_grey, 2.0, 4.2}, {107, globe_y, 24, dark_grey, 2.0, 4.2},
    {106, globe_y, 24, dark_grey, 2.0, 4.2}, {105, globe_y, 24, black, 2.0, 4.2},
    {104, globe_y, 24, black, 2.0, 4.3},     {103, globe_y, 24, black, 2.0, 4.3},
    {102, globe_y, 24, black, 2.0, 4.3},     {101, globe_y, 24, black, 2.0, 4.3},
};
constexpr int planet_x = 480, planet_y = 35;
constexpr double ring_aspect = 0.25;
// Each ring is drawn as two arcs that leave it open around pi/2: from 1.0 to 2.1 radians on the
// inner ring and from 1.5 to 1.8 on the outer one. The end angle 6.27 stops just short of a full
// turn, 6.283.
constexpr Arc planet_rings[] = {
    {planet_x, planet_y, 8, dark_grey, 0, 1.0, ring_aspect},
    {planet_x, planet_y, 8, dark_grey, 2.1, 6.27, ring_aspect},
    {planet_x, planet_y, 12, dark_grey, 0, 1.5, ring_aspect},
    {planet_x, planet_y, 12, dark_grey, 1.8, 6.27, ring_aspect},
};

void draw_arcs(const auto& arcs) {
  for (const Arc& a : arcs)
    draw_circle(a.x, a.y, a.radius, a.colour, a.start_rad, a.end_rad, a.aspect);
}

constexpr double polar_cap_aspect = 0.4285714;

// Each outline must be closed before its fill starts, and the seed point must lie inside it. The
// cap is outlined in light grey and filled with white, so its fill is given the outline's colour
// as the border; its seed at x 98 is 3 px from the centre, inside the radius of 5.
void draw_globe_disc() {
  draw_circle(globe_x, globe_y, 22, light_blue);
  flood_fill(98, globe_y, light_blue);
  draw_circle(101, 46, 5, light_grey, no_angle, no_angle, polar_cap_aspect);
  flood_fill(98, 46, white, light_grey);
}

// ------------------------------------------------------------ bar picture

constexpr Shape bar_boxes[] = {
    {box, 100, 182, 250, 212}, {box, 110, 215, 450, 246}, {box, 100, 250, 250, 280}};
constexpr Shape bar_grooves[] = {{line, 292, 215, 292, 246},
                                 {line, 299, 215, 369, 246},
                                 {line, 376, 215, 376, 246},
                                 {line, 105, 186, 229, 186},
                                 {line, 105, 276, 229, 276}};

// A tail is traced from its upper left corner, for example 80,187 to 99,193 to 99,201 to 80,207
// and back. The pen then moves inside to fill it, draws stripes at x 85 and 91, and blackens the
// right edge at x 99 as a gap before the bar. The closing C8 restores the outline colour for the
// next tail.
const char* const tail_starts[] = {"BM80,187", "BM90,222", "BM80,256"};
const char* const tail_strokes[] = {"M+19,+6", "M+0, +8", "M-19, +6", "M+0, -20", "Bd5",    "Br5",
                                    "P8,8",    "Bu3",     "C1",       "M+0,+16",  "BR6",    "BU2",
                                    "M+0,-12", "C0",      "BR8",      "BD2",      "M+0,+8", "C8"};
// After the outline and the fill, the pen returns to the left edge and redraws 30 px of it in
// colour 8, which opens the tip towards its bar. The last C7 sets the outline colour again for the
// next tip.
const char* const tip_starts[] = {"BM250,181", "BM450,215", "BM250,249"};
const char* const tip_strokes[] = {"M+35,+14", "M+0, +3", "M-35, +14", "M+0, -32", "Bd5", "Br5",
                                   "P8,7",     "BM-5,-5", "C8",        "M+0,+30",  "C7"};

// The starts are absolute moves and the strokes relative ones, so one set of strokes serves every
// start. Position and colour carry over between macros, so the strokes must leave the pen in the
// colour the next start needs.
void draw_at_each(const auto& starts, const auto& strokes) {
  for (const char* start : starts) {
    draw_macro(start);
    for (const char* stroke : strokes) draw_macro(stroke);
  }
}

// ------------------------------------------------------------ logo

constexpr int logo_left_x = 100;
constexpr int logo_baseline_y = 333;

// Slanted single-stroke capitals, 21 px high at full scale, starting on the
// baseline (the O a little above it, at the foot of its right side). The
// start point is relative to the letter's place; the strokes
// are relative moves, scaled with the logo.
struct LogoGlyph {
  char letter;
  int start_dx, start_rise;
  int advance_px;
  const char* strokes;
};
const LogoGlyph logo_glyphs[] = {
    {'V', 8, 0, 31, "M-1,-21BM+1,+21M+15,-21"},
    {'E', 16, 0, 31, "M-15,0M+7,-21M+15,0BM-18,+11M+11,0"},
    {'X', 1, 0, 31, "M+22,-21BM-15,+0M+9,+21"},
    {'L', 15, 0, 23, "M-14,0M+7,-21"},
    {'O', 14, 3, 28, "M-3,+3M-6,0M-4,-4M+5,-13M+6,-4M+6,0M+2,+3M-5,+14"},
    {'-', 6, 10, 16, "M+7,0"},
};

// Returns nullptr for a letter without a glyph; draw_logo_letters then skips it without using any
// width.
const LogoGlyph* glyph_of(char letter) {
  for (const LogoGlyph& g : logo_glyphs)
    if (g.letter == letter) return &g;
  return nullptr;
}

void draw_logo_letters() {
  int x = logo_left_x;
  for (char letter : logo_text) {
    const LogoGlyph* glyph = glyph_of(letter);
    if (!glyph) continue;
    // The start is an absolute position computed at full size, so only the strokes shrink at
    // smaller scales and the letters grow in their final places. With the advances 31, 31, 31 and
    // 23, the places of V, E, X, L and O are x 100, 131, 162, 193 and 216.
    draw_macro("BM" + std::to_string(x + glyph->start_dx) + "," +
               std::to_string(logo_baseline_y - glyph->start_rise));
    draw_macro(glyph->strokes);
    x += glyph->advance_px;
  }
}

void set_macro_scale(int16_t scale) { draw_macro("S" + number_text(scale)); }

// ------------------------------------------------------------ particles

constexpr float start_cloud_left_px = 400, start_cloud_width_px = 90;
constexpr float start_cloud_top_px = 150, start_cloud_height_px = 60;
constexpr int16_t first_box_width_px = 500, first_box_height_px = 200, last_box_width_px = 2;
constexpr int box_right_px = 644, box_bottom_px = 250;
constexpr float width_shrink = 1.27f, height_shrink = 1.25f;

// ------------------------------------------------------------ title clicks

struct ClickZone {
  int row, first_column, last_column;  // inclusive
  Text key;
  bool opens_readme = false;  // the version text
};
// The zones repeat the rows and columns used in draw_title_menu, so a text and its zone have to be
// moved together.
const ClickZone title_zones[] = {
    {15, 17, 29, "L"}, {19, 17, 30, extended_key(scan::insert)},
    {17, 15, 23, "P"}, {17, 25, 36, "G"},
    {17, 38, 46, "C"}, {17, 49, 52, "", true},
};

// The star field comes first because it sets the screen mode and the rest is painted over it.
void redraw_title() {
  if (display_is_vga()) {
    draw_random_star_field();
    draw_bar_picture();
    draw_globe_emblem();
    draw_title_menu();
    draw_logo();
  } else {
    draw_text_star_field();
    draw_title_menu();
  }
}

// The viewer runs on a cleared text screen, which destroys the title, so the whole title is built
// again afterwards. The mouse pointer stays hidden from before the first clearing until the new
// title is complete.
void run_readme_viewer() {
  mouse_hide();
  cls();
  set_mode(ScreenMode::text);
  locate(1, 1);
  shell("README42");
  redraw_title();
  mouse_show();
}

}  // namespace

// A display that is neither VGA nor CGA keeps its screen as it is, whereas redraw_title uses the
// text variant for anything but VGA.
void start_screen_background() {
  if (display_is_vga())
    draw_random_star_field();
  else if (display_is_cga())
    draw_text_star_field();
}

void draw_text_star_field() {
  set_mode(ScreenMode::text);
  set_width(screen_columns);
  cls();
  set_colour(light_blue, black);
  // Clears again now that the colours are set, so that the empty cells take the new ones.
  cls();
  for (const TextStars& stars : text_stars)
    for (int column : stars.columns) print_at(stars.row, column, Text(1, stars.star));
  set_colour(light_grey, black);
}

void draw_random_star_field() {
  set_mode(ScreenMode::ega640);
  randomize(seconds_since_midnight());
  for (const StarBatch& batch : random_stars)
    for (int i = 0; i < batch.count; ++i) {
      int x = random_position(screen_width_px, 0);
      int y = random_position(star_field_height_px, 0);
      dot(x, y, batch.colour);
    }
}

// The order of the layers matters: the land covers the disc, the lake and the brown lines cover
// the land, and the shadow comes after the highlights so that it can darken them too.
void draw_globe_emblem() {
  draw_globe_disc();
  draw_shapes(yellow_land, yellow);
  draw_shapes(green_land, green);
  draw_shape(blue_lake, light_blue);
  draw_circle(globe_x, globe_y, 24, blue);
  draw_shapes(brown_coast_lines, brown);
  draw_shapes(blue_inlets, light_blue);
  draw_arcs(globe_highlights);
  // The shadow arcs have radius 24, so their leftmost points run from x 84 to 82 in grey and from
  // 81 to 77 in black. That takes in the disc's left edge at x 78.
  draw_arcs(globe_shadow);
  draw_circle(planet_x, planet_y, 6, dark_grey);
  flood_fill(planet_x, planet_y, green, dark_grey);
  draw_arcs(planet_rings);
}

void draw_bar_picture() {
  draw_shapes(bar_boxes, dark_grey);
  draw_shapes(bar_grooves, black);
  draw_macro("C8");
  draw_at_each(tail_starts, tail_strokes);
  draw_macro("C7");
  draw_at_each(tip_starts, tip_strokes);
}

// The scale is kept in title_pictures, so the growth is shown once. The first call draws at scales
// 1, 2 and 3, erasing each copy, and stays at 4; later calls start at 4 and return after one
// drawing.
void draw_logo() {
  int16_t& scale = title_pictures.logo_scale;
  if (scale == 0) scale = 1;
  draw_macro("C14");
  set_macro_scale(scale);
  for (;;) {
    draw_logo_letters();
    if (scale == logo_full_scale) return;
    // The same strokes in colour 0 remove the copy, which works only while its scale is still in
    // force, so the scale is raised afterwards.
    draw_macro("C0");
    draw_logo_letters();
    ++scale;
    set_macro_scale(scale);
    draw_macro("C14");
  }
}

void draw_title_menu() {
  set_colour(menu_colour);
  print_at(15, 17, "edit log <L>");
  print_at(17, 15, "peak  <P>");
  print_at(17, 25, "gradient <G>");
  print_at(17, 38, "MS CW <C>");
  print_at(19, 17, "skeds <Insert>");
  print_at(25, 1, "DOS");
  set_colour(version_colour);
  print_at(17, 49, "V4.2e");
  set_colour(menu_colour);
  // The graphics variant leaves the menu colour in force and the text variant the version colour,
  // so a caller that prints afterwards should set its own.
  if (!display_is_vga()) {
    set_colour(version_colour);
    print_at(23, 14, logo_text);
  }
}

void animate_particles() {
  StarArray& xs = title_pictures.star_x;
  StarArray& ys = title_pictures.star_y;
  for (int i = 0; i < star_count; ++i) {
    xs[i] = random_position(start_cloud_width_px, start_cloud_left_px);
    ys[i] = random_position(start_cloud_height_px, start_cloud_top_px);
    dot(xs[i], ys[i], light_red);
  }
  // Each round scatters the points over the upper-left third of a box that
  // shrinks towards the lower right.
  int16_t width = first_box_width_px, height = first_box_height_px;
  do {
    // This blackens the upper left pixel of each two-pixel streak of the round before, while the
    // pixel at x + 1, y + 1 stays white and builds the trail. In the first round it removes the
    // light red starting points.
    erase_stars(xs, ys);
    for (int i = 0; i < star_count; ++i) {
      // In the first round the box is 500 by 200, so x starts at 644 - 500 = 144 and y at 250 -
      // 200 = 50, with spans of about 167 and 67.
      xs[i] = random_position(width / 3.0f, box_right_px - width);
      ys[i] = random_position(height / 3.0f, box_bottom_px - height);
      draw_line(xs[i] + 1, ys[i] + 1, xs[i], ys[i], white);
    }
    // The loop ends only when the width is exactly 2. It gets there because 4 / 1.27 is 3.15 and 3
    // / 1.27 is 2.36, giving 3 and then 2; other start or shrink values must also land on 2.
    width = to_int16(width / width_shrink);
    height = to_int16(height / height_shrink);
  } while (width != last_box_width_px);
}

Text title_click_to_key(const MouseReport& click) {
  if (click.buttons != 1) return "";
  for (const ClickZone& zone : title_zones) {
    if (click.row != zone.row || click.column < zone.first_column ||
        click.column > zone.last_column)
      continue;
    // The version zone has an empty key, so the caller gets the same answer as for a click that
    // hit nothing, with the title already rebuilt.
    if (zone.opens_readme) run_readme_viewer();
    return zone.key;
  }
  return "";
}

void drift_stars_step() {
  randomize(seconds_since_midnight());
  StarArray& xs = title_pictures.star_x;
  StarArray& ys = title_pictures.star_y;
  // The stars are placed once and keep their positions between calls. The arrays are shared with
  // animate_particles, so running that later makes the stars drift on from its last points.
  if (title_pictures.drift_stars_created == 0) {
    title_pictures.drift_stars_created = 1;
    place_drift_stars(xs, ys);
  }
  erase_stars(xs, ys);
  move_stars_left(xs, ys);
}

void play_closing_animation() {
  set_mode(ScreenMode::ega640);
  cls();
  set_colour(cyan, black);
  cls();
  StarArray& xs = title_pictures.closing_star_x;
  StarArray& ys = title_pictures.closing_star_y;
  place_drift_stars(xs, ys);
  // The closing layer moves once per round and the shared layer twice, which makes the two drift
  // at different speeds.
  for (;;) {
    erase_stars(xs, ys);
    drift_stars_step();
    move_stars_left(xs, ys);
    bool clicked = mouse_poll(CellGrid::graphics).buttons != 0;
    // The key is polled even after a click, so a key waiting at that moment is taken as well.
    bool key_waiting = !poll_key().empty();
    if (clicked || key_waiting) {
      set_mode(ScreenMode::text);
      cls();
      throw EndProgram{};
    }
    drift_stars_step();
  }
}
