// The radio of the headless runner on its simulated clock: the keying lines
// and the PTT recorded as trace lines, the tone rendered as the clock passes
// it, the receiver's audio read from a file, the replays written to one.
// The script arms the devices' faults.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "radio/radio_devices.h"

class RecordedKeying;
class RecordedPtt;
class WavReader;
class WavWriter;

// Seconds as the runner's traces write them: "12.345678".
std::string seconds_text(double seconds);

class ScriptedRadio : public RadioDevices {
 public:
  using Record = std::function<void(int64_t at_us, const std::string& event)>;
  // The clock's time and the UT it started at, both the runner's; the keying
  // and sound traces' lines go to their records.
  ScriptedRadio(const int64_t& now_us, const double& start_epoch_s, Record keying,
                Record sound);
  ~ScriptedRadio() override;

  KeyingDevice& keying_device(int port_number) override;
  void configure_tone(const ToneSettings& settings) override;
  ToneTransmitter* tone_transmitter() override { return tone_.get(); }
  Text start_capture(const Text& device_name) override;
  void stop_capture() override { capturing_ = false; }
  // Replays go into the replay trace, one after the other.
  bool play_samples(const std::vector<int16_t>& samples, int rate_hz) override;

  // The clock is about to move to the time: what the keying, the tone and
  // the PTT do by then.
  void play_until(int64_t time_us);
  // The clock has moved: the receiver's audio it has reached.
  void feed_audio();

  // What the script does to the devices.
  void fail_keying() { fail_keying_ = true; }  // the next keying line change fails
  void refuse_ptt() { refuse_ptt_ = true; }
  void lose_audio_device();
  void unplug_input();
  void play_input(std::shared_ptr<WavReader> audio);  // from now on
  // False when the file cannot be written.
  bool trace_tone(const std::string& path);
  bool trace_replay(const std::string& path);

 private:
  void render_tone_until(int64_t time_us);

  const int64_t& now_us_;
  const double& start_epoch_s_;
  Record keying_record_;
  Record sound_record_;
  bool fail_keying_ = false;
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
};
