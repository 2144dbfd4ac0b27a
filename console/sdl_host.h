// The window host: an SDL2 window with audio over the real machine's
// devices. The window lives on the main thread, the program on its own.
#pragma once

#include <memory>

#include "console/host.h"

// Opens the window and the audio; call on the main thread before the
// program thread starts, then hand the result to set_host. Where no real
// display is there, says so on standard error and ends the process.
std::unique_ptr<Host> make_window_host();
// Shows the console and feeds it keys and the pointer until end_window is
// called. Closing the window sends Esc; when the program has not ended two
// seconds later, the keying lines are dropped and the process exits.
void run_window();
// Called from the program thread once the program has ended.
void end_window();
