// The transmit tone, sample by sample: a sine whose marks rise and fall
// with raised-cosine edges centred on their ideal edges, so each edge sits
// at half amplitude on its own sample and a mark starts and ends at zero.
// Pure: it knows no device and no clock, only sample numbers, so it can run
// inside an audio callback and be tested sample by sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// A keyed element in stream samples: the samples of its two half-amplitude
// edges.
struct ToneMark {
  int64_t start_sample = 0;
  int64_t end_sample = 0;
};

// The edge length for a message dot: short enough that a dot keeps its
// top, long enough that the tone stays inside an SSB channel.
constexpr double longest_tone_edge_us = 5000;
constexpr double tone_edge_dot_fraction = 0.2;
double tone_edge_us(double message_dot_us);

class ToneRenderer {
 public:
  ToneRenderer(int sample_rate_hz, double freq_hz, double amplitude);

  // Applies to marks added from now on.
  void set_edge_samples(double edge_samples);
  // Marks come in order and apart. One whose rise would begin before the
  // next sample to render, or before the hold ends, starts late, with a
  // whole rise from there: no sample is dropped or repeated, and the late
  // mark is counted.
  void add(ToneMark mark);
  // Withdraws the queued marks whose rise has not begun and that start at
  // or after the sample.
  void retract_from(int64_t sample);
  // Silence from the sample on: marks that start there or later and have
  // not begun are withdrawn, and one sounding across it falls there, or at
  // once with a whole fall when that is too late.
  void stop_at(int64_t sample);
  void stop() { stop_at(position_); }
  // No mark added from now on may begin before this sample.
  void hold_until(int64_t sample) { held_until_ = sample; }

  // The next count samples of the stream.
  void render(float* out, size_t count);
  // The device played nothing for this many samples: the stream moves on
  // past them, so every later edge keeps its sample, and a mark sounding
  // where it resumes rises again over an edge instead of starting at full
  // amplitude.
  void skip(int64_t samples);

  int64_t position() const { return position_; }
  // The sample after the last one a queued or sounding mark touches.
  int64_t sounding_until() const;
  bool silent() const { return marks_.empty(); }
  int late_marks() const { return late_marks_; }

 private:
  struct ShapedMark {
    ToneMark mark;
    double half_edge;  // samples from an edge to either end of its ramp
    double rise_begin() const { return static_cast<double>(mark.start_sample) - half_edge; }
    double fall_end() const { return static_cast<double>(mark.end_sample) + half_edge; }
  };
  float envelope(const ShapedMark& shaped, int64_t sample) const;
  float carrier(int64_t sample) const;

  int sample_rate_hz_;
  double freq_hz_;
  double amplitude_;
  double edge_samples_ = 1;
  int64_t position_ = 0;
  int64_t held_until_ = 0;
  int64_t resumed_at_ = INT64_MIN / 2;  // the last skip's end: a rise from there
  std::deque<ShapedMark> marks_;
  int late_marks_ = 0;
};
