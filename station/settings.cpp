// The station settings file "setup.par": fifteen items, then optional host
// items that an older file simply does not have.
#include "station/station.h"

StationSettings settings;

namespace {

const bool settings_registered = resets_to_start(settings);

constexpr int settings_channel = 1;
constexpr int period_item = 7;
constexpr int expected_tone_item = 25, rx_files_item = 26;
constexpr int lowest_expected_tone_hz = 300, highest_expected_tone_hz = 3000;
constexpr int16_t first_port_register = 1020, second_port_register = 764;

int16_t read_int16_item() { return to_int16(read_number_item(settings_channel)); }
float read_real_item() { return store32(read_number_item(settings_channel)); }

// The period is a length of the clock grid; no other length has one.
bool is_period_length(float minutes) {
  return minutes == 1 || minutes == 2 || minutes == 2.5f || minutes == 5;
}

float read_period_item() {
  Text text = read_number_item_text(settings_channel);
  float minutes = store32(number_value(text));
  if (!is_period_length(minutes)) refuse_settings_item(period_item, text, "1, 2, 2.5 or 5");
  return minutes;
}

Text read_optional_text() {
  return end_of_file(settings_channel) ? Text() : read_text_item(settings_channel);
}

// Items 24-26: the receiver's audio input, the tone expected and whether
// receive periods are kept as files.
void read_receive_items() {
  settings.audio_input = read_optional_text();
  Text tone = read_optional_text();
  settings.expected_tone_hz = 800;
  if (!tone.empty()) {
    float hz = store32(number_value(tone));
    if (hz < lowest_expected_tone_hz || hz > highest_expected_tone_hz ||
        hz != static_cast<int16_t>(hz))
      refuse_settings_item(expected_tone_item, tone, "300 to 3000");
    settings.expected_tone_hz = static_cast<int16_t>(hz);
  }
  Text files = read_optional_text();
  if (files != "" && files != "ON" && files != "OFF")
    refuse_settings_item(rx_files_item, files, "ON or OFF");
  settings.rx_files = files == "ON" ? "ON" : "OFF";
}

void derive_values() {
  settings.keying_port = settings.com_port == 1 ? first_port_register : second_port_register;
  settings.own_west_longitude_rad = store32((0 - settings.own_longitude) / radians_to_degrees);
  settings.own_latitude_rad = store32(settings.own_latitude / radians_to_degrees);
}

void hand_devices_to_host() {
  int port_number = settings.keying_port == first_port_register ? 1 : 2;
  select_keying_port(port_number);
  if (!settings.keying_device.empty()) set_serial_device(port_number, settings.keying_device);
  if (!settings.printer.empty()) set_printer_command(settings.printer);
}

}  // namespace

bool display_is_vga() { return settings.display_type == "VGA"; }
bool display_is_cga() { return settings.display_type == "CGA"; }

void read_settings() {
  open_file(settings_channel, "setup.par", FileMode::input);
  read_number_item(settings_channel);  // item 1 is not used
  settings.own_locator = read_text_item(settings_channel);
  settings.own_longitude = read_real_item();
  settings.own_latitude = read_real_item();
  settings.default_my_call = read_text_item(settings_channel);
  settings.default_cw_id = read_text_item(settings_channel);
  settings.default_period_minutes = read_period_item();
  settings.ms_speed = read_int16_item();
  settings.timing_calibration = read_real_item();
  settings.com_port = read_int16_item();
  settings.display_type = read_text_item(settings_channel);
  settings.id_speed = read_int16_item();
  settings.log_enabled = read_text_item(settings_channel);
  settings.auto_sequencer = read_text_item(settings_channel);
  settings.call_repeats = read_int16_item();
  settings.keying_device = read_optional_text();
  settings.backup_folder = read_optional_text();
  settings.printer = read_optional_text();
  // Items 19-23 are the transmit tone's; the receive side needs to know
  // whether the tone goes out on the output device (19) and which one (22).
  settings.keying_output = read_optional_text();
  read_optional_text();
  read_optional_text();
  settings.audio_device = read_optional_text();
  read_optional_text();
  read_receive_items();
  close_file(settings_channel);
  derive_values();
  hand_devices_to_host();
}
