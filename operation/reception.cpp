// Capture during operation: each listening stretch is searched for pings in
// the background when it ends (and followed second by second while the
// receive view shows it), and a receive period is kept as a WAV file when
// item 26 asks. A stretch ends when the period changes and when PgUp moves
// the clock: what was heard is kept on the clock it was heard by.
#include "operation/reception.h"

#include "operation/meteor_counts.h"
#include "radio/radio.h"
#include "receive/echo_count.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr double longest_period_s = 150;
constexpr double shortest_searched_s = 1;
constexpr int16_t clipping_level = 32767;
// A long listening stretch is counted a piece at a time, so its counts are
// written as it goes and none wait for its end.
constexpr double counted_piece_s = 60;
// Each piece is counted with this much of the one before, where an echo
// going on across the boundary began (and was counted) or one 0.5 s before
// merges with it.
constexpr double piece_overlap_s = 2;
// The counts' source for a stretch not kept as a file; a kept one's counts
// carry the file's name, so that counting that file again finds them.
constexpr const char* counts_source = "vexlo";
// A ping is listed live once the audio searched runs this far past its end
// (and past its start, where the window begins after the stretch's start).
constexpr double settled_s = 0.3;
constexpr int picture_frame_length = 256, picture_frame_step = 128;
// A stretch is searched this long after its end, when the capture's last
// buffers of it have arrived.
constexpr double capture_settle_s = 0.25;
constexpr float picture_db_per_level = 3;

// The worker's results, handed to the program thread under the lock.
struct HandOver {
  std::mutex mutex;
  bool ready = false;
  ReceivedPeriod period;
  std::vector<HourCount> counts;  // heard since the last hand-over
};

// A listening stretch that has ended, on the clock it began on.
struct EndedStretch {
  double start_ut_s = 0, end_ut_s = 0;
  double clock_offset_s = 0;
  bool keep_file = false;
  double counted_to_ut_s = 0;  // its echoes before this are counted
};

struct ReceptionState {
  bool running = false;
  std::vector<EndedStretch> ended;  // not searched yet
  PeriodState stretch_state = PeriodState::not_operating;
  double stretch_start_ut_s = 0;
  double stretch_offset_s = 0;  // the clock's offset when the stretch began
  std::shared_ptr<LiveStretch> live;  // while the view shows the stretch
  double last_live_step_ut_s = 0;
  double counted_to_ut_s = 0;
  Text shown_problem = "-";  // what the reception line shows; "-": nothing yet
  bool any_speed = false;    // read at 100-9999 LPM instead of the MS speed
  std::shared_ptr<HandOver> hand_over = std::make_shared<HandOver>();
  ReceivedPeriod latest;
};
ReceptionState reception;
const bool reception_registered = resets_to_start(reception);

bool listening(PeriodState state) {
  return state != PeriodState::transmit && state != PeriodState::not_operating;
}

// The baseband from sample `first` on.
Baseband part_of(const Baseband& baseband, long first) {
  Baseband part;
  part.rate = baseband.rate;
  part.centre_hz = baseband.centre_hz;
  first = std::clamp(first, 0L, static_cast<long>(baseband.samples.size()));
  part.samples.assign(baseband.samples.begin() + first, baseband.samples.end());
  return part;
}

