// The host of a command-line program that uses the console's files and
// graphics without a window: the real clock.
#pragma once

void use_command_host();
