#include "radio/sdl_receive.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "radio/radio.h"
#include "radio/radio_devices.h"

namespace {

constexpr int capture_buffer_samples = 256;  // some 21 ms at the capture rate

// The real hosts' UT clock, read here without the host: SDL's capture
// thread may run on while the program ends and its host goes.
double system_ut_s() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::atomic<SDL_AudioDeviceID> capture_device{0};
SDL_AudioDeviceID replay_device = 0;
int replay_rate_hz = 0;

// The chunk's last sample was taken about now: the device's latency is
// the uncertainty of the stamp.
void captured(void*, Uint8* stream, int length_bytes) {
  capture_write(reinterpret_cast<const int16_t*>(stream),
                static_cast<size_t>(length_bytes) / sizeof(int16_t), system_ut_s());
}

SDL_AudioSpec mono_spec(int rate_hz) {
  SDL_AudioSpec wanted{};
  wanted.freq = rate_hz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = capture_buffer_samples;
  return wanted;
}


}  // namespace

Text sdl_start_capture(const Text& device_name) {
  sdl_stop_capture();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return "no audio input";
  SDL_AudioSpec want = mono_spec(capture_rate_hz);
  want.callback = captured;
  const char* name = device_name.empty() ? nullptr : device_name.c_str();  // the default
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 1, &want, nullptr, 0);
  if (device == 0) return "no audio input";
  capture_device = device;
  SDL_PauseAudioDevice(device, 0);
  return "";
}

void sdl_stop_capture() {
  if (SDL_AudioDeviceID device = capture_device.exchange(0)) SDL_CloseAudioDevice(device);
}

void sdl_audio_device_removed(SDL_AudioDeviceID device) {
  if (device != capture_device) return;
  capture_lost("audio input lost");
}

bool sdl_play_samples(const std::vector<int16_t>& samples, int rate_hz) {
  if (replay_device != 0 && replay_rate_hz != rate_hz) {
    SDL_CloseAudioDevice(replay_device);
    replay_device = 0;
  }
  if (replay_device == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want = mono_spec(rate_hz);
    replay_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    replay_rate_hz = rate_hz;
    if (replay_device == 0) return false;
  }
  SDL_ClearQueuedAudio(replay_device);  // a new replay replaces the one playing
  SDL_QueueAudio(replay_device, samples.data(),
                 static_cast<Uint32>(samples.size() * sizeof(int16_t)));
  SDL_PauseAudioDevice(replay_device, 0);
  return true;
}