// Draws the spectrogram frames of `baseband` (which begins `baseband_at_s`
// into the period) that start from `from_s` on: levels over the band's
// median power among them, 3 dB a step, each column the strongest of its
// frames. The time the next frame would start.
double draw_frames(ReceivedPeriod& period, const Baseband& baseband, double baseband_at_s,
                   double from_s) {
  long first = std::max(0L, std::lround(std::ceil((from_s - baseband_at_s) * baseband.rate - 1e-6)));
  Baseband part;  // a copy only where the frames begin after the baseband does
  if (first > 0) part = part_of(baseband, first);
  Spectrogram s = spectrogram(first > 0 ? part : baseband, picture_frame_length, picture_frame_step);
  if (s.frames == 0) return from_s;
  double frames_at_s = baseband_at_s + first / baseband.rate;
  int low_bin = std::max(0, static_cast<int>((-picture_half_band_hz - s.lowest_hz) / s.bin_hz));
  int high_bin =
      std::min(s.bins - 1, static_cast<int>((picture_half_band_hz - s.lowest_hz) / s.bin_hz));
  std::vector<float> band;
  band.reserve(static_cast<size_t>(s.frames) * (high_bin - low_bin + 1));
  for (int f = 0; f < s.frames; ++f)
    for (int b = low_bin; b <= high_bin; ++b) band.push_back(s.at(f, b));
  std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
  float floor = std::max(band[band.size() / 2], 1e-20f);
  auto column_at = [&](double at_s) {
    return std::clamp(static_cast<int>(at_s / period.span_s * picture_columns), 0, picture_columns - 1);
  };
  for (int f = 0; f < s.frames; ++f) {
    double at_s = frames_at_s + f * s.frame_step_s;
    int to_column = std::max(column_at(at_s), column_at(at_s + s.frame_step_s) - 1);
    for (int row = 0; row < picture_rows; ++row) {
      int bin = high_bin - row * (high_bin - low_bin + 1) / picture_rows;
      float db = 10 * std::log10(std::max(s.at(f, bin), floor) / floor);
      auto level = static_cast<uint8_t>(std::clamp(static_cast<int>(db / picture_db_per_level), 0, picture_levels - 1));
      for (int column = column_at(at_s); column <= to_column; ++column) {
        uint8_t& pixel = period.picture[column * picture_rows + row];
        pixel = std::max(pixel, level);
      }
    }
  }
  return frames_at_s + s.frames * s.frame_step_s;
}

bool clipped(const std::vector<int16_t>& samples) {
  return std::any_of(samples.begin(), samples.end(),
                     [](int16_t x) { return x >= clipping_level || x < -clipping_level; });
}

