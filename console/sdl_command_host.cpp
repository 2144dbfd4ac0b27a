#include "console/command_host.h"

#include "console/real_clock_host.h"

void use_command_host(std::shared_ptr<RadioDevices> radio) {
  auto command_host = std::make_unique<RealClockHost>();
  command_host->attach_radio(std::move(radio));
  set_host(std::move(command_host));
}
