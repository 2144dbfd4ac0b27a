// The receive view: F11 from the operating screen. It stands on the second
// screen page while the sequencer keeps drawing the operating screen on the
// first, so the periods and the keying go on beneath it. On the 640x350
// screen the period's spectrogram with its pings marked, then the ping list
// with the decoded text; on the text screens the list alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "operation/meteor_counts.h"
#include "operation/reception.h"
#include "radio/radio.h"

using namespace palette;

namespace {

// set_pages takes the page written to first and the page shown second, so (operating_page,
// view_page) shows the view while other output goes to the operating screen.
constexpr int view_page = 1, operating_page = 0;
constexpr int title_row = 1, status_row = 23, help_row = 24, state_row = 25;
// Text rows are 14 pixels high here: row 2 begins at y 14 and the picture one pixel below that,
// while marks row 10 covers y 126 to 139.
constexpr int picture_top_px = 14 + 1;  // under the title row
constexpr int marks_row = 10;           // the ping marks under the picture
constexpr int graphics_list_row = 11, text_list_row = 3;
constexpr int last_list_row = 22;
constexpr int default_factor_index = 2;  // 8 times slower
constexpr int title_colour = yellow, text_colour = light_grey, selected_colour = white;
// Another station's pings: marked apart in the picture and the list.
constexpr int other_station_colour = dark_grey;
constexpr const char* other_station_mark = "other station: ";
// From the noise floor up.
constexpr int level_colours[picture_levels] = {black,       blue,   light_blue, cyan,
                                               light_green, yellow, light_red,  white};

// Both indices count into the pings of latest_received_period(), which can be replaced between
// steps; receive_view_step brings `selected` back into range before anything is drawn.
struct ViewState {
  bool open = false;
  size_t selected = 0;
  // Moved by draw_list alone, which scrolls just far enough to keep the selected ping in sight.
  size_t first_listed = 0;
  int factor_index = default_factor_index;
  bool rekeyed = false;
  bool counts = false;  // the counts page in place of the pings
  // Compared with `counts` on the next draw, so that leaving the counts page clears the screen as
  // entering it does.
  bool counts_drawn = false;  // what the page shows now
  Text status;
};
ViewState view;
const bool view_registered = resets_to_start(view);

bool graphics_view() { return screen_mode() == ScreenMode::ega640; }
int list_row() { return graphics_view() ? graphics_list_row : text_list_row; }
// The heading takes one row of the span: 22 - 11 = 11 pings on the graphics screen, 22 - 3 = 19 on
// the text screens.
int listed_rows() { return last_list_row - list_row(); }  // under the heading
int replay_factor() { return replay_factors[view.factor_index]; }

Text ut_text(double ut_s, bool tenths) {
  Text text = clock_text(date_time_at(ut_s).time);
  // The tenth is cut, not rounded: .96 gives .9, so the digit cannot reach 10 and call for a carry
  // into the seconds.
  if (tenths) text += "." + std::to_string(static_cast<int>((ut_s - std::floor(ut_s)) * 10));
  return text;
}

Text fitted(Text text, size_t width) {
  // Pads a short text and cuts a long one. The padding wipes what the row held before, which the
  // redraws without cls() rely on.
  text.resize(width, ' ');
  return text;
}

void print_line(int row, int colour, const Text& text) {
  set_colour(colour);
  print_at(row, 1, fitted(text, screen_columns - 1));
}

void draw_title() {
  const ReceivedPeriod& p = latest_received_period();
  char text[96];
  if (p.empty()) {
    std::snprintf(text, sizeof text, "RECEIVE VIEW   nothing received yet   tone %d Hz",
                  settings.expected_tone_hz);
  } else {
    // A speed of 0 means the period was read at any speed; reading_lpm() hands it out that way.
    Text speed = p.lpm > 0 ? std::to_string(static_cast<int>(p.lpm)) + " LPM" : "any LPM";
    std::snprintf(text, sizeof text,
                  "RECEIVE VIEW   from %s UT  %.0f s  %zu ping%s  tone %.0f Hz  %s",
                  ut_text(p.first_sample_ut_s, false).c_str(), p.length_s, p.pings.size(),
                  p.pings.size() == 1 ? "" : "s", p.expected_tone_hz, speed.c_str());
  }
  print_line(title_row, title_colour, text);
  if (p.clipped) {
    set_colour(light_red);
    // The title ends at column strlen(text), so + 2 leaves one blank between.
    print_at(title_row, static_cast<int>(std::strlen(text)) + 2, "CLIPPED");
  }
}

int ping_x(const ReceivedPeriod& p, double seconds) {
  // A time halfway through the span falls halfway across the picture. The clamp is for a time at
  // span_s itself, which would give picture_columns, one past the last column. span_s is not zero
  // here, since a picture is made only for a period longer than 0 s.
  return std::clamp(static_cast<int>(seconds / p.span_s * picture_columns), 0,
                    picture_columns - 1);
}

void draw_picture() {
  const ReceivedPeriod& p = latest_received_period();
  int marks_top = (marks_row - 1) * 14, marks_bottom = marks_top + 13;
  // Blanks the picture and the marks together. Level 0 is not plotted below, so without this the
  // previous period's pixels would show through.
  draw_line(0, picture_top_px, picture_columns - 1, marks_bottom, black, BoxStyle::filled);
  if (p.picture.empty()) return;
  for (int column = 0; column < picture_columns; ++column)
    for (int row = 0; row < picture_rows; ++row) {
      // The picture is stored column by column, as draw_frames writes it, with row 0 the highest
      // frequency.
      int level = p.picture[column * picture_rows + row];
      if (level > 0) pset(column, picture_top_px + row, level_colours[level]);
    }
  for (size_t i = 0; i < p.pings.size(); ++i) {
    const Ping& ping = p.pings[i].ping;
    int x1 = ping_x(p, ping.start_s);
    // A ping shorter than one column would begin and end at the same x; its mark is made to end at
    // least one further on.
    int x2 = std::max(x1 + 1, ping_x(p, ping.start_s + ping.duration_s));
    int colour = i == view.selected ? selected_colour : p.pings[i].other_station ? other_station_colour : yellow;
    draw_line(x1, marks_top + 3, x2, marks_bottom - 3, colour, BoxStyle::filled);
  }
}

Text ping_line(size_t number, const ReceivedPing& r, double first_sample_ut_s) {
  char text[128];
  std::snprintf(text, sizeof text, "%3zu %s %6.2f %5.2f %4.0f %5.0f  %s", number,
                ut_text(first_sample_ut_s + r.ping.start_s, true).c_str(), r.ping.start_s,
                r.ping.duration_s, r.ping.peak_snr_db, r.ping.tone_hz,
                ((r.other_station ? other_station_mark : "") + r.decoded.text()).c_str());
  return text;
}

void draw_list() {
  const ReceivedPeriod& p = latest_received_period();
  int top = list_row();
  print_line(top, title_colour, "  # UT          at s dur s SNR dB tone Hz  decoded");
  // Scrolls by the least that shows the selection. With 11 rows and the list at 0, selecting index
  // 11 sets first_listed to 11 - 11 + 1 = 1; moving above the top row makes the selected ping the
  // top one.
  if (view.selected < view.first_listed) view.first_listed = view.selected;
  if (view.selected >= view.first_listed + listed_rows())
    view.first_listed = view.selected - listed_rows() + 1;
  for (int line = 0; line < listed_rows(); ++line) {
    size_t i = view.first_listed + line;
    int row = top + 1 + line;
    if (i >= p.pings.size()) {
      // Rows past the last ping are printed blank, to wipe a longer list drawn before.
      print_line(row, text_colour, p.pings.empty() && line == 0 ? "  no pings" : "");
      continue;
    }
    int colour = i == view.selected ? selected_colour : p.pings[i].other_station ? other_station_colour : text_colour;
    print_line(row, colour, ping_line(i + 1, p.pings[i], p.first_sample_ut_s));
    // Overwrites the first column, which %3zu leaves blank for numbers under 100.
    if (i == view.selected) print_at(row, 1, ">");
  }
}

void draw_keys() {
  char text[96];
  // Enter is described by the mode in force, T by the mode it would change to.
  std::snprintf(text, sizeof text, "Enter replays %dx slower, %s   + - factor   T %s",
                replay_factor(), view.rekeyed ? "re-keyed at 600 Hz" : "tape-style",
                view.rekeyed ? "tape-style" : "re-keyed");
  print_line(status_row, light_cyan, text);
  Text other_speed = reading_at_any_speed() ? "the MS speed" : "any speed";
  print_line(help_row, cyan,
             "Up/Down ping   A read at " + other_speed + "   L text to rcvd?   C counts   F11 back");
}

// The period running beneath, and what the last key could not do.
void draw_state() {
  constexpr int status_column = 40;
  bool sending = transmitting_now();
  print_line(state_row, sending ? light_red : green,
             sending ? "XMIT PERIOD: the sequencer runs on" : "RECEIVE: the sequencer runs on");
  set_colour(yellow);
  // Printed after the padded state line, which would otherwise blank it.
  print_at(state_row, status_column, view.status);
}

// The last 24 hours' counts beside the prediction for the partner's path:
// drawn on the 640x350 screen, a table on the text screens.
void draw_counts() {
  constexpr double day_s = 86400, hour_s = 3600;
  constexpr int first_row = 2, table_rows = 8, table_column_width = 26;
  Text locator = completed_locator(partner.partner_locator);
  if (!locator_well_formed(locator)) {
    print_line(first_row, text_colour, "  counts: no partner locator (F10 sets it)");
    return;
  }
  double now = program_ut_seconds();
  // The end of the hour now running: at 14:20 the table goes from 15:00 yesterday to 15:00 today,
  // so the current, unfinished hour is its last.
  double to = (std::floor(now / hour_s) + 1) * hour_s;
  CountsPicture picture = counts_picture(to - day_s, to, locator);
  if (graphics_view()) {
    draw_counts_picture(picture, (first_row - 1) * 14, last_list_row * 14 - 1);
    return;
  }
  print_line(first_row, title_colour, "  counts, " + picture.path_text);
  for (int row = 0; row < 3 * table_rows; ++row) print_line(first_row + 1 + row % table_rows, text_colour, "");
  for (size_t h = 0; h < picture.heard.size(); ++h) {
    char text[40];
    std::snprintf(text, sizeof text, "%sh %4d/%2.0f min %5.1f", two_digits(date_time_at(picture.from_ut_s + h * hour_s).time.hours).c_str(),
                  picture.heard[h].echoes, picture.heard[h].minutes, picture.prediction[h]);
    set_colour(text_colour);
    // Hours run down the columns, eight to each: h = 9 lands on row 2 + 1 + 1 = 4, column 1 + 26 =
    // 27.
    print_at(first_row + 1 + static_cast<int>(h) % table_rows, 1 + static_cast<int>(h) / table_rows * table_column_width, text);
  }
}

// Draws on the view's page and leaves the program writing where it was.
void draw_view(bool whole) {
  // Read before the page is switched and put back after it is switched back, so that the
  // sequencer's next output goes on at its own place and in its own colour.
  int row = cursor_row(), column = cursor_column(), colour = foreground_colour();
  set_pages(view_page, view_page);
  // The ping list and picture overwrite their own areas, but the counts page is laid out
  // differently, so a clear is needed both on entering and on leaving it.
  if (whole || view.counts || view.counts_drawn) cls();
  view.counts_drawn = view.counts;
  draw_title();
  if (view.counts) {
    draw_counts();
  } else {
    if (graphics_view()) draw_picture();
    draw_list();
  }
  draw_keys();
  draw_state();
  set_pages(operating_page, view_page);
  set_colour(colour);
  locate(row, column);
}

const ReceivedPing* selected_ping() {
  const ReceivedPeriod& p = latest_received_period();
  // Null when there are no pings. The pointer is into the latest period, which the next hand-over
  // replaces, so it must not be kept beyond the current step.
  return view.selected < p.pings.size() ? &p.pings[view.selected] : nullptr;
}

// The tone goes out on the output device the replay would use.
bool replay_device_busy() {
  bool tone_out = settings.keying_output == "TONE" || settings.keying_output == "BOTH";
  return transmitting_now() && tone_out && settings.audio_device.empty();
}

void replay() {
  const ReceivedPing* r = selected_ping();
  if (!r) return;
  if (replay_device_busy()) {
    view.status = "no replay: the tone has the output";
    return;
  }
  const ReceivedPeriod& p = latest_received_period();
  // Ping times count from the period's first sample. With that at 12:00:00, a ping at 12.5 s
  // lasting 0.4 s gives 12:00:12.5 to 12:00:12.9, widened by the margin at both ends.
  double start_ut_s = p.first_sample_ut_s + r->ping.start_s - replay_margin_s;
  double end_ut_s = p.first_sample_ut_s + r->ping.start_s + r->ping.duration_s + replay_margin_s;
  // Asked for with the period's own clock offset, so a clock moved since then does not shift the
  // stretch fetched.
  CapturedAudio audio = captured_audio(start_ut_s, end_ut_s, p.clock_offset_s);
  if (audio.samples.empty()) {
    view.status = "no replay: no longer in memory";
    return;
  }
  // Matters to the re-keyed replay alone; a ping whose decoding gave no speed is taken to be at
  // the MS speed.
  double lpm = r->decoded.lpm > 0 ? r->decoded.lpm : operating.ms_speed;
  std::vector<int16_t> slowed =
      view.rekeyed ? rekeyed_replay(audio.samples, capture_rate_hz, r->ping.tone_hz, lpm,
                                    replay_factor(), rekeyed_pitch_hz)
                   : tape_replay(audio.samples, replay_factor());
  view.status = play_samples(slowed, capture_rate_hz) ? "" : "no replay: no output device";
}

// The decoded text into the "L" entry, where the operator edits or accepts it.
void take_text() {
  const ReceivedPing* r = selected_ping();
  if (!r) return;
  if (!operating.log_enabled.on()) {
    view.status = "the log is OFF: no received text";
    return;
  }
  // A received-text entry already open does not count as another entry, so L goes ahead over it.
  bool other_entry = operating.time_entry_open ||
                     (operating.line_entry_open &&
                      operating.message_key != MessageKey::received_text);
  if (other_entry) {
    view.status = "an entry is open on the operating screen";
    return;
  }
  if (r->other_station) {
    view.status = "another station's ping: not taken";
    return;
  }
  // Copied out before the view closes. Closing comes first because it puts the operating page back
  // on show, where the entry is opened.
  Text text = r->decoded.text();
  close_receive_view();
  open_received_entry_with(text);
}

void change_factor(int step) {
  view.factor_index = std::clamp(view.factor_index + step, 0,
                                 static_cast<int>(std::size(replay_factors)) - 1);
}

// False when the view closed.
bool act_on_key(const Text& key) {
  size_t count = latest_received_period().pings.size();
  Text upper = upper_cased(key);
  // A message thus lasts until the next key, which may set a new one.
  view.status.clear();
  if (key == extended_key(scan::f11)) {
    close_receive_view();
    return false;
  }
  // The indices are unsigned: the test against 0 keeps Up from wrapping round, and selected + 1 <
  // count also holds Down still when the list is empty.
  if (key == extended_key(scan::up) && view.selected > 0) --view.selected;
  else if (key == extended_key(scan::down) && view.selected + 1 < count) ++view.selected;
  else if (key == "\r") replay();
  else if (key == "+") change_factor(+1);
  else if (key == "-") change_factor(-1);
  else if (upper == "T") view.rekeyed = !view.rekeyed;
  else if (upper == "A") read_at_any_speed(!reading_at_any_speed());
  else if (upper == "C") view.counts = !view.counts;
  else if (upper == "L") {
    take_text();
    // take_text closes the view only when it takes the text; after a refusal the view stays open
    // and shows the reason.
    return view.open;
  }
  return true;
}

}  // namespace