double length_of(const CapturedAudio& captured) {
  return static_cast<double>(captured.samples.size()) / capture_rate_hz;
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


// YYYYMMDD_HHMMSS.wav, by the period's UT start.
Text rx_base_name(double start_ut_s) {
  DateTime at = date_time_at(start_ut_s);
  return compact_text(at.date) + "_" + compact_text(at.time) + ".wav";
}

// In rx/ of the station folder.
Text rx_file_name(double start_ut_s) {
  return working_folder() + "/" + received_periods_folder + "/" + rx_base_name(start_ut_s);
}

bool kept_as_file(PeriodState state) { return state == PeriodState::receive && settings.rx_files; }

Text source_of(bool kept, double start_ut_s) { return kept ? rx_base_name(start_ut_s) : counts_source; }

double reading_lpm() { return reception.any_speed ? 0 : operating.ms_speed; }

void hand_over_period(HandOver& hand_over, ReceivedPeriod period) {
  std::lock_guard lock(hand_over.mutex);
  hand_over.period = std::move(period);
  hand_over.ready = true;
}

// The file first, when there is one to write: it is what the operator keeps.
void search_in_background(std::shared_ptr<const CapturedAudio> captured, const Text& file) {
  double tone_hz = settings.expected_tone_hz;
  double lpm = reading_lpm();
  std::shared_ptr<HandOver> hand_over = reception.hand_over;
  run_in_background([captured, file, tone_hz, lpm, hand_over] {
    if (!file.empty()) write_wav_file(file, captured->samples, capture_rate_hz);
    hand_over_period(*hand_over, search_period(*captured, tone_hz, lpm));
  });
}

// The echoes that begin from `from_ut_s` on; the audio before it (the end
// of the piece counted before) shows whether an echo there goes on from it.
std::vector<HourCount> counted(const CapturedAudio& captured, double from_ut_s, double tone_hz,
                               const Text& source) {
  std::vector<double> echo_ut_s;
  for (const Echo& e : count_echoes(captured.samples, capture_rate_hz, tone_hz))
    if (captured.first_sample_ut_s + e.start_s >= from_ut_s)
      echo_ut_s.push_back(captured.first_sample_ut_s + e.start_s);
  double end_ut_s = captured.first_sample_ut_s + length_of(captured);
  return hour_counts(std::max(from_ut_s, captured.first_sample_ut_s), end_ut_s, echo_ut_s, source);
}

// The echoes of a stretch from where its counting stands to `to_ut_s`, on
// the clock the stretch began on, counted in the background (the window
// host's worker drops what is still queued when the program ends: at most a
// piece).
void count_piece(double start_ut_s, double counted_to_ut_s, double to_ut_s, double clock_offset_s,
                 const Text& source) {
  double from_ut_s = std::max(counted_to_ut_s, start_ut_s);
  double lead_from_ut_s = std::max(start_ut_s, from_ut_s - piece_overlap_s);
  auto captured =
      std::make_shared<CapturedAudio>(captured_audio(lead_from_ut_s, to_ut_s, clock_offset_s));
  if (captured->samples.empty()) return;
  double tone_hz = settings.expected_tone_hz;
  std::shared_ptr<HandOver> hand_over = reception.hand_over;
  run_in_background([captured, from_ut_s, tone_hz, source, hand_over] {
    std::vector<HourCount> counts = counted(*captured, from_ut_s, tone_hz, source);
    std::lock_guard lock(hand_over->mutex);
    hand_over->counts.insert(hand_over->counts.end(), counts.begin(), counts.end());
  });
}

// The stretch still going on, counted up to now.
void count_heard(double now_ut_s) {
  count_piece(reception.stretch_start_ut_s, reception.counted_to_ut_s, now_ut_s,
              reception.stretch_offset_s,
              source_of(kept_as_file(reception.stretch_state), reception.stretch_start_ut_s));
  reception.counted_to_ut_s = now_ut_s;
}

// The stretch from its start to its end (on the clock it began on), at most
// one period of the longest length, searched in the background; the receive
// period's file beside it.
void search_stretch(const EndedStretch& stretch) {
  count_piece(stretch.start_ut_s, stretch.counted_to_ut_s, stretch.end_ut_s, stretch.clock_offset_s,
              source_of(stretch.keep_file, stretch.start_ut_s));
  double from_ut_s = std::max(stretch.start_ut_s, stretch.end_ut_s - longest_period_s);
  if (stretch.end_ut_s - from_ut_s < shortest_searched_s) return;
  auto captured = std::make_shared<CapturedAudio>(
      captured_audio(from_ut_s, stretch.end_ut_s, stretch.clock_offset_s));
  if (length_of(*captured) < shortest_searched_s) return;
  search_in_background(captured, stretch.keep_file ? rx_file_name(stretch.start_ut_s) : "");
}

// The stretches whose last audio has come in, or all of them.
void search_ended_stretches(bool all) {
  double host_ut_s = program_ut_seconds() - clock_offset_seconds();
  std::erase_if(reception.ended, [host_ut_s, all](const EndedStretch& stretch) {
    bool settled = all || host_ut_s + stretch.clock_offset_s >= stretch.end_ut_s + capture_settle_s;
    if (settled) search_stretch(stretch);
    return settled;
  });
}

// The stretch as the view shows it, a step in the background.
void step_live(double now_ut_s) {
  reception.last_live_step_ut_s = now_ut_s;
  if (!reception.live) {
    LiveStretch live;
    live.start_ut_s = reception.stretch_start_ut_s;
    live.clock_offset_s = reception.stretch_offset_s;
    live.span_s = std::min<double>(longest_period_s, 60 * operating.period_minutes);
    live.tone_hz = settings.expected_tone_hz;
    live.lpm = reading_lpm();
    reception.live = std::make_shared<LiveStretch>(live);
  }
  std::shared_ptr<LiveStretch> live = reception.live;
  std::shared_ptr<HandOver> hand_over = reception.hand_over;
  run_in_background([live, hand_over, now_ut_s] {
    if (follow_live(*live, now_ut_s)) hand_over_period(*hand_over, live->period);
  });
}

void write_counts() {
  std::vector<HourCount> counts;
  {
    std::lock_guard lock(reception.hand_over->mutex);
    counts.swap(reception.hand_over->counts);
  }
  append_hour_counts(counts);
}

bool take_hand_over() {
  write_counts();
  HandOver& hand_over = *reception.hand_over;
  std::lock_guard lock(hand_over.mutex);
  if (!hand_over.ready) return false;
  reception.latest = std::move(hand_over.period);
  hand_over.ready = false;
  return true;
}

// A new stretch begins whenever the period state changes or the clock is
// moved; the one that ends is searched on the clock it was heard by.
bool follow_stretches() {
  PeriodState state = operating.period_state;
  double now_ut_s = program_ut_seconds();
  double offset_s = clock_offset_seconds();
  if (!receive_view_open()) reception.live.reset();
  if (state == reception.stretch_state && offset_s == reception.stretch_offset_s) {
    if (listening(state) && now_ut_s - reception.counted_to_ut_s >= counted_piece_s)
      count_heard(now_ut_s);
    if (receive_view_open() && listening(state) &&
        std::abs(now_ut_s - reception.last_live_step_ut_s) >= live_step_s)
      step_live(now_ut_s);
    return false;
  }
  if (listening(reception.stretch_state))
    reception.ended.push_back(
        {reception.stretch_start_ut_s, now_ut_s - offset_s + reception.stretch_offset_s,
         reception.stretch_offset_s,
         kept_as_file(reception.stretch_state),
         reception.counted_to_ut_s});
  reception.counted_to_ut_s = now_ut_s;
  reception.stretch_state = state;
  reception.stretch_start_ut_s = now_ut_s;
  reception.stretch_offset_s = offset_s;
  reception.live.reset();
  reception.last_live_step_ut_s = now_ut_s;
  return true;
}

bool view_wants(const Text& key) { return key == extended_key(scan::f11) || receive_view_open(); }

void reception_step(const std::vector<Text>& keys, int64_t) {
  bool changed = follow_stretches();
  search_ended_stretches(false);
  changed |= take_hand_over();
  if (capture_problem() != reception.shown_problem) show_reception_line();
  receive_view_step(keys, changed);
}

}  // namespace

