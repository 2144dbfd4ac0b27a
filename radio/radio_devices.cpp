#include "radio/radio_devices.h"

#include "console/host.h"

namespace {

RadioDevices no_radio;

}  // namespace

RadioDevices& radio_devices() {
  RadioDevices* devices = host().radio_devices();
  return devices ? *devices : no_radio;
}
