// The window host's receive side: the receiver's audio from an SDL capture
// device and replays on an output device of their own.
#pragma once

#include <SDL.h>

#include <vector>

#include "radio/radio.h"

Text sdl_start_capture(const Text& device_name);
void sdl_stop_capture();
// An audio device went away (the window's event loop tells).
void sdl_audio_device_removed(SDL_AudioDeviceID device);
bool sdl_play_samples(const std::vector<int16_t>& samples, int rate_hz);
