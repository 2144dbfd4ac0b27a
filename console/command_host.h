// The host of a command-line program that uses the console's files,
// graphics and receiver audio without a window: the real clock and the
// given radio.
#pragma once

#include <memory>

class RadioDevices;

void use_command_host(std::shared_ptr<RadioDevices> radio);
