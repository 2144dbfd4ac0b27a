// The headless runner's host with its radio: the console's headless host on
// its simulated clock, and attached to it the runner's radio, which records
// the keying lines and the PTT as trace lines, renders the tone as the clock
// passes it, reads the receiver's audio from a file and writes the replays
// to one. The radio reads the script's lines that drive it.
#pragma once

#include <memory>
#include <string>

#include "console/host.h"

// Reads the script; a bad line is reported as an exception with its number.
std::unique_ptr<Host> make_script_host(const std::string& script_text);
