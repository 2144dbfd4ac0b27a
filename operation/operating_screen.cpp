// The operating screen: its labels and values, the frame of the graphics
// form or the text rules of the "CGA" form, the star field, the legend and
// its frame, the title line and the progress bar of the running period.
#include <cstdio>
#include <utility>

#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "showers/showers.h"
#include "station/station.h"

// What earlier drawing left behind: whether the title and stars have come, the last bar fraction,
// the faults on show. The functions below compare with it to skip a repeat or to blank something
// that has gone.
OperatingScreenFlags operating_screen;
namespace {
// The constant is there for its initializer: the call registers the flags during static
// initialisation.
const bool operating_screen_registered = resets_to_start(operating_screen);
}  // namespace

using namespace palette;

namespace {

constexpr int label_colour = light_grey, value_colour = yellow;
constexpr int bottom_line_colour = cyan, title_colour = yellow;
constexpr int clock_row = 1, clock_column = 72;

// The program's name and version as the title menu shows them; 33
// characters, which slide in from the left one per tick.
Text title_line() { return logo_text + " V4.2e  high speed CW for MS"; }

// The well of the progress bar and the bar inside it.
constexpr int well_left = 300, well_top = 137, well_right = 319, well_bottom = 249;
// One column of the well stays black to the right of the bar, at 319, and ten to its left.
constexpr int bar_left = 310, bar_right = 318;
// The distance from well_bottom to well_top: 249 - 112 = 137, so a full bar ends just below the
// box rule at 136.
constexpr float bar_full_height_px = 112;
constexpr float seconds_per_day = 86400;

constexpr int text_rule_rows[] = {2, 6, 10, 19, 23};
constexpr uint8_t horizontal_rule = 196;

// The star field: a few dots of each colour in the band under the top rule
// and in the band around the legend.
constexpr int star_colours[] = {light_blue, light_cyan, white, magenta};
// Four colours, two bands and 12 dots make at most 96 stars; some fall on each other or under text
// printed later.
constexpr int stars_per_colour_and_band = 12;

// The drawings need the 640x350 surface: a display type that kept the text
// screen gets the text rules instead.
bool graphics_form() { return screen_mode() == ScreenMode::ega640; }

void line(int x1, int y1, int x2, int y2, int colour) { draw_line(x1, y1, x2, y2, colour); }
void filled(int x1, int y1, int x2, int y2, int colour) {
  draw_line(x1, y1, x2, y2, colour, BoxStyle::filled);
}

// The box's lower edge and the bar under it share row 18 with the clock's
// state, whose cells blank them.
void draw_box_bottom() {
  line(0, 250, 640, 250, light_grey);
  filled(0, 251, 640, 253, dark_grey);
  // A text row is 350 / 25 = 14 pixels high, so row 18 covers y 238 to 251. These short pieces
  // mend what its cells take out of the vertical rules; the rest of the frame is untouched.
  line(320, 238, 320, 250, light_grey);
  line(639, 238, 639, 250, light_grey);
}

// Goes first in a redraw of the graphics form, so that labels and values are printed over it and
// not erased by its fills.
void draw_frame() {
  line(0, 14, 639, 14, light_grey);
  filled(0, 15, 640, 17, dark_grey);
  line(200, 0, 200, 14, light_grey);
  draw_line(0, 80, 640, 135, light_grey, BoxStyle::outline);
  draw_line(0, 136, 640, 250, light_grey, BoxStyle::outline);
  filled(0, 251, 640, 253, dark_grey);
  line(320, 80, 320, 250, light_grey);
  line(639, 80, 639, 250, light_grey);
  // Blanking the well is what removes the bar of an earlier period, since update_progress_bar
  // paints and does not erase. The well ends at 319, beside the middle rule at 320.
  filled(well_left, well_top, well_right, well_bottom, black);
}

void draw_text_rules() {
  set_colour(label_colour);
  for (int row : text_rule_rows) print_at(row, 1, Text(78, static_cast<char>(horizontal_rule)));
}

// With rnd() between 0 and 1, a span of 60 and an offset of 17 give y from 17 to 77, which keeps
// the upper band clear of the box rule at 80.
int16_t random_coordinate(float span, float offset) { return to_int16(rnd() * span + offset); }

// Seeded from the time of day, so the pattern differs from run to run. The caller keeps the flag
// that makes it a single drawing; calling this again would add more dots to those already there.
void draw_star_field() {
  randomize(seconds_since_midnight());
  for (int colour : star_colours) {
    for (int i = 0; i < stars_per_colour_and_band; ++i) {
      int16_t x = random_coordinate(640, 0), y = random_coordinate(60, 17);
      pset(x, y, colour);
      x = random_coordinate(640, 0), y = random_coordinate(80, 255);
      pset(x, y, colour);
    }
  }
}

// Left and right pixel columns, both drawn.
struct Span {
  int left, right;
};
constexpr Span legend_groups[] = {{0, 200}, {220, 410}, {430, 640}};
// Five rules to each group, which makes four boxes in each: F1 to F4, F5 to F8, then F9, F10, PgUp
// and Insert. The first and last rule of a group must match its ends in legend_groups.
constexpr int legend_separators[] = {0,   50,  100, 150, 200, 220, 265, 310,
                                     360, 410, 430, 481, 531, 580, 639};
// The legend's text rows 20 to 22 cover y 266 to 307 at 14 pixels a row. The rules at 265 and 310
// lie just outside, so printing the legend again leaves them whole; the separators between them do
// cross the text rows.
constexpr int legend_top = 265, legend_bottom = 310, shadow_bottom = 313;

void draw_legend_frame() {
  for (const Span& group : legend_groups) {
    line(group.left, legend_top, group.right, legend_top, light_grey);
    line(group.left, legend_bottom, group.right, legend_bottom, light_grey);
    filled(group.left, legend_bottom + 1, group.right, shadow_bottom, dark_grey);
  }
  for (const Span& group : {legend_groups[1], legend_groups[2]})
    line(group.left, legend_bottom + 1, group.right, legend_bottom + 1, dark_grey);
  for (int x : legend_separators) line(x, legend_top, x, legend_bottom, light_grey);
  for (const Span& shadow : {Span{201, 204}, Span{216, 219}, Span{411, 414}, Span{426, 429}})
    filled(shadow.left, legend_top, shadow.right, shadow_bottom, dark_grey);
  // These strokes join the corners of the frame to the lower ends of the side shadows. They cross
  // pixels the shadow fills have just painted, so they have to come after them.
  line(200, 310, 204, 313, light_grey);
  line(219, 310, 217, 313, light_grey);
  line(410, 310, 414, 313, light_grey);
  line(430, 310, 426, 313, light_grey);
  line(0, 335, 639, 335, light_grey);
}

// print_number puts a blank before a positive number, so the column given is one left of the first
// digit: 800 at column 10 fills 11 to 13, and the blank covers the last dot of "Speed:...".
void print_number_at(int row, int column, int16_t value) {
  locate(row, column);
  print_number(value);
}

// The trailing blanks in these labels wipe values left from the last redraw, such as a longer
// partner call. For that reason the labels must be printed before print_values fills in the new
// ones.
void print_labels() {
  set_colour(label_colour);
  print_at(1, 27, "In QSO with:               ");
  print_at(1, 69, "UT");
  print_at(3, 2, "Message:" + Text(62, ' '));
  print_at(4, 2, Text(75, ' '));
  print_at(5, 2, Text(75, ' '));
  print_at(7, 2, "Running @     min. period #:    ");
  print_at(8, 2, "Speed:...      LPM, report:...    ");
  print_at(9, 42, " Automatic period sequencer");
  print_at(11, 2, "PATH AND SHOWER DATA TO:              ");
  print_at(12, 2, "Bearing:.....         ");
  print_at(13, 2, "Elevation:...            ");
  print_at(14, 2, "QRB:.........          ");
  bool has_shower = !shower.shower_name.empty();
  print_at(15, 2, has_shower ? "Efficiency:..       " : Text(38, ' '));
  print_at(16, 2, has_shower ? "Shower azim:.       " : Text(38, ' '));
  print_at(17, 2, has_shower ? "Shower elev:.       " : Text(38, ' '));
  print_at(11, 42, "LOG:       ");
}

// Tells just transmit from the rest, so waiting also reads as a receive period here;
// show_period_label makes the finer distinction. The added blanks wipe beyond the 17 characters
// which that function writes.
void print_full_period_label() {
  if (operating.period_state == PeriodState::transmit) {
    set_colour(light_red);
    print_at(1, 2, transmit_period_label() + " ");
  } else {
    set_colour(green);
    print_at(1, 2, "RECEIVE PERIOD     ");
  }
}

void print_schedule_times() {
  // One of the two times is enough to show the row. With a start and no end it reads "Sked time
  // 12:30:00- UT".
  if (!operating.sked_start_time && !operating.qrt_time) return;
  set_colour(label_colour);
  print_at(9, 2, "Sked time ");
  set_colour(value_colour);
  print_at(9, 12,
           shown_clock_time(operating.sked_start_time) + "-" + shown_clock_time(operating.qrt_time) +
               " UT");
}

void print_values() {
  set_colour(value_colour);
  print_at(1, 40, operating.partner_call);
  // Not print_number_at: its int16_t parameter would cut a period of 2.5 minutes to 2.
  locate(7, 11);
  print_number(operating.period_minutes);
  print_number_at(7, 30, operating.period_number);
  print_number_at(8, 10, operating.ms_speed);
  print_at(8, 33, operating.report);
  print_schedule_times();
  set_colour(value_colour);
  print_at(9, 70, operating.auto_sequencer.text());
  print_at(11, 47, operating.log_enabled.text());
  if (operating.log_enabled.on()) {
    set_colour(label_colour);
    print_at(11, 54, "hit <L> for rcvd text");
  }
  print_partner_box_values();
  show_rig_frequency();
  show_operating_clock(time_now());
  // Ends by drawing the lower edge of the box again in the graphics form, so the frame is whole
  // once the values are in.
  show_clock_state();
}

void print_legend() {
  set_colour(label_colour);
  print_at(20, 2, " F1    F2    F3    F4       F5    F6    F7    F8       F9    F10  PgUp  Insert");
  print_at(21, 2, "CALLS CALLS CALLS  RRRR    R73R   CQ   TEXT  XMIT    SET CW  SET   SET   EDIT ");
  print_at(22, 2, "      +RPRT R RPR SUFFIX   +CALL       INP   RCV     SPEED   LOC   TIME  SKEDS");
  // Has to follow the three rows of text, which would otherwise print the label colour over the
  // highlighted key.
  highlight_legend();
  if (operating.period_state == PeriodState::transmit) {
    // No set time and no schedule editor while transmitting.
    set_colour(label_colour);
    // Blanks the labels printed above. Row 20 starts a column earlier because PgUp begins at 68
    // and TIME below it at 69.
    print_at(20, 68, Text(12, ' '));
    print_at(21, 69, Text(10, ' '));
    print_at(22, 69, Text(11, ' '));
  }
}

void show_title() {
  const Text title = title_line();
  set_colour(title_colour);
  if (!operating_screen.title_shown) {
    operating_screen.title_shown = true;
    // Prints the last i characters at column 2, first "S", then "MS", so the text seems to move in
    // from the left edge. The one-tick sound paces each step, and the flag makes later calls print
    // the title at once.
    for (size_t i = 1; i <= title.size(); ++i) {
      print_at(25, 2, title.substr(title.size() - i));
      sound(pause_hz, 1);
    }
  }
  print_at(25, 2, title);
}

// The last part of a device path, as much as fits up to column 79.
Text device_name(const Text& path, size_t room) {
  // Trailing slashes go first, or "/dev/ttyACM0/" would give an empty name instead of "ttyACM0".
  // Where a search finds nothing, npos + 1 wraps to 0: a path of slashes alone becomes empty, and
  // "ttyS1" without a slash is kept whole.
  Text name = path.substr(0, path.find_last_not_of('/') + 1);
  name = name.substr(name.find_last_of('/') + 1);
  return name.substr(0, room);
}

// The serial port's name: its number, or the device the settings name.
Text serial_port_name(size_t room) {
  if (settings.keying_device.empty()) return "Com " + std::to_string(settings.com_port);
  return device_name(settings.keying_device, room);
}

// With the tone alone the serial port keys nothing: the footer names the
// PTT instead, and the port only when its RTS or DTR is that PTT.
void print_tone_keying(const PttChoice& ptt) {
  constexpr int ptt_column = 69, last_column = 79;
  constexpr size_t room = last_column - ptt_column + 1;
  // Printed in the colour the caller has set. The label is 27 characters long, so from column 42
  // it ends at 68, just before ptt_column; the blanks wipe an older name.
  print_at(25, 42, "Esc Ctrl+R Ctrl+T Tone PTT " + Text(room, ' '));
  set_colour(value_colour);
  Text name = ptt.kind == PttChoice::Kind::none     ? "VOX"
              : ptt.kind == PttChoice::Kind::hamlib ? "rig"
              : ptt.kind == PttChoice::Kind::rts    ? "RTS " + serial_port_name(room)
                                                    : "DTR " + serial_port_name(room);
  // Cut once more, because the four characters of "RTS " or "DTR " come on top of a name that may
  // already fill the room. "RTS ttyUSB0" fits its 11 columns exactly.
  print_at(25, ptt_column, name.substr(0, room));
}

// The port's number, or the device the settings name for it: then "Keying"
// moves up to "Ctrl+T" to leave the name more room.
void print_keying_device() {
  set_colour(bottom_line_colour);
  const ToneSettings& tone = tone_settings();
  if (tone.output == KeyingOutput::tone) return print_tone_keying(tone.ptt);
  if (settings.keying_device.empty()) {
    print_at(25, 42, "Esc Ctrl+R Ctrl+T       Keying Com ");  // the blank: over a name
    set_colour(keying_port_colour(keying_port_open()));
    // The label ends at column 76 and the number brings its own blank, so a single digit stands at
    // 78.
    print_number_at(25, 77, settings.com_port);
    return;
  }
  // Without the wide gap the label takes 25 characters from column 42, so the name starts at 67
  // and has 13 columns. Those are blanked first, since device_name cuts a long name but does not
  // pad a short one.
  constexpr int name_column = 67, last_column = 79;
  print_at(25, 42, "Esc Ctrl+R Ctrl+T Keying " + Text(last_column - name_column + 1, ' '));
  set_colour(keying_port_colour(keying_port_open()));
  print_at(25, name_column, device_name(settings.keying_device, last_column - name_column + 1));
}

// A keying fault takes the schedule line's row while it stands.
constexpr int keying_fault_row = 24, keying_fault_width = 78;

void print_keying_fault_line(const Text& fault) {
  Text line = "KEYING FAULT: " + fault;
  // Pads or cuts to columns 2 to 79, so nothing of the schedule line shows beside the fault.
  line.resize(keying_fault_width, ' ');
  set_colour(light_red);
  print_at(keying_fault_row, 2, line);
}

void print_bottom_lines() {
  set_colour(label_colour);
  print_at(24, 2, operating.sked_line);
  show_reception_line();
  show_title();
  print_keying_device();
}

}  // namespace