bool receive_view_open() { return view.open; }

void open_receive_view() {
  view.open = true;
  // The replay factor and the re-keyed choice are left as they were, so they carry over from one
  // opening to the next.
  view.selected = view.first_listed = 0;
  view.counts = false;
  view.status.clear();
  draw_view(true);
}

void close_receive_view() {
  // stop_reception calls this whether or not the view is open; when it is closed the pages are
  // left alone.
  if (!view.open) return;
  view.open = false;
  set_pages(operating_page, operating_page);
}

void receive_view_step(const std::vector<Text>& keys, bool period_changed) {
  // Only the flag is cleared: the pages now belong to whatever switched them.
  if (view.open && visible_page() != view_page) view.open = false;  // the screen was taken
  if (!view.open) {
    // Other keys that arrive in the same batch as the opening F11 are not acted on.
    bool f11 = std::find(keys.begin(), keys.end(), extended_key(scan::f11)) != keys.end();
    if (f11) open_receive_view();
    return;
  }
  if (period_changed) {
    size_t count = latest_received_period().pings.size();
    // A selection at index 4 becomes 1 when the new period has 2 pings. The empty case is apart
    // because count - 1 would wrap to a huge number.
    view.selected = std::min(view.selected, count == 0 ? 0 : count - 1);
  }
  bool redraw = period_changed;
  for (const Text& key : keys) {
    // No redraw after closing: draw_view would put the view's page back on show. The rest of the
    // batch is dropped.
    if (!act_on_key(key)) return;
    redraw = true;
  }
  if (redraw) draw_view(false);
}
