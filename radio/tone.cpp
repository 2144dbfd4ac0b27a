#include "radio/tone.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "console/host.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"

namespace {

ToneSettings current_settings;
double current_edge_us = longest_tone_edge_us;

bool positive_number(const Text& text, int& value) {
  return whole_number_in(text, 1, INT_MAX, value);
}

ToneTransmitter* transmitter() { return radio_devices().tone_transmitter(); }

class NoPtt : public PttControl {
 public:
  bool raise(Text&) override { return true; }
  void drop_at(int64_t) override {}
  void drop_now() noexcept override {}
};

}  // namespace

std::unique_ptr<PttControl> make_no_ptt() { return std::make_unique<NoPtt>(); }

bool parse_ptt(const Text& text, PttChoice& choice) {
  using Kind = PttChoice::Kind;
  if (text == "RTS" || text == "DTR" || text == "NONE") {
    choice = PttChoice{};
    choice.kind = text == "RTS" ? Kind::rts : text == "DTR" ? Kind::dtr : Kind::none;
    return true;
  }
  const Text prefix = "hamlib:";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  size_t model_end = text.find(':', prefix.size());
  if (model_end == Text::npos) return false;
  PttChoice rig;
  rig.kind = Kind::hamlib;
  if (!positive_number(text.substr(prefix.size(), model_end - prefix.size()), rig.rig_model))
    return false;
  rig.rig_device = text.substr(model_end + 1);
  size_t baud_start = rig.rig_device.rfind(':');
  if (!rig.rig_device.empty() && rig.rig_device[0] == '/' && baud_start != Text::npos) {
    if (!positive_number(rig.rig_device.substr(baud_start + 1), rig.rig_baud)) return false;
    rig.rig_device.resize(baud_start);
  }
  if (rig.rig_device.empty()) return false;
  choice = rig;
  return true;
}

void set_tone_settings(const ToneSettings& tone_settings) {
  current_settings = tone_settings;
  if (ToneTransmitter* tone = transmitter()) remove_key_sink(*tone);
  radio_devices().configure_tone(tone_settings);
  ToneTransmitter* tone = transmitter();
  if (!tone) return;
  tone->set_edge_us(current_edge_us);
  add_key_sink(*tone);
}

const ToneSettings& tone_settings() { return current_settings; }

void set_tone_message_dot_us(double dot_us) {
  current_edge_us = tone_edge_us(dot_us);
  if (ToneTransmitter* tone = transmitter()) tone->set_edge_us(current_edge_us);
}

ToneReport tone_report() {
  ToneTransmitter* tone = transmitter();
  return tone ? tone->report() : ToneReport{};
}

// ---------------------------------------------------------------- the transmitter
ToneTransmitter::ToneTransmitter(const ToneSettings& settings, ToneDeviceTiming timing,
                                 std::unique_ptr<PttControl> ptt)
    : settings_(settings),
      timing_(timing),
      ptt_(std::move(ptt)),
      renderer_(tone_sample_rate_hz, settings.freq_hz, tone_amplitude) {}

// Settings read again replace the transmitter: a PTT it raised drops.
ToneTransmitter::~ToneTransmitter() { ptt_->drop_now(); }

void ToneTransmitter::set_edge_us(double edge_us) {
  std::lock_guard lock(mutex_);
  renderer_.set_edge_samples(edge_us * tone_sample_rate_hz / 1e6);
}

int64_t samples_in_us(double us) {
  return std::llround(us * tone_sample_rate_hz / 1e6);
}

// Before the device has rendered anything, its next sample stands for now.
int64_t ToneTransmitter::sample_for(int64_t at_us) const {
  if (!anchored_) return renderer_.position() + timing_.ahead_samples;
  return anchor_sample_ + samples_in_us(static_cast<double>(at_us - anchor_us_)) +
         timing_.ahead_samples;
}

// Inside a transmission the samples count on from its start, so nothing of
// the clock's or the device's drift accumulates.
int64_t ToneTransmitter::transmission_sample(double at_us) const {
  return start_sample_ + samples_in_us(at_us - static_cast<double>(start_us_));
}

double ToneTransmitter::latency_ms() const {
  return static_cast<double>(timing_.ahead_samples + timing_.played_after_samples) * 1000 /
         tone_sample_rate_hz;
}

