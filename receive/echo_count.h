// Meteor counting: every echo of a tone in the audio, keyed (a ping) or not
// (a beacon's carrier reflected), for hourly counts. Samples in, a list of
// echoes out: no screen, device or file here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// An echo: within echo_search_hz of the expected tone, standing at least
// echo_threshold_db over the noise (SNR in 2500 Hz, the scale of the pings'
// peak SNR) for at least shortest_echo_s; echoes nearer each other than
// echo_merge_gap_s count once.
constexpr double echo_search_hz = 300;
constexpr double echo_threshold_db = 10;
constexpr double shortest_echo_s = 0.027;
constexpr double echo_merge_gap_s = 0.5;

// Whether audio at the rate holds the band searched around the tone.
inline bool rate_carries_echoes(double audio_rate, double expected_tone_hz) {
  return audio_rate / 2 > expected_tone_hz + echo_search_hz;
}

struct Echo {
  double start_s = 0;  // from the first sample the counter was given
  double duration_s = 0;
  double peak_snr_db = 0;
  double tone_hz = 0;
};

// Counts as the audio comes, block by block; an echo is given out once it
// is over (or at finish). The noise floor is learnt over stretches of
// floor_block_s, so a carrier that stays is part of it.
class EchoCounter {
 public:
  EchoCounter(double audio_rate, double expected_tone_hz);
  ~EchoCounter();
  EchoCounter(const EchoCounter&) = delete;
  EchoCounter& operator=(const EchoCounter&) = delete;
  // The samples follow the ones given before; echoes that ended are added to `echoes`.
  void add(std::span<const float> audio, std::vector<Echo>& echoes);
  void add(std::span<const int16_t> audio, std::vector<Echo>& echoes);
  // The rest of the audio counted, and the echo still open given out.
  void finish(std::vector<Echo>& echoes);
  static constexpr double floor_block_s = 30;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::vector<Echo> count_echoes(std::span<const float> audio, double audio_rate,
                               double expected_tone_hz);
std::vector<Echo> count_echoes(std::span<const int16_t> audio, double audio_rate,
                               double expected_tone_hz);
