// The waterfall: the spectrogram of a period, frame by frame.
#include <fftw3.h>

#include <cmath>
#include <numbers>

#include "receive/receive.h"
#include "receive/signal.h"

// Turns complex baseband into rows of bin power: each frame is weighted by the window, transformed
// in place, and its squared magnitudes stored from the lowest frequency to the highest. The
// half-sample shift in the window keeps it symmetric, with no weight of exactly zero at either
// end.
double hann(int i, int length) { return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / length); }

Spectrogram spectrogram(const Baseband& baseband, int frame_length, int frame_step) {
  Spectrogram out;
  out.bins = frame_length;
  long n = static_cast<long>(baseband.samples.size());
  // Whole frames only, so a shorter tail is dropped: 10 samples at length 4 and step 3 give (10 -
  // 4) / 3 + 1 = 3 frames.
  out.frames = n < frame_length ? 0 : static_cast<int>((n - frame_length) / frame_step + 1);
  out.frame_step_s = frame_step / baseband.rate;
  out.frame_s = frame_length / baseband.rate;
  out.bin_hz = baseband.rate / frame_length;
  out.lowest_hz = -(frame_length / 2) * out.bin_hz;
  out.centre_hz = baseband.centre_hz;
  out.power.resize(static_cast<size_t>(out.frames) * frame_length);
  if (out.frames == 0) return out;

  std::vector<float> window(frame_length);
  for (int i = 0; i < frame_length; ++i)
    window[i] = static_cast<float>(hann(i, frame_length));
  fftwf_complex* buffer = fftwf_alloc_complex(frame_length);
  fftwf_plan plan = fftwf_plan_dft_1d(frame_length, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
  for (int f = 0; f < out.frames; ++f) {
    const std::complex<float>* frame = baseband.samples.data() + static_cast<long>(f) * frame_step;
    for (int i = 0; i < frame_length; ++i) {
      buffer[i][0] = frame[i].real() * window[i];
      buffer[i][1] = frame[i].imag() * window[i];
    }
    fftwf_execute(plan);
    float* row = out.power.data() + static_cast<size_t>(f) * frame_length;
    for (int b = 0; b < frame_length; ++b) {
      // The transform puts zero frequency first and the negative ones in its upper half. With 8
      // bins, b = 0 reads k = 4, the lowest, and b = 4 reads k = 0, the centre.
      int k = (b + frame_length - frame_length / 2) % frame_length;  // lowest frequency first
      row[b] = buffer[k][0] * buffer[k][0] + buffer[k][1] * buffer[k][1];
    }
  }
  fftwf_destroy_plan(plan);
  fftwf_free(buffer);
  return out;
}
