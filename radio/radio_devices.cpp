/*
 * Keeps one atomic pointer to the radio in use; radio_devices() falls back to a default radio
 * while it is null.
 */
#include "radio/radio_devices.h"

#include <atomic>

namespace {

RadioDevices no_radio;
std::atomic<RadioDevices*> radio_in_use{nullptr};

class KeyingRadio : public RadioDevices {
 public:
  explicit KeyingRadio(KeyingDevice& keying) : keying_(keying) {}
  KeyingDevice& keying_device(int /*port_number*/) override { return keying_; }

 private:
  KeyingDevice& keying_;
};

}  // namespace

RadioDevices::~RadioDevices() {
  RadioDevices* self = this;
  // Clears the pointer only if it still names this radio, so destroying a replaced one leaves its
  // successor in use.
  radio_in_use.compare_exchange_strong(self, nullptr);
}

void use_radio(RadioDevices& radio) { radio_in_use = &radio; }

RadioDevices& radio_devices() {
  // Loaded once, so the null test and the return see the same pointer.
  RadioDevices* devices = radio_in_use;
  return devices ? *devices : no_radio;
}

bool keyer_realtime_priority() { return radio_devices().keyer_realtime(); }

std::unique_ptr<RadioDevices> radio_keying(KeyingDevice& device) {
  return std::make_unique<KeyingRadio>(device);
}
