// The real machine's devices behind the window host: the keying lines of
// the serial ports, the printer and the host's command interpreter.
#pragma once

#include "console/console.h"

// DTR and RTS of serial port 1 or 2 together. The device is opened on first
// use; one that cannot be opened is reported once on stderr and keying then
// does nothing on it.
void serial_keying_line(int port_number, bool down);
// Drops DTR and RTS on every open port; async-signal-safe.
void serial_release_all();

// 0, or the program's error number when the spooler or the file fails.
int print_bytes(const Text& bytes);
// Runs the line through /bin/sh and waits; returns its exit status.
int run_host_command(const Text& command_line);
