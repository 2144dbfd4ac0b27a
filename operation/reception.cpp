// Capture during operation: each listening stretch is searched for pings in
// the background when it ends (and every few seconds while the receive view
// shows it), and a receive period is kept as a WAV file when item 26 asks.
#include "operation/reception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr double longest_period_s = 150;
constexpr double shortest_searched_s = 1;
constexpr int16_t clipping_level = 32767;

// The worker's results, handed to the program thread under the lock.
struct HandOver {
  std::mutex mutex;
  bool ready = false;
  ReceivedPeriod period;
};

struct ReceptionState {
  bool running = false;
  int16_t stretch_state = period::not_operating;
  double stretch_start_ut_s = 0;
  double last_search_ut_s = 0;
  Text shown_problem = "-";  // what the reception line shows; "-": nothing yet
  bool any_speed = false;    // read at 100-9999 LPM instead of the MS speed
  std::shared_ptr<HandOver> hand_over = std::make_shared<HandOver>();
  ReceivedPeriod latest;
};
ReceptionState reception;
const bool reception_registered = resets_to_start(reception);

bool listening(int16_t state) {
  return state != period::transmit && state != period::not_operating;
}

// Levels over the band's median power, 3 dB a step, each column the
// strongest of its frames.
std::vector<uint8_t> period_picture(const Baseband& baseband) {
  constexpr int frame_length = 256, frame_step = 128;
  constexpr float db_per_level = 3;
  Spectrogram s = spectrogram(baseband, frame_length, frame_step);
  if (s.frames == 0) return {};
  int low_bin = std::max(0, static_cast<int>((-picture_half_band_hz - s.lowest_hz) / s.bin_hz));
  int high_bin =
      std::min(s.bins - 1, static_cast<int>((picture_half_band_hz - s.lowest_hz) / s.bin_hz));
  std::vector<float> band;
  band.reserve(static_cast<size_t>(s.frames) * (high_bin - low_bin + 1));
  for (int f = 0; f < s.frames; ++f)
    for (int b = low_bin; b <= high_bin; ++b) band.push_back(s.at(f, b));
  std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
  float floor = std::max(band[band.size() / 2], 1e-20f);
  std::vector<uint8_t> picture(picture_columns * picture_rows, 0);
  for (int column = 0; column < picture_columns; ++column) {
    int first = column * s.frames / picture_columns;
    int last = std::max(first, (column + 1) * s.frames / picture_columns - 1);
    for (int row = 0; row < picture_rows; ++row) {
      int bin = high_bin - row * (high_bin - low_bin + 1) / picture_rows;
      float strongest = 0;
      for (int f = first; f <= last; ++f) strongest = std::max(strongest, s.at(f, bin));
      float db = 10 * std::log10(std::max(strongest, floor) / floor);
      int level = std::clamp(static_cast<int>(db / db_per_level), 0, picture_levels - 1);
      picture[column * picture_rows + row] = static_cast<uint8_t>(level);
    }
  }
  return picture;
}

// The strongest pings when there are too many, kept in time order.
void bound_pings(std::vector<ReceivedPing>& pings) {
  if (pings.size() <= listed_pings_max) return;
  std::nth_element(pings.begin(), pings.begin() + listed_pings_max, pings.end(),
                   [](const ReceivedPing& a, const ReceivedPing& b) {
                     return a.ping.peak_snr_db > b.ping.peak_snr_db;
                   });
  pings.resize(listed_pings_max);
  std::sort(pings.begin(), pings.end(), [](const ReceivedPing& a, const ReceivedPing& b) {
    return a.ping.start_s < b.ping.start_s;
  });
}


