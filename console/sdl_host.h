// The window host: an SDL2 window with audio over the real machine's
// devices. The window lives on the main thread, the program on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "console/host.h"

// What the window asks of the radio it is given.
struct WindowRadioLinks {
  void (*key_up)() = [] {};  // at once, while the program runs on
  void (*emergency_key_up)() = [] {};  // async-signal-safe, before the process ends
  std::function<void(uint32_t device, bool capture)> audio_device_removed = [](uint32_t, bool) {};
};

// Opens the window and the audio; call on the main thread before the
// program thread starts, then hand the result to set_host. Where no real
// display is there, says so on standard error and ends the process.
std::unique_ptr<Host> make_window_host(WindowRadioLinks links);

// The program's own sounds, for the window's radio: a tone on the default
// audio device takes their device over and mixes in their level.
void release_sound_device();
void reclaim_sound_device();  // their own device again, where it went
float next_sound_level(int rate_hz);
// Shows the console and feeds it keys and the pointer until end_window is
// called. Closing the window sends Esc; when the program has not ended two
// seconds later, the keying lines are dropped and the process exits.
void run_window();
// Called from the program thread once the program has ended.
void end_window();
