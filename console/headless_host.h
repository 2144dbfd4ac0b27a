// The headless host: a simulated UT clock, recording stand-ins for the
// devices, and the script that drives the program (vexlo_script).
#pragma once

#include <memory>
#include <string>

#include "console/host.h"

// Reads the script; a bad line is reported as an exception with its number.
std::unique_ptr<Host> make_script_host(const std::string& script_text);
// After the program has ended by itself: the script's remaining screen and
// png dumps are written (they show the final screen); input is dropped.
void finish_script(Host& script_host);
