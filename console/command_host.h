// The host of a command-line program that uses the console's files,
// graphics and receiver audio without a window: the real clock, the
// receiver's audio from an SDL capture device, nothing keyed.
#pragma once

void use_command_host();
