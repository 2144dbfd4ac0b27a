#include "console/command_host.h"

#include "console/real_clock_host.h"
#include "radio/radio.h"
#include "radio/sdl_receive.h"

namespace {

class CommandHost : public RealClockHost {
 public:
  Text start_capture(const Text& device_name) override { return sdl_start_capture(device_name); }
  void stop_capture() override { sdl_stop_capture(); }
};

}  // namespace

void use_command_host() { set_host(std::make_unique<CommandHost>()); }
