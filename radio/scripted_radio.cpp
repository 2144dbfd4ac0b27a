#include "radio/scripted_radio.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>

#include "console/headless_host.h"
#include "radio/keyer.h"
#include "radio/radio_devices.h"
#include "radio/tone.h"
#include "radio/wav_file.h"

namespace {

// The simulated sound card: an edge's samples leave this long after its time.
constexpr int64_t simulated_output_latency_us = 20'000;
constexpr int64_t tone_block = 4800;

int64_t sample_at(int64_t time_us) { return time_us * tone_sample_rate_hz / 1'000'000; }

// The keying line of one port on the simulated clock: queued edges are
// recorded when the clock reaches their deadlines, as line changes
// ("down port N", "up port N"), after an "open port N". When the script has
// armed a keying fault, the next line change fails as an unplugged adapter
// does ("fault port N"); the port then keys nothing until the fault is cleared.
class RecordedKeying : public KeyingDevice {
 public:
  RecordedKeying(int port_number, ScriptStage& stage, bool& fail_next)
      : port_(" port " + std::to_string(port_number)),
        default_path_(port_number == 1 ? "/dev/ttyS0" : "/dev/ttyS1"),
        stage_(stage),
        fail_next_(fail_next) {}

  bool open() override {
    if (!open_) record(stage_.now_us(), "open" + port_);
    open_ = true;
    return true;
  }
  bool is_open() const override { return open_; }
  // A deadline already passed is kept at once.
  void queue(const std::vector<KeyEdge>& edges) override {
    if (fault_ != 0) return;
    pending_.insert(pending_.end(), edges.begin(), edges.end());
    record_due(stage_.now_us());
  }
  void retract_from(int64_t deadline_us) override {
    withdraw_edges_from(pending_, deadline_us, down_, [](const KeyEdge& edge) { return edge; });
  }
  void line_now(bool down) override {
    if (!open_) return;
    pending_.clear();
    set_line(stage_.now_us(), down);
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
      set_line(std::max(edge.deadline_us, stage_.now_us()), edge.down);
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
      record(at_us, "fault" + port_);
      return;
    }
    down_ = down;
    record(at_us, (down ? "down" : "up") + port_);
  }
  void record(int64_t at_us, const std::string& event) { stage_.record("keying", at_us, event); }

  std::string port_;
  std::string default_path_;
  std::string path_;
  ScriptStage& stage_;
  bool& fail_next_;
  bool open_ = false;
  bool down_ = false;
  int fault_ = 0;
  std::deque<KeyEdge> pending_;
};

// The PTT on the simulated clock, recorded as "ptt up" and "ptt down"
// beside the keying; a refusal can be injected.
class RecordedPtt : public PttControl {
 public:
  RecordedPtt(ScriptStage& stage, bool& refuse) : stage_(stage), refuse_(refuse) {}

  bool raise(Text& why) override {
    if (refuse_) {
      refuse_ = false;
      why = "PTT refused";
      return false;
    }
    drop_at_us_ = no_drop;
    set(stage_.now_us(), true);
    return true;
  }
  void drop_at(int64_t deadline_us) override {
    drop_at_us_ = std::max(deadline_us, stage_.now_us());
  }
  void drop_now() noexcept override {
    drop_at_us_ = no_drop;
    set(stage_.now_us(), false);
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
    stage_.record("keying", at_us, up ? "ptt up" : "ptt down");
  }
  ScriptStage& stage_;
  bool& refuse_;
  bool up_ = false;
  int64_t drop_at_us_ = no_drop;
};


// The runner's radio: the recorded keying of both ports and the PTT, the
// tone rendered as the clock passes it, the receiver's audio read from a
// file as the clock reaches it, the replays written one after the other;
// and the script's lines that drive them and arm their faults.
class ScriptedRadio : public RadioDevices, public ScriptedPart {
 public:
  explicit ScriptedRadio(ScriptStage& stage)
      : stage_(stage),
        keying_{std::make_unique<RecordedKeying>(1, stage, fail_keying_),
                std::make_unique<RecordedKeying>(2, stage, fail_keying_)} {}