ReceivedPeriod search_period(const CapturedAudio& captured, double tone_hz, double lpm,
                             double span_s) {
  ReceivedPeriod period;
  period.first_sample_ut_s = captured.first_sample_ut_s;
  period.clock_offset_s = captured.clock_offset_s;
  period.length_s = length_of(captured);
  period.span_s = std::max(span_s, period.length_s);
  period.expected_tone_hz = tone_hz;
  period.lpm = lpm;
  period.clipped = clipped(captured.samples);
  // One baseband for the picture, as heard, then for the pings.
  Baseband baseband = to_baseband(captured.samples, capture_rate_hz, tone_hz);
  if (period.length_s > 0) {
    period.picture.assign(picture_columns * picture_rows, 0);
    period.picture_to_s = draw_frames(period, baseband, 0, 0);
  }
  period.pings = receive_period(std::move(baseband), lpm);
  bound_pings(period.pings);
  return period;
}

namespace {

bool overlaps(const Ping& a, const Ping& b) {
  return a.start_s < b.start_s + b.duration_s && b.start_s < a.start_s + a.duration_s;
}

// The pings of `found` (whose times count from `at_s` into the period) that
// lie whole inside what was searched, up to `to_s`, and are not listed yet.
void add_settled(ReceivedPeriod& period, std::vector<ReceivedPing> found, double at_s, double to_s) {
  for (ReceivedPing& r : found) {
    r.ping.start_s += at_s;
    bool whole = r.ping.start_s + r.ping.duration_s < to_s - settled_s &&
                 (at_s < 0.5 / capture_rate_hz || r.ping.start_s > at_s + settled_s);
    bool listed = std::any_of(period.pings.begin(), period.pings.end(),
                              [&](const ReceivedPing& p) { return overlaps(p.ping, r.ping); });
    if (whole && !listed) period.pings.push_back(r);
  }
  std::sort(period.pings.begin(), period.pings.end(), [](const ReceivedPing& a, const ReceivedPing& b) {
    return a.ping.start_s < b.ping.start_s;
  });
  bound_pings(period.pings);
}

// The stretch heard so far, searched whole: where the live view begins.
bool begin_live(LiveStretch& live, double now_ut_s) {
  double from_ut_s = std::max(live.start_ut_s, now_ut_s - longest_period_s);
  CapturedAudio heard = captured_audio(from_ut_s, now_ut_s, live.clock_offset_s);
  if (length_of(heard) < shortest_searched_s) return false;
  live.period = search_period(heard, live.tone_hz, live.lpm, live.span_s);
  std::vector<ReceivedPing> found = std::move(live.period.pings);
  live.period.pings.clear();
  add_settled(live.period, std::move(found), 0, live.period.length_s);
  return true;
}

}  // namespace

