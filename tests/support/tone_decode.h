// Reads a transmit tone back into marks, sample by sample, without knowing
// how it was made: the amplitude of a sine from three samples, its edges
// where that crosses half the peak, the zero samples around each mark and
// the frequency from the zero crossings. Then the marks back into text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedMark {
  int64_t start = 0;          // first sample at half amplitude or above
  int64_t end = 0;            // first sample below it again
  int64_t first_nonzero = 0;  // the samples that bound the mark's sound
  int64_t last_nonzero = 0;
  float first_level = 0;  // |sample| at those two, as a fraction of the peak
  float last_level = 0;
  int64_t length() const { return end - start; }
};

struct DecodedTone {
  std::vector<DecodedMark> marks;
  float peak = 0;             // amplitude of the sine at full level
  double freq_hz = 0;         // from the zero crossings inside marks
  float largest_step = 0;     // largest sample-to-sample change, as a fraction of the peak
};

DecodedTone decode_tone(const std::vector<float>& samples, int sample_rate_hz,
                        double nominal_freq_hz);

// Morse text of the marks: lengths and gaps classified against the dot
// (samples); letters after a gap of 2 dots, a blank after 4.5.
// A code the Morse table does not hold reads as "?".
std::string morse_text(const std::vector<DecodedMark>& marks, double dot_samples);
