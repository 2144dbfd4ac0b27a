// The radios of the programs on the real machine, through SDL's audio.
#pragma once

#include <memory>

class RadioDevices;

// The receiver's audio from an SDL capture device; nothing keyed.
std::shared_ptr<RadioDevices> make_capture_radio();
