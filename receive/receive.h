// The receive side's computation: the tone's complex baseband, the
// spectrogram, meteor-ping detection and the high-speed Morse decoder.
// Samples in, lists and text out: no screen, device or file here.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "receive/morse_code.h"

// ---------------------------------------------------------------- baseband
// The audio mixed down so that `centre_hz` sits at 0 Hz, low-passed to
// +-baseband_half_width_hz and decimated to about 8 kHz.
constexpr double baseband_half_width_hz = 1600;
struct Baseband {
  std::vector<std::complex<float>> samples;
  double rate = 0;       // complex samples per second
  double centre_hz = 0;  // the audio frequency at 0 Hz
};
// The baseband made a block of audio at a time, keeping only the filter's
// reach of it, so that a long recording at a high rate is never held whole.
class BasebandMaker {
 public:
  BasebandMaker(double audio_rate, double centre_hz,
                double half_width_hz = baseband_half_width_hz);
  void add(std::span<const float> audio);  // in [-1, 1], or any scale
  void add(std::span<const int16_t> audio);  // full scale 32768
  // The samples made so far, handed out and forgotten.
  std::vector<std::complex<float>> take_samples();
  // The rest, with the audio taken to end here.
  Baseband finish();

 private:
  void make_outputs(bool at_end);
  int decimation_;
  double step_;
  std::vector<std::complex<float>> taps_;
  std::vector<float> history_;  // input from history_first_ on
  long history_first_ = 0;
  long total_ = 0;  // inputs added
  long next_output_ = 0;
  Baseband out_;
};
Baseband to_baseband(std::span<const float> audio, double audio_rate, double centre_hz);
// From 16-bit samples (full scale 32768) without a float copy of them.
Baseband to_baseband(std::span<const int16_t> audio, double audio_rate, double centre_hz);
// The same baseband moved by `offset_hz`: what stood at offset_hz is at 0 Hz.
void shift_baseband(Baseband& baseband, double offset_hz);

// ---------------------------------------------------------------- spectrogram
// Power per frame (Hann-windowed FFT) and bin; bin 0 is the lowest frequency.
struct Spectrogram {
  int bins = 0;
  int frames = 0;
  double frame_step_s = 0;  // time from one frame's start to the next's
  double frame_s = 0;       // length of one frame
  double lowest_hz = 0;     // offset from the baseband's centre of bin 0
  double bin_hz = 0;
  double centre_hz = 0;     // the audio frequency at the baseband's centre
  std::vector<float> power;  // frames x bins
  float at(int frame, int bin) const { return power[static_cast<size_t>(frame) * bins + bin]; }
};
Spectrogram spectrogram(const Baseband& baseband, int frame_length, int frame_step);

// ---------------------------------------------------------------- pings
// The partner's tone is looked for this far either side of the expected one.
constexpr double ping_search_hz = 300;
struct Ping {
  double start_s = 0;  // first key-down, seconds from the first sample
  double duration_s = 0;
  double peak_snr_db = 0;  // peak key-down tone power over the noise in 2500 Hz
  double tone_hz = 0;
};
// The pings of a period: in-band power standing out of each frequency's
// median floor, tone-like (a click lifts the whole band, a ping a few bins),
// once steady lines and impulses are out of the baseband.
std::vector<Ping> find_pings(std::span<const float> audio, double audio_rate, double expected_tone_hz);
std::vector<Ping> find_pings(Baseband baseband);

// ---------------------------------------------------------------- decoding
struct DecodedLetter {
  char character = '*';     // '*': an unreadable letter
  float confidence = 0;     // 0..1, how sure the decoder is of this letter
  bool word_space_before = false;
};
struct DecodedText {
  std::vector<DecodedLetter> letters;
  double lpm = 0;  // the speed the letters were read at
  double first_key_down_s = -1;  // of the reading, from the first sample; -1: nothing read
  bool fits_clearly = false;  // over many slots, hardly one against the reading
  bool own_speed = false;  // read at a speed off the asked one that fits clearly where the asked one clearly does not
  std::string text() const;  // the letters with their word spaces
};
// The Morse letters keyed in `audio` (one ping and a little around it) at a
// tone of `tone_hz`, at `lpm` letters per minute +-15 % (from half to twice
// it where no reading there fits the ping's elements), or anywhere from 100
// to 9999 when `lpm` is 0. It takes the ping as given: noise alone reads as
// letters of low confidence, so find the pings first (receive_period does).
DecodedText decode_morse(std::span<const float> audio, double audio_rate, double tone_hz, double lpm);

// ---------------------------------------------------------------- a period
struct ReceivedPing {
  Ping ping;
  DecodedText decoded;
  // Its tone or its speed stands apart from the partner's, or it lies on a
  // station keying all along: another station's, not the partner's.
  bool other_station = false;
};
// Detection, then decoding of every ping found, each attributed to the
// partner or to another station. Where the partner's strong pings read at
// another speed than the agreed one (+-15 %), all of its pings are read at
// the speed its strongest one tells.
std::vector<ReceivedPing> receive_period(std::span<const float> audio, double audio_rate,
                                         double expected_tone_hz, double lpm);
// The same from the period's baseband around the expected tone.
std::vector<ReceivedPing> receive_period(Baseband baseband, double lpm);
