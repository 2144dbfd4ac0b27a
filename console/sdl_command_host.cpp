#include "console/command_host.h"

#include "console/real_clock_host.h"
#include "radio/radio_devices.h"
#include "radio/sdl_receive.h"

namespace {

class CommandHost : public RealClockHost, public RadioDevices {
 public:
  RadioDevices* radio_devices() override { return this; }
  Text start_capture(const Text& device_name) override { return sdl_start_capture(device_name); }
  void stop_capture() override { sdl_stop_capture(); }
};

}  // namespace

void use_command_host() { set_host(std::make_unique<CommandHost>()); }
