// The real PTT devices: one modem line of the keying port's serial device
// (RTS or DTR), or a rig through Hamlib (model 2 is a rigctld on the
// network, as logging and digital-mode programs share one rig).
#pragma once

#include <memory>

#include "radio/tone.h"

// serial_path: the keying port's device, for RTS and DTR.
std::unique_ptr<PttControl> make_ptt(const PttChoice& choice, const Text& serial_path);
