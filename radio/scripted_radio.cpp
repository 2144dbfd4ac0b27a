#include "radio/scripted_radio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "radio/keyer.h"
#include "radio/tone.h"
#include "radio/wav_file.h"

namespace {

// The simulated sound card: an edge's samples leave this long after its time.
constexpr int64_t simulated_output_latency_us = 20'000;
constexpr int64_t tone_block = 4800;

int64_t sample_at(int64_t time_us) { return time_us * tone_sample_rate_hz / 1'000'000; }

}  // namespace

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// The keying line of one port on the simulated clock: queued edges are
// recorded when the clock reaches their deadlines, as line changes
// ("down port N", "up port N"), after an "open port N". When the script has
// armed a keying fault, the next line change fails as an unplugged adapter
// does ("fault port N"); the port then keys nothing until the fault is cleared.
class RecordedKeying : public KeyingDevice {
 public:
  using Record = std::function<void(int64_t at_us, const std::string& event)>;
  RecordedKeying(int port_number, const int64_t& now_us, bool& fail_next, Record record)
      : port_(" port " + std::to_string(port_number)),
        default_path_(port_number == 1 ? "/dev/ttyS0" : "/dev/ttyS1"),
        now_us_(now_us),
        fail_next_(fail_next),
        record_(record) {}

  bool open() override {
    if (!open_) record_(now_us_, "open" + port_);
    open_ = true;
    return true;
  }
  bool is_open() const override { return open_; }
  // A deadline already passed is kept at once.
  void queue(const std::vector<KeyEdge>& edges) override {
    if (fault_ != 0) return;
    pending_.insert(pending_.end(), edges.begin(), edges.end());
    record_due(now_us_);
  }
  void retract_from(int64_t deadline_us) override {
    withdraw_edges_from(pending_, deadline_us, down_, [](const KeyEdge& edge) { return edge; });
  }
  void line_now(bool down) override {
    if (!open_) return;
    pending_.clear();
    set_line(now_us_, down);
  }
  void set_path(const Text& path) override { path_ = path; }
  Text fault_text() const override {
    if (fault_ == 0) return "";
    return (path_.empty() ? default_path_ : path_) + ": " + std::strerror(fault_);
  }
  void clear_fault() override { fault_ = 0; }
  // The edges due by the time, each at its deadline; the clock is about to
  // move there.
  void record_due(int64_t until_us) {
    while (!pending_.empty() && pending_.front().deadline_us <= until_us) {
      KeyEdge edge = pending_.front();
      pending_.pop_front();
      set_line(std::max(edge.deadline_us, now_us_), edge.down);
    }
  }

 private:
  void set_line(int64_t at_us, bool down) {
    if (down == down_ || fault_ != 0) return;
    if (fail_next_) {
      fail_next_ = false;
      fault_ = EIO;
      down_ = false;  // an unplugged adapter keys nothing
      pending_.clear();
      record_(at_us, "fault" + port_);
      return;
    }
    down_ = down;
    record_(at_us, (down ? "down" : "up") + port_);
  }

  std::string port_;
  std::string default_path_;
  std::string path_;
  const int64_t& now_us_;
  bool& fail_next_;
  Record record_;
  bool open_ = false;
  bool down_ = false;
  int fault_ = 0;
  std::deque<KeyEdge> pending_;
};

// The PTT on the simulated clock, recorded as "ptt up" and "ptt down"
// beside the keying; a refusal can be injected.
class RecordedPtt : public PttControl {
 public:
  using Record = std::function<void(int64_t at_us, const std::string& event)>;
  RecordedPtt(const int64_t& now_us, Record record, bool& refuse)
      : now_us_(now_us), record_(record), refuse_(refuse) {}

  bool raise(Text& why) override {
    if (refuse_) {
      refuse_ = false;
      why = "PTT refused";
      return false;
    }
    drop_at_us_ = no_drop;
    set(now_us_, true);
    return true;
  }
  void drop_at(int64_t deadline_us) override { drop_at_us_ = std::max(deadline_us, now_us_); }
  void drop_now() noexcept override {
    drop_at_us_ = no_drop;
    set(now_us_, false);
  }
  void record_due(int64_t until_us) {
    if (drop_at_us_ > until_us) return;
    set(drop_at_us_, false);
    drop_at_us_ = no_drop;
  }

 private:
  static constexpr int64_t no_drop = INT64_MAX;
  void set(int64_t at_us, bool up) {
    if (up == up_) return;
    up_ = up;
    record_(at_us, up ? "ptt up" : "ptt down");
  }
  const int64_t& now_us_;
  Record record_;
  bool& refuse_;
  bool up_ = false;
  int64_t drop_at_us_ = no_drop;
};