// rx/YYYYMMDD_HHMMSS.wav in the station folder, by the period's UT start.
Text rx_file_name(double start_ut_s) {
  std::time_t whole = static_cast<std::time_t>(std::floor(start_ut_s));
  std::tm t{};
  gmtime_r(&whole, &t);
  char name[40];
  std::snprintf(name, sizeof name, "rx/%04d%02d%02d_%02d%02d%02d.wav", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return working_folder() + "/" + name;
}

// The file first, when there is one to write: it is what the operator keeps.
void search_in_background(std::shared_ptr<const CapturedAudio> captured, const Text& file) {
  double tone_hz = settings.expected_tone_hz;
  double lpm = reception.any_speed ? 0 : operating.ms_speed;
  std::shared_ptr<HandOver> hand_over = reception.hand_over;
  run_in_background([captured, file, tone_hz, lpm, hand_over] {
    if (!file.empty()) write_wav_file(file, captured->samples, capture_rate_hz);
    ReceivedPeriod period = search_period(*captured, tone_hz, lpm);
    std::lock_guard lock(hand_over->mutex);
    hand_over->period = std::move(period);
    hand_over->ready = true;
  });
}

// The stretch from its start to now, at most one period of the longest
// length, searched in the background; the receive period's file beside it.
void search_stretch(double now_ut_s, bool keep_file) {
  reception.last_search_ut_s = now_ut_s;
  double from_ut_s = std::max(reception.stretch_start_ut_s, now_ut_s - longest_period_s);
  if (now_ut_s - from_ut_s < shortest_searched_s) return;
  auto captured = std::make_shared<CapturedAudio>(captured_audio(from_ut_s, now_ut_s));
  if (captured->samples.size() < shortest_searched_s * capture_rate_hz) return;
  search_in_background(captured, keep_file ? rx_file_name(reception.stretch_start_ut_s) : "");
}

bool take_hand_over() {
  HandOver& hand_over = *reception.hand_over;
  std::lock_guard lock(hand_over.mutex);
  if (!hand_over.ready) return false;
  reception.latest = std::move(hand_over.period);
  hand_over.ready = false;
  return true;
}

// A new stretch begins whenever the period state changes.
bool follow_stretches() {
  int16_t state = operating.period_state;
  double now_ut_s = program_ut_seconds();
  if (state == reception.stretch_state) {
    if (receive_view_open() && listening(state) &&
        now_ut_s - reception.last_search_ut_s >= live_refresh_s)
      search_stretch(now_ut_s, false);
    return false;
  }
  if (listening(reception.stretch_state))
    search_stretch(now_ut_s,
                   reception.stretch_state == period::receive && settings.rx_files == "ON");
  reception.stretch_state = state;
  reception.stretch_start_ut_s = now_ut_s;
  return true;
}

bool view_wants(const Text& key) { return key == extended_key(scan::f11) || receive_view_open(); }

void reception_step(const std::vector<Text>& keys, int64_t) {
  bool changed = follow_stretches();
  changed |= take_hand_over();
  if (capture_problem() != reception.shown_problem) show_reception_line();
  receive_view_step(keys, changed);
}

}  // namespace

ReceivedPeriod search_period(const CapturedAudio& captured, double tone_hz, double lpm) {
  ReceivedPeriod period;
  period.first_sample_ut_s = captured.first_sample_ut_s;
  period.length_s = static_cast<double>(captured.samples.size()) / capture_rate_hz;
  period.expected_tone_hz = tone_hz;
  period.lpm = lpm;
  period.clipped =
      std::any_of(captured.samples.begin(), captured.samples.end(),
                  [](int16_t x) { return x >= clipping_level || x < -clipping_level; });
  // One baseband for the picture, as heard, then for the pings.
  Baseband baseband = to_baseband(captured.samples, capture_rate_hz, tone_hz);
  period.picture = period_picture(baseband);
  period.pings = receive_period(std::move(baseband), lpm);
  bound_pings(period.pings);
  return period;
}

const ReceivedPeriod& latest_received_period() { return reception.latest; }

bool reading_at_any_speed() { return reception.any_speed; }

void read_at_any_speed(bool any_speed) {
  reception.any_speed = any_speed;
  const ReceivedPeriod& latest = reception.latest;
  if (latest.empty()) return;
  double first_ut_s = latest.first_sample_ut_s;
  search_in_background(std::make_shared<CapturedAudio>(
                           captured_audio(first_ut_s, first_ut_s + latest.length_s)),
                       "");
}

bool transmitting_now() { return operating.period_state == period::transmit; }

void start_reception() {
  reception = ReceptionState{};
  reception.running = true;
  start_capture(settings.audio_input);
  set_loop_companion({view_wants, reception_step});
}

void stop_reception() {
  if (!reception.running) return;
  close_receive_view();
  set_loop_companion({});
  stop_capture();
  reception.running = false;
}

void show_reception_line() {
  // Right of the period line, past where the set time entry ends.
  constexpr int row = 7, column = 62, width = 18;
  Text problem = capture_problem();
  reception.shown_problem = problem;
  int cursor_at_row = cursor_row(), cursor_at_column = cursor_column();
  int colour = foreground_colour();
  set_colour(problem.empty() ? palette::cyan : palette::light_red);
  Text text = problem.empty() ? "F11 receive view" : problem;
  text.resize(width, ' ');
  print_at(row, column, text);
  set_colour(colour);
  locate(cursor_at_row, cursor_at_column);
}
