// The capture memory: a ring of the last capture_memory_s of receiver audio
// and the host-clock time of its newest sample: a set_time moves no sample
// already heard. The host's audio thread writes it, the program and its
// background work read it.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "console/state.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"

namespace {

constexpr size_t ring_capacity = static_cast<size_t>(capture_memory_s * capture_rate_hz);

struct CaptureRing {
  std::mutex mutex;
  std::vector<int16_t> samples;  // grows to ring_capacity, then wraps
  uint64_t written = 0;          // samples since the start
  double newest_host_ut_s = 0;   // host clock of sample `written - 1`
  Text problem;
  bool running = false;

  void clear() {
    samples.clear();
    written = 0;
    newest_host_ut_s = 0;
  }
};

CaptureRing ring;
// Nothing captured, not running.
const bool ring_registered = [] {
  register_start_state([] {
    std::lock_guard lock(ring.mutex);
    ring.clear();
    ring.problem.clear();
    ring.running = false;
  });
  return true;
}();

}  // namespace

void capture_write(const int16_t* samples, size_t count, double last_sample_host_ut_s) {
  std::lock_guard lock(ring.mutex);
  if (!ring.running) return;
  for (size_t i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(ring.written++ % ring_capacity);
    if (at == ring.samples.size()) ring.samples.push_back(samples[i]);
    else ring.samples[at] = samples[i];
  }
  ring.newest_host_ut_s = last_sample_host_ut_s;
}

void capture_lost(const Text& problem) {
  std::lock_guard lock(ring.mutex);
  ring.problem = problem;
  ring.running = false;
}

Text start_capture(const Text& device_name) {
  {
    std::lock_guard lock(ring.mutex);
    ring.clear();
    ring.samples.reserve(ring_capacity);  // grown step by step it would briefly hold two copies
    ring.problem.clear();
    ring.running = true;
  }
  Text problem = radio_devices().start_capture(device_name);
  if (!problem.empty()) capture_lost(problem);
  return problem;
}

void stop_capture() {
  radio_devices().stop_capture();
  std::lock_guard lock(ring.mutex);
  ring.running = false;
}

Text capture_problem() {
  std::lock_guard lock(ring.mutex);
  return ring.problem;
}

CapturedAudio captured_audio(double from_ut_s, double to_ut_s, double clock_offset_s) {
  std::lock_guard lock(ring.mutex);
  CapturedAudio audio;
  audio.clock_offset_s = clock_offset_s;
  if (ring.written == 0 || to_ut_s <= from_ut_s) return audio;
  uint64_t oldest = ring.written - ring.samples.size();
  // Sample n was taken at newest_host_ut_s - (written - 1 - n) / rate.
  auto index_at = [clock_offset_s](double ut_s) {
    double from_newest = (ring.newest_host_ut_s + clock_offset_s - ut_s) * capture_rate_hz;
    return static_cast<double>(ring.written - 1) - std::floor(from_newest);
  };
  double first = std::max(index_at(from_ut_s), static_cast<double>(oldest));
  double end = std::min(index_at(to_ut_s), static_cast<double>(ring.written));
  if (end <= first) return audio;
  auto begin = static_cast<uint64_t>(first), stop = static_cast<uint64_t>(end);
  audio.samples.reserve(stop - begin);
  for (uint64_t n = begin; n < stop; ++n) audio.samples.push_back(ring.samples[n % ring_capacity]);
  audio.first_sample_ut_s = ring.newest_host_ut_s + clock_offset_s -
                            static_cast<double>(ring.written - 1 - begin) / capture_rate_hz;
  return audio;
}

bool play_samples(const std::vector<int16_t>& samples, int rate_hz) {
  return radio_devices().play_samples(samples, rate_hz);
}
