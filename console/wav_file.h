// Mono 16-bit WAV files through libsndfile: the runner's trace of the
// transmit audio, and what tests and the benchmark read back.
#pragma once

#include <string>
#include <vector>

class WavWriter {
 public:
  WavWriter(const std::string& path, int sample_rate_hz);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  bool is_open() const { return file_ != nullptr; }
  // Samples in [-1, 1]; the header is brought up to date by every call.
  void write(const float* samples, size_t count);

 private:
  struct SndfileHandle;
  SndfileHandle* file_ = nullptr;
};

// The samples of a mono WAV file in [-1, 1]; false when it cannot be read.
bool read_wav(const std::string& path, std::vector<float>& samples, int& sample_rate_hz);
