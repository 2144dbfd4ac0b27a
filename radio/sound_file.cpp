/*
 * Reads a sound file through libsndfile as interleaved floats, with the handle owned by the reader
 * and closed with it.
 */
#include "radio/sound_file.h"

#include <sndfile.h>

#include <cstdio>

struct SoundFileReader::Handle {
  ~Handle() { sf_close(file); }
  SNDFILE* file;
};

SoundFileReader::SoundFileReader(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    // No handle exists after a failed open, so the null argument asks for the library's last open
    // error.
    open_error_ = sf_strerror(nullptr);
    return;
  }
  file_ = std::make_unique<Handle>(file);
  sample_rate_hz_ = info.samplerate;
  channels_ = info.channels;
  frames_ = static_cast<size_t>(info.frames);
}

SoundFileReader::~SoundFileReader() = default;

size_t SoundFileReader::read_frames(float* samples, size_t count) {
  if (!file_) return 0;
  return static_cast<size_t>(sf_readf_float(file_->file, samples, static_cast<sf_count_t>(count)));
}

void SoundFileReader::rewind() {
  if (file_) sf_seek(file_->file, 0, SEEK_SET);
}
