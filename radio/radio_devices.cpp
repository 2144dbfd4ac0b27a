#include "radio/radio_devices.h"

#include "console/host.h"

namespace {

RadioDevices no_radio;

class KeyingRadio : public RadioDevices {
 public:
  explicit KeyingRadio(KeyingDevice& keying) : keying_(keying) {}
  KeyingDevice& keying_device(int /*port_number*/) override { return keying_; }

 private:
  KeyingDevice& keying_;
};

}  // namespace

RadioDevices& radio_devices() {
  RadioDevices* devices = host().radio_devices();
  return devices ? *devices : no_radio;
}

bool keyer_realtime_priority() { return radio_devices().keyer_realtime(); }

std::shared_ptr<RadioDevices> radio_keying(KeyingDevice& device) {
  return std::make_shared<KeyingRadio>(device);
}
