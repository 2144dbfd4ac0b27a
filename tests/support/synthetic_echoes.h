// Synthetic receiver audio for counting meteor echoes: white noise of unit
// variance, echoes of a known SNR and length, keyed or not, and the
// impairments that must not count (a steady or drifting carrier, impulses,
// static crashes).
#pragma once

#include <random>
#include <vector>

struct PlacedEcho {
  double start_s = 0;
  double above_threshold_s = 0;  // how long it stands at 10 dB or more
  double peak_snr_db = 0;
  double offset_hz = 0;          // from the expected tone
  bool keyed = false;
};

struct SyntheticAudio {
  double rate = 8000;
  std::vector<float> samples;
};

// The amplitude of a sine whose SNR in 2500 Hz over unit-variance noise is snr_db.
double sine_amplitude(double snr_db, double rate);

SyntheticAudio noise_audio(double seconds, double rate, std::mt19937& random);
// A flat top of above_threshold_s at the peak SNR, then a fast decay; a keyed
// echo carries Morse at 2000 LPM.
void add_echo(SyntheticAudio& audio, const PlacedEcho& echo, double tone_hz);
// A carrier there all the time.
void add_carrier(SyntheticAudio& audio, double hz, double snr_db);
// A carrier starting at `hz` and drifting steadily, as a receiver warming up.
void add_drifting_carrier(SyntheticAudio& audio, double hz, double hz_per_s, double snr_db);
// Impulses of one sample and its neighbours (a receiver's filter rings
// briefly), at random times, at the given mean rate per second.
void add_impulses(SyntheticAudio& audio, double per_second, double amplitude, std::mt19937& random);

// `count` echoes at random times in [0, seconds), none nearer than 1 s to
// the next, with random SNR (14-30 dB), length (40 ms to 1 s, mostly short),
// offset (+-250 Hz) and keying.
// Static crashes: broadband clicks decaying in 0.3-3 ms, peaking `level_db`
// over the noise's rms, at random times, at the given mean rate per second.
void add_static_crashes(SyntheticAudio& audio, double per_second, double level_db, std::mt19937& random);

std::vector<PlacedEcho> random_echoes(int count, double seconds, std::mt19937& random);