namespace {

// The tone path's and the rig's troubles, in the free box under the log's
// line: a fault over two rows where one is too short, its counts below it.
constexpr int fault_row = 16, count_row = 17, fault_column = 42;
constexpr size_t fault_columns = 38;

// A tone fault hides a rig fault for as long as it stands; an empty result means neither.
Text station_fault_line() {
  Text tone_fault = tone_report().fault;
  if (!tone_fault.empty()) return "TONE FAULT: " + tone_fault;
  if (!operating.rig_fault.empty()) return "RIG FAULT: " + operating.rig_fault;
  return "";
}

// The first row up to its last blank that fits, then the rest, shortened.
std::pair<Text, Text> wrapped_in_two_rows(const Text& line) {
  if (line.size() <= fault_columns) return {line, ""};
  // The search includes index 38, one past the row, so a word ending exactly in the last column
  // still fits. If there is no blank to break at, the line is cut hard after 38 characters.
  size_t cut = line.rfind(' ', fault_columns);
  if (cut == Text::npos || cut == 0) cut = fault_columns;
  // Drops the blank at the break, but keeps the character there after a hard cut, as it belongs to
  // the text.
  Text rest = line.substr(line[cut] == ' ' ? cut + 1 : cut);
  return {line.substr(0, cut), rest.substr(0, fault_columns)};
}

Text padded_to(Text text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// While this entry is open, show_tone_state leaves count_row alone, so that faults and counts do
// not overwrite what is being typed.
bool received_entry_open() {
  return operating.line_entry_open && operating.message_key == MessageKey::received_text;
}

}  // namespace

// Reports a fault when its text differs from the one in told, which the caller keeps between
// calls. A function that runs again and again can thus call it each time and write one line and
// one record per change.
bool tell_station_fault(const Text& fault_line, Text& told) {
  if (fault_line == told) return false;
  told = fault_line;
  std::fprintf(stderr, "vexlo: %s\n", fault_line.c_str());
  write_fault_record(fault_line);
  return true;
}

// Each text is 17 characters, like the other labels of show_period_label, so one covers another
// completely. The warning is kept for keying by tone alone, where a tone fault leaves no other
// keying output.
Text transmit_period_label() {
  bool tone_alone = tone_settings().output == KeyingOutput::tone;
  return tone_alone && !tone_report().fault.empty() ? "NOT TRANSMITTING " : "XMIT PERIOD      ";
}

// May run in the middle of a line entry, so cursor and colour are saved here and put back at the
// end. The counts get the second row when the fault does not need it.
void show_tone_state() {
  ToneReport tone = tone_report();
  Text fault = station_fault_line();
  int row = cursor_row(), column = cursor_column(), colour = foreground_colour();
  auto [first, second] = wrapped_in_two_rows(fault);
  if (!fault.empty() || operating_screen.fault_shown) {  // a fault gone is blanked
    set_colour(light_red);
    print_at(fault_row, fault_column, padded_to(first, fault_columns));
    if (!received_entry_open()) print_at(count_row, fault_column, padded_to(second, fault_columns));
    operating_screen.fault_shown = !fault.empty();
  }
  if (second.empty() && tone.underruns + tone.late_marks > 0 && !received_entry_open()) {
    set_colour(label_colour);
    Text counts = "Tone underruns:" + number_text(static_cast<int32_t>(tone.underruns)) +
                  "  late:" + number_text(static_cast<int32_t>(tone.late_marks));
    print_at(count_row, fault_column, counts.substr(0, fault_columns));
  }
  bool newly_told = !tone.fault.empty() &&
                    tell_station_fault("TONE FAULT: " + tone.fault, operating_screen.tone_fault_told);
  // The transmit label depends on the tone fault, so a new one changes it during the period. This
  // call moves the cursor and sets the colour too, so it must come before both are restored.
  if (newly_told && operating.period_state == PeriodState::transmit) show_period_label();
  set_colour(colour);
  locate(row, column);
}

int keying_port_colour(bool port_open) { return port_open ? yellow : light_red; }

// Example over midnight: from 86370 to 30 is -86340 s, plus 86400 makes 60 s, and that is 0.5 of a
// two-minute period. The result passes 1 once the period is over; callers have to deal with that.
float period_fraction(float now_s, float period_start_s, float period_minutes) {
  float elapsed_s = now_s - period_start_s;
  if (elapsed_s < 0) elapsed_s += seconds_per_day;  // the period runs over midnight
  return store32(checked_divide(elapsed_s, 60.0 * period_minutes));
}

int16_t progress_bar_height_px(float fraction) { return to_int16(fraction * bar_full_height_px); }

// The order matters, as later steps print or draw over earlier ones: frame, labels, stars, values,
// legend, then the legend's frame, whose separators cross the legend's text. Leaves the cursor at
// 1, 1 and the label colour set.
void redraw_operating_screen() {
  update_partner_box();
  if (graphics_form()) draw_frame();
  else draw_text_rules();
  print_labels();
  if (graphics_form() && !operating_screen.star_field_drawn) {
    operating_screen.star_field_drawn = true;
    draw_star_field();
  }
  print_full_period_label();
  print_values();
  print_legend();
  if (graphics_form()) draw_legend_frame();
  print_bottom_lines();
  // print_bottom_lines has just put the schedule line on the fault's row, so a fault still
  // standing has to go over it again.
  if (!operating_screen.keying_fault_shown.empty())
    print_keying_fault_line(operating_screen.keying_fault_shown);
  locate(1, 1);
  set_colour(label_colour);
}

// True when a new or changed fault has appeared; false when nothing changed and also when a fault
// has cleared.
bool show_keying_fault() {
  Text fault = keying_fault();
  if (fault == operating_screen.keying_fault_shown) return false;
  operating_screen.keying_fault_shown = fault;
  if (fault.empty()) {
    // The schedule line is printed without padding, so the fault's whole width is blanked before
    // it returns.
    print_at(keying_fault_row, 2, Text(keying_fault_width, ' '));
    print_bottom_lines();
  } else {
    print_keying_fault_line(fault);
  }
  set_colour(label_colour);
  return !fault.empty();
}

void show_period_label() {
  switch (operating.period_state) {
    case PeriodState::transmit:
      set_colour(light_red);
      print_at(1, 2, transmit_period_label());
      break;
    case PeriodState::receive:
      set_colour(green);
      print_at(1, 2, "RECEIVE PERIOD   ");
      break;
    case PeriodState::waiting:
      set_colour(green);
      print_at(1, 2, "waiting for start");
      break;
    default:
      // Other states keep the label already on the screen, and the current colour too.
      return;
  }
  set_colour(label_colour);
}

bool progress_bar_shown() { return graphics_form(); }

void update_progress_bar(float now_s) {
  if (!progress_bar_shown()) return;
  float fraction = period_fraction(now_s, operating.period_start_seconds, operating.period_minutes);
  // Past the end of the period the bar stays as it is, and an unchanged fraction saves a repaint.
  if (fraction > 1 || fraction == operating_screen.last_bar_fraction) return;
  operating_screen.last_bar_fraction = fraction;
  int colour = operating.period_state == PeriodState::receive ? green : red;
  // Paints the whole bar from its new top down. At half time the height is 56, so it runs from 249
  // - 56 = 193 to 249.
  filled(bar_left, well_bottom - progress_bar_height_px(fraction), bar_right, well_bottom, colour);
}

// Pads both texts to fixed widths, so a shorter one wipes a longer one, and puts back the cursor
// and colour it found.
void show_clock_state() {
  constexpr int row = 18, status_column = 2, offset_column = 42;
  constexpr size_t status_width = 34, offset_width = 37;
  auto padded = [](const Text& text, size_t width) {
    return text.size() < width ? text + Text(width - text.size(), ' ') : text.substr(0, width);
  };
  int cursor_at_row = cursor_row(), cursor_at_column = cursor_column(), colour = foreground_colour();
  ClockStatus status = clock_status();
  set_colour(clock_needs_warning(status) ? light_red : value_colour);
  print_at(row, status_column, padded(clock_status_text(status), status_width));
  set_colour(value_colour);
  print_at(row, offset_column, padded(clock_offset_text(clock_offset_seconds()), offset_width));
  // The cells just printed on row 18 have blanked the lower edge of the box, so this has to follow
  // both texts.
  if (graphics_form()) draw_box_bottom();
  set_colour(colour);
  locate(cursor_at_row, cursor_at_column);
}

void show_operating_clock(ClockTime time) {
  operating_screen.clock_shown = time;
  int row = cursor_row(), column = cursor_column(), colour = foreground_colour();
  set_colour(value_colour);
  print_at(clock_row, clock_column, clock_text(time));
  set_colour(colour);
  locate(row, column);
}