  KeyingDevice& keying_device(int port_number) override {
    return *keying_[port_number == 1 ? 0 : 1];
  }
  void configure_tone(const ToneSettings& settings) override;
  ToneTransmitter* tone_transmitter() override { return tone_.get(); }
  Text start_capture(const Text& device_name) override;
  void stop_capture() override { capturing_ = false; }
  // Replays go into the replay trace, one after the other.
  bool play_samples(const std::vector<int16_t>& samples, int rate_hz) override;
  bool keyer_realtime() override { return keyer_realtime_; }

  std::function<void()> read_line(const ScriptLine& line) override;
  // What the keying, the tone and the PTT do by then.
  void play_until(int64_t time_us) override;
  // The receiver's audio the clock has reached.
  void clock_moved() override;
  std::string usage(const std::string& verb, const std::string& own_forms) const override;

 private:
  std::function<void()> read_trace(const ScriptLine& line);
  std::function<void()> read_fail(const ScriptLine& line);
  std::function<void()> read_audio(const ScriptLine& line);
  std::function<void()> read_keyer(const ScriptLine& line);
  void lose_audio_device();
  void unplug_input();
  void play_input(std::shared_ptr<WavReader> audio);  // from now on
  void render_tone_until(int64_t time_us);

  ScriptStage& stage_;
  bool fail_keying_ = false;  // the next keying line change fails
  std::unique_ptr<RecordedKeying> keying_[2];
  std::unique_ptr<ToneTransmitter> tone_;
  RecordedPtt* ptt_ = nullptr;  // owned by tone_
  bool refuse_ptt_ = false;
  int64_t tone_samples_ = 0;  // samples rendered: those before the clock's
  std::vector<float> tone_block_;
  std::unique_ptr<WavWriter> tone_trace_;
  bool capturing_ = false;
  bool input_unplugged_ = false;  // capture cannot start
  std::shared_ptr<WavReader> audio_in_;
  int64_t audio_start_us_ = 0;
  size_t audio_fed_ = 0;
  std::unique_ptr<WavWriter> replay_wav_;  // the replay trace
  bool keyer_realtime_ = false;
};

void ScriptedRadio::configure_tone(const ToneSettings& settings) {
  tone_.reset();
  ptt_ = nullptr;
  if (settings.output == KeyingOutput::line) return;
  std::unique_ptr<PttControl> ptt = make_no_ptt();
  if (settings.ptt.kind != PttChoice::Kind::none) {
    auto recorded = std::make_unique<RecordedPtt>(stage_, refuse_ptt_);
    ptt_ = recorded.get();
    ptt = std::move(recorded);
  }
  ToneDeviceTiming timing;  // a sample leaves as it is rendered
  timing.ahead_samples = simulated_output_latency_us * tone_sample_rate_hz / 1'000'000;
  tone_ = std::make_unique<ToneTransmitter>(settings, timing, std::move(ptt));
  tone_samples_ = sample_at(stage_.now_us());
}

Text ScriptedRadio::start_capture(const Text&) {
  capturing_ = !input_unplugged_;
  return capturing_ ? "" : "no audio input";
}

bool ScriptedRadio::play_samples(const std::vector<int16_t>& samples, int rate_hz) {
  stage_.record("sound", stage_.now_us(),
                "replay " + seconds_text(static_cast<double>(samples.size()) / rate_hz));
  if (!replay_wav_ || rate_hz != capture_rate_hz) return true;
  std::vector<float> scaled(samples.begin(), samples.end());
  for (float& x : scaled) x /= 32768.0f;
  replay_wav_->write(scaled.data(), scaled.size());
  return true;
}

std::function<void()> ScriptedRadio::read_line(const ScriptLine& line) {
  if (line.verb == "trace") return read_trace(line);
  if (line.verb == "fail") return read_fail(line);
  if (line.verb == "audio") return read_audio(line);
  if (line.verb == "keyer") return read_keyer(line);
  return {};
}

std::string ScriptedRadio::usage(const std::string& verb, const std::string& own_forms) const {
  if (verb == "fail") return "fail keying | fail tone|ptt | " + own_forms;
  if (verb == "trace") return "keying|" + own_forms + "|tone|replay";
  return own_forms;
}

// A new WAV trace in place of the writer's; false when it cannot be written.
bool open_wav_trace(std::unique_ptr<WavWriter>& writer, const std::string& path, int rate_hz) {
  writer = std::make_unique<WavWriter>(path, rate_hz);
  return writer->is_open();
}

