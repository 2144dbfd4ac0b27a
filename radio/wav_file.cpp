/*
 * Writes mono 16-bit WAV files and reads mono sound files back, through libsndfile. WavWriter
 * streams to a path as samples arrive; read_wav and WavReader go through SoundFileReader and
 * refuse more than one channel; write_wav_file builds the file in a MemoryFile and hands the
 * finished bytes to write_whole_file.
 */
#include "radio/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "radio/radio.h"

// Defined here so that the header need not include sndfile.h.
struct WavWriter::SndfileHandle {
  SNDFILE* file;
};

WavWriter::WavWriter(const std::string& path, int sample_rate_hz) {
  SF_INFO info{};
  info.samplerate = sample_rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return;
  // Without clipping, a float beyond full scale would wrap round when converted to 16 bits.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  file_ = new SndfileHandle{file};
}

WavWriter::~WavWriter() {
  if (!file_) return;
  sf_close(file_->file);
  delete file_;
}

void WavWriter::write(const float* samples, size_t count) {
  if (!file_ || count == 0) return;
  sf_write_float(file_->file, samples, static_cast<sf_count_t>(count));
}

bool read_wav(const std::string& path, std::vector<float>& samples, int& sample_rate_hz) {
  SoundFileReader file(path);
  if (!file.is_open() || file.channels() != 1) return false;
  samples.resize(file.frames());
  // Cut to the frames actually read, which may be fewer than the file announced.
  samples.resize(file.read_frames(samples.data(), samples.size()));
  sample_rate_hz = file.sample_rate_hz();
  return true;
}

WavReader::WavReader(const std::string& path) : file_(path) {}

size_t WavReader::read(int16_t* samples, size_t count) {
  if (!is_open()) return 0;
  std::vector<float> block(count);
  size_t got = file_.read_frames(block.data(), count);
  // 1.0 scales to 32768, one more than int16_t holds, so it becomes 32767; -1.0 fits as -32768.
  for (size_t i = 0; i < got; ++i)
    samples[i] = static_cast<int16_t>(std::clamp(std::lround(block[i] * 32768.0f), -32768L, 32767L));
  return got;
}

namespace {

// libsndfile writing into memory, so the file goes to disk through the
// console's files, the way every other file does.
struct MemoryFile {
  Text bytes;
  sf_count_t position = 0;
};

// The lambdas capture nothing, so they convert to C function pointers; their state arrives as the
// last argument, the MemoryFile given to sf_open_virtual.
SF_VIRTUAL_IO memory_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* file) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* file) {
    auto& f = *static_cast<MemoryFile*>(file);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.position
                                                                  : sf_count_t(f.bytes.size());
    return f.position = base + offset;
  };
  io.read = [](void* to, sf_count_t count, void* file) {
    auto& f = *static_cast<MemoryFile*>(file);
    sf_count_t available = std::max<sf_count_t>(0, sf_count_t(f.bytes.size()) - f.position);
    sf_count_t n = std::min(count, available);
    std::memcpy(to, f.bytes.data() + f.position, static_cast<size_t>(n));
    f.position += n;
    return n;
  };
  io.write = [](const void* from, sf_count_t count, void* file) {
    auto& f = *static_cast<MemoryFile*>(file);
    size_t end = static_cast<size_t>(f.position + count);
    // Grows only past the end: libsndfile seeks back to rewrite the header, and that must leave
    // the samples after it in place.
    if (f.bytes.size() < end) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.position, from, static_cast<size_t>(count));
    f.position += count;
    return count;
  };
  io.tell = [](void* file) { return static_cast<MemoryFile*>(file)->position; };
  return io;
}

}  // namespace

bool write_wav_file(const Text& name, const std::vector<int16_t>& samples, int rate_hz) {
  MemoryFile memory;
  SF_VIRTUAL_IO io = memory_io();
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (!file) return false;
  sf_count_t count = static_cast<sf_count_t>(samples.size());
  bool whole = sf_write_short(file, samples.data(), count) == count;
  // Closing writes the final header through io, so it must come before memory.bytes is saved, and
  // while memory is still alive.
  sf_close(file);
  return whole && write_whole_file(name, memory.bytes);
}
