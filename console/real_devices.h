// The real machine's devices behind the window host: the printer and the
// host's command interpreter.
#pragma once

#include "console/console.h"

// 0, or the program's error number when the spooler or the file fails.
int print_bytes(const Text& bytes);
// Runs the line through /bin/sh and waits; returns its exit status.
int run_host_command(const Text& command_line);

// Makes the console's host the real clock and delays without a window or
// sound (for benchmarks).
void use_real_clock_host();