bool follow_live(LiveStretch& live, double now_ut_s) {
  if (live.period.empty()) return begin_live(live, now_ut_s);
  ReceivedPeriod& period = live.period;
  double first_ut_s = period.first_sample_ut_s;
  CapturedAudio window = captured_audio(std::max(first_ut_s, now_ut_s - live_window_s), now_ut_s,
                                        live.clock_offset_s);
  double at_s = window.first_sample_ut_s - first_ut_s;
  double to_s = at_s + length_of(window);
  if (window.samples.empty() || to_s <= period.length_s + 1.0 / capture_rate_hz) return false;
  if (to_s > period.span_s) {  // the picture is full: a new one from here
    live.start_ut_s = first_ut_s + period.length_s;
    live.period = ReceivedPeriod{};
    return begin_live(live, now_ut_s);
  }
  Baseband baseband = to_baseband(window.samples, capture_rate_hz, live.tone_hz);
  period.picture_to_s = draw_frames(period, baseband, at_s, period.picture_to_s);
  add_settled(period, receive_period(baseband, live.lpm), at_s, to_s);
  period.length_s = to_s;
  period.clipped |= clipped(window.samples);
  return true;
}

const ReceivedPeriod& latest_received_period() { return reception.latest; }

bool reading_at_any_speed() { return reception.any_speed; }

void read_at_any_speed(bool any_speed) {
  reception.any_speed = any_speed;
  const ReceivedPeriod& latest = reception.latest;
  if (latest.empty()) return;
  if (reception.live) {  // the live stretch begins again at the new speed
    reception.live.reset();
    step_live(program_ut_seconds());
    return;
  }
  double first_ut_s = latest.first_sample_ut_s;
  search_in_background(std::make_shared<CapturedAudio>(captured_audio(
                           first_ut_s, first_ut_s + latest.length_s, latest.clock_offset_s)),
                       "");
}

bool transmitting_now() { return operating.period_state == PeriodState::transmit; }

void start_reception() {
  reception = ReceptionState{};
  reception.running = true;
  reception.stretch_offset_s = clock_offset_seconds();
  start_capture(settings.audio_input);
  set_loop_companion({view_wants, reception_step});
}

void stop_reception() {
  if (!reception.running) return;
  if (listening(reception.stretch_state)) count_heard(program_ut_seconds());
  search_ended_stretches(true);  // what has come in of them
  write_counts();
  close_receive_view();
  set_loop_companion({});
  stop_capture();
  reception.running = false;
}

namespace {
// Right of the period line, past where the set time entry ends.
constexpr int reception_row = 7, reception_column = 62, reception_width = 18;
const Text view_hint = "F11 receive view";
}  // namespace

void show_reception_line() {
  Text problem = capture_problem();
  reception.shown_problem = problem;
  int cursor_at_row = cursor_row(), cursor_at_column = cursor_column();
  int colour = foreground_colour();
  set_colour(problem.empty() ? palette::cyan : palette::light_red);
  Text text = problem.empty() ? view_hint : problem;
  text.resize(reception_width, ' ');
  print_at(reception_row, reception_column, text);
  set_colour(colour);
  locate(cursor_at_row, cursor_at_column);
}

bool reception_line_click(int row, int column) {
  bool on_hint = row == reception_row && column >= reception_column &&
                 column < reception_column + static_cast<int>(view_hint.size());
  if (!on_hint || !reception.running) return false;
  open_receive_view();
  return true;
}
