// Mono 16-bit WAV files through libsndfile: the runner's trace of the
// transmit audio and its receiver audio, and what tests and the benchmark
// read back. The received periods the program keeps are written here too
// (write_wav_file, radio.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "radio/sound_file.h"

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
// A mono WAV file read a block at a time as 16-bit samples (full scale
// 32768), so that a long file is never held whole.
class WavReader {
 public:
  explicit WavReader(const std::string& path);
  bool is_open() const { return file_.is_open() && file_.channels() == 1; }
  int sample_rate_hz() const { return is_open() ? file_.sample_rate_hz() : 0; }
  size_t frames() const { return is_open() ? file_.frames() : 0; }
  // The next samples, at most `count`; fewer only at the end of the file.
  size_t read(int16_t* samples, size_t count);

 private:
  SoundFileReader file_;
};