// A transmission's first rise, which begins up to half the longest edge
// before its first edge, leaves the device no sooner than the PTT's lead
// after PTT went up; where the latency is shorter, the whole transmission
// waits the difference, so every element keeps its length and place.
int64_t ToneTransmitter::ptt_wait_samples() const {
  if (settings_.ptt.kind == PttChoice::Kind::none) return 0;
  int64_t lead_samples = int64_t{settings_.ptt_lead_ms} * tone_sample_rate_hz / 1000;
  int64_t first_rise_samples = samples_in_us(longest_tone_edge_us / 2);
  return std::max<int64_t>(0, lead_samples + first_rise_samples - timing_.ahead_samples);
}

// PTT first: no tone is rendered unless it is up, and none leaves the
// device before it has been up for its lead time.
void ToneTransmitter::open_transmission(int64_t start_us) {
  Text why;
  if (!ptt_->raise(why)) {
    ptt_->drop_now();
    fault_ = why;
    return;
  }
  open_ = true;
  drop_after_sample_ = -1;
  start_us_ = start_us;
  start_sample_ = sample_for(start_us) + ptt_wait_samples();
  bool vox = settings_.ptt.kind == PttChoice::Kind::none;
  int64_t lead_us = int64_t{settings_.ptt_lead_ms} * 1000;
  renderer_.hold_until(vox ? 0 : sample_for(start_us + lead_us) - timing_.ahead_samples);
}

void ToneTransmitter::transmission_start(int64_t start_us) {
  std::lock_guard lock(mutex_);
  apply_stop();
  if (silenced_ || !fault_.empty()) return;
  open_transmission(start_us);
}

void ToneTransmitter::add(const std::vector<KeyElement>& elements) {
  std::lock_guard lock(mutex_);
  apply_stop();
  if (!open_) return;
  for (const KeyElement& element : elements)
    if (element.mark)
      renderer_.add({transmission_sample(element.start_us),
                     transmission_sample(element.start_us + element.length_us)});
}

void ToneTransmitter::retract(double from_us) {
  std::lock_guard lock(mutex_);
  if (open_) renderer_.retract_from(transmission_sample(from_us));
}

// The first key up counts: a second one before the device has carried it
// out must not let the tone run on to its own time.
void ToneTransmitter::stop() noexcept {
  int64_t none = no_stop;
  stop_at_us_.compare_exchange_strong(none, host().monotonic_us());
}

void ToneTransmitter::apply_stop() {
  int64_t stop_us = stop_at_us_.exchange(no_stop);
  if (stop_us == no_stop || !open_) return;
  open_ = false;
  renderer_.stop_at(transmission_sample(static_cast<double>(stop_us)));
  drop_after_sample_ = renderer_.sounding_until();
}

void ToneTransmitter::stop_now() noexcept {
  silenced_ = true;
  ptt_->drop_now();
}

// The device is gone: nothing it would still play may follow PTT down.
void ToneTransmitter::fail(const Text& why) {
  std::lock_guard lock(mutex_);
  ptt_->drop_now();
  silenced_ = true;
  renderer_.stop();
  open_ = false;
  if (fault_.empty()) fault_ = why;
}

ToneReport ToneTransmitter::report() {
  std::lock_guard lock(mutex_);
  ToneReport report;
  report.on = true;
  report.latency_ms = latency_ms();
  report.ptt_wait_ms = static_cast<double>(ptt_wait_samples()) * 1000 / tone_sample_rate_hz;
  report.underruns = underruns_;
  report.late_marks = renderer_.late_marks();
  report.fault = fault_;
  return report;
}

void ToneTransmitter::render(float* out, size_t count, int64_t first_sample_us) {
  std::lock_guard lock(mutex_);
  anchor_sample_ = renderer_.position();
  anchor_us_ = first_sample_us;
  anchored_ = true;
  apply_stop();
  if (silenced_) renderer_.stop();
  renderer_.render(out, count);
  if (silenced_)
    for (size_t i = 0; i < count; ++i) out[i] = 0;
  drop_when_played(first_sample_us);
}

void ToneTransmitter::played_silence(int64_t samples) {
  std::lock_guard lock(mutex_);
  apply_stop();
  renderer_.skip(samples);
  bool keyed = open_ || drop_after_sample_ >= 0;  // up to the last sample of a transmission
  if (keyed) ++underruns_;
}

// Counted on the device's own progress, so a device slower than the clock
// still has played everything before PTT drops.
void ToneTransmitter::drop_when_played(int64_t first_sample_us) {
  if (drop_after_sample_ < 0 || renderer_.position() < drop_after_sample_) return;
  int64_t played_samples = drop_after_sample_ - anchor_sample_ + timing_.played_after_samples;
  drop_after_sample_ = -1;
  ptt_->drop_at(first_sample_us + played_samples * 1'000'000 / tone_sample_rate_hz + ptt_tail_us);
}
