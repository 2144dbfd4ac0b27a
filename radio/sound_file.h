// A sound file of any format libsndfile reads, a block of frames at a
// time, so that a long recording is never held whole: the runner's
// receiver audio, the tools' recordings and the WAV files read back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class SoundFileReader {
 public:
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  bool is_open() const { return file_ != nullptr; }
  // libsndfile's reason when the file could not be opened.
  const std::string& open_error() const { return open_error_; }
  int sample_rate_hz() const { return sample_rate_hz_; }
  int channels() const { return channels_; }
  size_t frames() const { return frames_; }
  // The next frames, at most `count`, interleaved by channel, in [-1, 1];
  // fewer only at the end of the file.
  size_t read_frames(float* samples, size_t count);
  // From the file's start again.
  void rewind();

 private:
  struct Handle;
  std::unique_ptr<Handle> file_;
  std::string open_error_;
  int sample_rate_hz_ = 0;
  int channels_ = 0;
  size_t frames_ = 0;
};