ScriptedRadio::ScriptedRadio(const int64_t& now_us, const double& start_epoch_s, Record keying,
                             Record sound)
    : now_us_(now_us),
      start_epoch_s_(start_epoch_s),
      keying_record_(keying),
      sound_record_(sound),
      keying_{std::make_unique<RecordedKeying>(1, now_us_, fail_keying_, keying_record_),
              std::make_unique<RecordedKeying>(2, now_us_, fail_keying_, keying_record_)} {}

ScriptedRadio::~ScriptedRadio() = default;

KeyingDevice& ScriptedRadio::keying_device(int port_number) {
  return *keying_[port_number == 1 ? 0 : 1];
}

void ScriptedRadio::configure_tone(const ToneSettings& settings) {
  tone_.reset();
  ptt_ = nullptr;
  if (settings.output == KeyingOutput::line) return;
  std::unique_ptr<PttControl> ptt = make_no_ptt();
  if (settings.ptt.kind != PttChoice::Kind::none) {
    auto recorded = std::make_unique<RecordedPtt>(now_us_, keying_record_, refuse_ptt_);
    ptt_ = recorded.get();
    ptt = std::move(recorded);
  }
  ToneDeviceTiming timing;  // a sample leaves as it is rendered
  timing.ahead_samples = simulated_output_latency_us * tone_sample_rate_hz / 1'000'000;
  tone_ = std::make_unique<ToneTransmitter>(settings, timing, std::move(ptt));
  tone_samples_ = sample_at(now_us_);
}

Text ScriptedRadio::start_capture(const Text&) {
  capturing_ = !input_unplugged_;
  return capturing_ ? "" : "no audio input";
}

bool ScriptedRadio::play_samples(const std::vector<int16_t>& samples, int rate_hz) {
  sound_record_(now_us_,
                "replay " + seconds_text(static_cast<double>(samples.size()) / rate_hz));
  if (!replay_wav_ || rate_hz != capture_rate_hz) return true;
  std::vector<float> scaled(samples.begin(), samples.end());
  for (float& x : scaled) x /= 32768.0f;
  replay_wav_->write(scaled.data(), scaled.size());
  return true;
}

void ScriptedRadio::play_until(int64_t time_us) {
  for (std::unique_ptr<RecordedKeying>& port : keying_) port->record_due(time_us);
  render_tone_until(time_us);
  if (ptt_) ptt_->record_due(time_us);
}

// The audio file's samples as the clock reaches them, 10 ms at a time as
// a sound card delivers them.
void ScriptedRadio::feed_audio() {
  constexpr size_t chunk = capture_rate_hz / 100, longest_read = capture_rate_hz;
  if (!audio_in_) return;
  size_t end = audio_in_->frames();
  size_t due = std::min(end, static_cast<size_t>((now_us_ - audio_start_us_) *
                                                 capture_rate_hz / 1'000'000));
  if (due < audio_fed_ + chunk && due < end) return;
  std::vector<int16_t> samples(std::min(due - audio_fed_, longest_read));
  while (audio_fed_ < due) {
    size_t got = audio_in_->read(samples.data(), std::min(samples.size(), due - audio_fed_));
    if (got == 0) break;  // the file is shorter than its header says
    double last_ut_s = start_epoch_s_ + audio_start_us_ / 1e6 +
                       static_cast<double>(audio_fed_ + got - 1) / capture_rate_hz;
    if (capturing_) capture_write(samples.data(), got, last_ut_s);
    audio_fed_ += got;
  }
  if (audio_fed_ < due || due == end) audio_in_.reset();
}

void ScriptedRadio::lose_audio_device() {
  if (tone_) tone_->fail("the audio device is gone");
}

void ScriptedRadio::unplug_input() {
  audio_in_.reset();
  if (capturing_) capture_lost("audio input lost");
  capturing_ = false;
  input_unplugged_ = true;
}

void ScriptedRadio::play_input(std::shared_ptr<WavReader> audio) {
  input_unplugged_ = false;
  audio_in_ = std::move(audio);
  audio_start_us_ = now_us_;
  audio_fed_ = 0;
}

bool ScriptedRadio::trace_tone(const std::string& path) {
  tone_trace_ = std::make_unique<WavWriter>(path, tone_sample_rate_hz);
  return tone_trace_->is_open();
}

bool ScriptedRadio::trace_replay(const std::string& path) {
  replay_wav_ = std::make_unique<WavWriter>(path, capture_rate_hz);
  return replay_wav_->is_open();
}

// The tone's samples leave for the device as the clock passes them.
void ScriptedRadio::render_tone_until(int64_t time_us) {
  if (!tone_) return;
  int64_t until = sample_at(time_us);
  while (tone_samples_ < until) {
    size_t count = static_cast<size_t>(std::min<int64_t>(until - tone_samples_, tone_block));
    tone_block_.resize(count);
    tone_->render(tone_block_.data(), count, tone_samples_ * 1'000'000 / tone_sample_rate_hz);
    tone_samples_ += static_cast<int64_t>(count);
    if (tone_trace_) tone_trace_->write(tone_block_.data(), count);
  }
}
