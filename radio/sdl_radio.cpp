#include "radio/sdl_radio.h"

#include "radio/radio_devices.h"
#include "radio/sdl_receive.h"

namespace {

class CaptureRadio : public RadioDevices {
 public:
  Text start_capture(const Text& device_name) override { return sdl_start_capture(device_name); }
  void stop_capture() override { sdl_stop_capture(); }
};

}  // namespace

std::shared_ptr<RadioDevices> make_capture_radio() { return std::make_shared<CaptureRadio>(); }