// The keying goes into a text trace of the host's, the tone and the
// replays into WAV files; each is opened when the script reaches it.
std::function<void()> ScriptedRadio::read_trace(const ScriptLine& line) {
  if (line.words.size() < 2) return {};
  const std::string& kind = line.words[0];
  std::string path = line.after_first_word();
  auto opened = [path](bool open) {
    if (!open) throw BadScriptLine("cannot write " + path);
  };
  if (kind == "keying")
    return [this, path, opened] { opened(stage_.open_trace("keying", path)); };
  if (kind == "tone")
    return [this, path, opened] { opened(open_wav_trace(tone_trace_, path, tone_sample_rate_hz)); };
  if (kind == "replay")
    return [this, path, opened] { opened(open_wav_trace(replay_wav_, path, capture_rate_hz)); };
  return {};
}

// The tone's devices fail as a whole: the audio device goes, the PTT refuses.
std::function<void()> ScriptedRadio::read_fail(const ScriptLine& line) {
  if (line.words.size() != 1) return {};
  const std::string& device = line.words[0];
  if (device == "keying") return [this] { fail_keying_ = true; };
  if (device == "ptt") return [this] { refuse_ptt_ = true; };
  if (device == "tone") return [this] { lose_audio_device(); };
  return {};
}

// The receiver's audio from a file: mono at the capture rate, so that what
// the program hears is what the file holds.
std::function<void()> ScriptedRadio::read_audio(const ScriptLine& line) {
  const char* usage = "audio in FILE | audio unplug";
  if (line.words.empty()) throw BadScriptLine(usage);
  const std::string& kind = line.words[0];
  if (kind == "unplug" && line.words.size() == 1) return [this] { unplug_input(); };
  if (kind != "in" || line.words.size() < 2) throw BadScriptLine(usage);
  std::string name = line.after_first_word();
  // Opened now (the file may go before it plays), read as the clock reaches it.
  auto audio = std::make_shared<WavReader>(name);
  if (!audio->is_open()) throw BadScriptLine(name + ": not a mono sound file that can be read");
  int rate_hz = audio->sample_rate_hz();
  if (rate_hz != capture_rate_hz)
    throw BadScriptLine(name + ": " + std::to_string(rate_hz) + " Hz; the receiver's audio is " +
                        std::to_string(capture_rate_hz) + " Hz");
  return [this, audio] { play_input(audio); };
}

std::function<void()> ScriptedRadio::read_keyer(const ScriptLine& line) {
  if (line.words.size() != 1 || (line.words[0] != "realtime" && line.words[0] != "normal"))
    throw BadScriptLine("keyer realtime|normal");
  bool realtime = line.words[0] == "realtime";
  return [this, realtime] { keyer_realtime_ = realtime; };
}

void ScriptedRadio::play_until(int64_t time_us) {
  for (std::unique_ptr<RecordedKeying>& port : keying_) port->record_due(time_us);
  render_tone_until(time_us);
  if (ptt_) ptt_->record_due(time_us);
}

// The audio file's samples as the clock reaches them, 10 ms at a time as
// a sound card delivers them.
void ScriptedRadio::clock_moved() {
  constexpr size_t chunk = capture_rate_hz / 100, longest_read = capture_rate_hz;
  if (!audio_in_) return;
  size_t end = audio_in_->frames();
  size_t due = std::min(end, static_cast<size_t>((stage_.now_us() - audio_start_us_) *
                                                 capture_rate_hz / 1'000'000));
  if (due < audio_fed_ + chunk && due < end) return;
  std::vector<int16_t> samples(std::min(due - audio_fed_, longest_read));
  while (audio_fed_ < due) {
    size_t got = audio_in_->read(samples.data(), std::min(samples.size(), due - audio_fed_));
    if (got == 0) break;  // the file is shorter than its header says
    double last_ut_s = stage_.start_epoch_s() + audio_start_us_ / 1e6 +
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
  audio_start_us_ = stage_.now_us();
  audio_fed_ = 0;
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

}  // namespace

// The host holds its radio, which goes before the traces it writes to.
std::unique_ptr<Host> make_script_host(const std::string& script_text) {
  return make_headless_host(script_text, [](ScriptStage& stage) {
    auto radio = std::make_shared<ScriptedRadio>(stage);
    use_radio(*radio);
    return radio;
  });
}
