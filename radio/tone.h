// The tone path between the sender and an audio device: the sender's
// elements become marks in samples, placed once per transmission against
// the clock and from there on counted in samples, so the device's own clock
// times every element; the PTT goes up before the first sample leaves and
// drops after the last has played. Both hosts build one around their
// devices; nothing here knows SDL or a clock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "radio/key_elements.h"
#include "radio/radio.h"
#include "radio/tone_renderer.h"

// Switches the transmitter to transmit: a serial line, a rig, a recorder.
class PttControl {
 public:
  virtual ~PttControl() = default;
  // Raises PTT now; false, with the reason, when the device or the rig refuses.
  virtual bool raise(Text& why) = 0;
  // Drops PTT at the monotonic time, without waiting for it.
  virtual void drop_at(int64_t deadline_us) = 0;
  // Drops PTT now. Async-signal-safe.
  virtual void drop_now() noexcept = 0;
};

// PTT NONE: the transmitter's VOX switches it.
std::unique_ptr<PttControl> make_no_ptt();

constexpr int tone_sample_rate_hz = 48000;
constexpr float tone_amplitude = 0.5f;  // of full scale
// After the last sample has left, PTT waits this much more.
constexpr int64_t ptt_tail_us = 10'000;

// How a device's samples meet the clock.
struct ToneDeviceTiming {
  // An edge's samples are placed this far after its time, as the device
  // takes samples ahead of playing them.
  int64_t ahead_samples = 0;
  // The first sample of a block leaves the device this many samples after
  // the device asked for the block; with the placement, the output latency.
  int64_t played_after_samples = 0;
};

// One more sink of the sender's elements, beside the line.
class ToneTransmitter : public KeySink {
 public:
  ToneTransmitter(const ToneSettings& settings, ToneDeviceTiming timing,
                  std::unique_ptr<PttControl> ptt);
  ~ToneTransmitter() override;
  ToneTransmitter(const ToneTransmitter&) = delete;
  ToneTransmitter& operator=(const ToneTransmitter&) = delete;

  // The sender's side: PTT up at a transmission's start, its marks placed
  // from there in samples, withdrawn ones taken out.
  void transmission_start(int64_t start_us) override;
  void add(const std::vector<KeyElement>& elements) override;
  void retract(double from_us) override;
  // Key up: the tone falls where the line went up (its samples follow by
  // the latency); PTT drops once the device has played the last of them.
  // Async-signal-safe: the device's side carries it out.
  void stop() noexcept override;
  // The exit paths: silence and PTT down now. Async-signal-safe.
  void stop_now() noexcept;

  void set_edge_us(double edge_us);
  // The device is gone or failed: tone and PTT off until the settings are
  // read again, and the operator is told.
  void fail(const Text& why);
  ToneReport report();

  // The device's side: the next count samples, which the device asked for
  // at the monotonic time.
  void render(float* out, size_t count, int64_t first_sample_us);
  // The device ran dry and played silence for this many samples: the tone
  // moves on past them, and while keyed that is an underrun.
  void played_silence(int64_t samples);
  double latency_ms() const;

 private:
  // With the mutex held:
  int64_t sample_for(int64_t at_us) const;
  int64_t ptt_wait_samples() const;
  int64_t transmission_sample(double at_us) const;
  void open_transmission(int64_t start_us);
  void apply_stop();
  void drop_when_played(int64_t first_sample_us);

  ToneSettings settings_;
  ToneDeviceTiming timing_;
  std::unique_ptr<PttControl> ptt_;
  std::mutex mutex_;  // the renderer and the transmission, between program and device
  ToneRenderer renderer_;
  int64_t anchor_sample_ = 0;  // the renderer's position at anchor_us_
  int64_t anchor_us_ = 0;
  bool anchored_ = false;
  bool open_ = false;  // a transmission: from its first edge to key up
  int64_t start_us_ = 0, start_sample_ = 0;
  int64_t drop_after_sample_ = -1;  // after key up: PTT drops once this is rendered
  Text fault_;
  static constexpr int64_t no_stop = -1;
  std::atomic<int64_t> stop_at_us_{no_stop};  // key up, for the device's side to carry out
  std::atomic<bool> silenced_{false};
  std::atomic<int> underruns_{0};
};
