/*
 * Sets a plain RealClockHost, the class WindowHost builds on, as host.
 */
#include "console/command_host.h"

#include "console/real_clock_host.h"

void use_command_host() { set_host(std::make_unique<RealClockHost>()); }
