// The station settings file "setup.par": fifteen items, then optional host
// items that an older file simply does not have.
#include "radio/radio.h"
#include "station/station.h"

StationSettings settings;

namespace {

const bool settings_registered = resets_to_start(settings);

constexpr int settings_channel = 1;
constexpr int period_item = 7;
constexpr int expected_tone_item = 25, rx_files_item = 26, rig_frequency_item = 27,
              pass_spacing_item = 28;
constexpr int lowest_expected_tone_hz = 300, highest_expected_tone_hz = 3000,
              default_expected_tone_hz = 800;
constexpr int16_t first_port_register = 1020, second_port_register = 764;
constexpr int keying_output_item = 19, tone_frequency_item = 20, ptt_item = 21,
              ptt_lead_item = 23;

int16_t read_int16_item() { return to_int16(read_number_item(settings_channel)); }
float read_real_item() { return store32(read_number_item(settings_channel)); }

// The period is a length of the clock grid; no other length has one.
bool is_period_length(float minutes) {
  // Exact comparison works because 1, 2, 2.5 and 5 have exact binary float values.
  return minutes == 1 || minutes == 2 || minutes == 2.5f || minutes == 5;
}

// Reads the item as text first so that a refusal can quote what the file holds.
float read_period_item() {
  Text text = read_number_item_text(settings_channel);
  float minutes = store32(number_value(text));
  if (!is_period_length(minutes)) refuse_settings_item(period_item, text, "1, 2, 2.5 or 5");
  return minutes;
}

// At the end of the file this gives an empty text, the same as an item left empty, and both lead
// to the default.
Text read_optional_text() {
  return end_of_file(settings_channel) ? Text() : read_text_item(settings_channel);
}

// Items 19-23: the keying output and the tone. Each is read only when the
// file has it; an empty text keeps the default.
KeyingOutput keying_output_of(const Text& text) {
  if (text == "LINE" || text.empty()) return KeyingOutput::line;
  if (text == "TONE") return KeyingOutput::tone;
  if (text == "BOTH") return KeyingOutput::both;
  // Does not return: it shows the message, waits for a key and throws EndProgram.
  refuse_settings_item(keying_output_item, text, "LINE, TONE or BOTH");
}

// `value` starts as the default and is replaced only by a number that passes the range check. For
// item 25 an empty text gives 800, while 3500 is refused as outside 300 to 3000.
int whole_item(int item_number, const Text& text, int low, int high, int default_value,
               const Text& unit) {
  int value = default_value;
  if (!text.empty() && !whole_number_in(text, low, high, value))
    refuse_settings_item(item_number, text,
                         "a whole number of " + unit + " from " + std::to_string(low) + " to " +
                             std::to_string(high));
  return value;
}

bool is_line_ptt(const PttChoice& choice) {
  return choice.kind == PttChoice::Kind::rts || choice.kind == PttChoice::Kind::dtr;
}

// With BOTH the serial lines key the transmitter, so they cannot also be
// its PTT: there the PTT is NONE unless the file names a rig.
PttChoice ptt_of(const Text& text, KeyingOutput output) {
  // With LINE or TONE, an empty item keeps the default kind of PttChoice.
  PttChoice choice;
  if (text.empty() && output == KeyingOutput::both) choice.kind = PttChoice::Kind::none;
  if (text.empty()) return choice;
  if (!parse_ptt(text, choice) || (is_line_ptt(choice) && output == KeyingOutput::both))
    refuse_settings_item(ptt_item, text,
                         output == KeyingOutput::both
                             ? "NONE or hamlib:MODEL:DEVICE with BOTH"
                             : "RTS, DTR, NONE or hamlib:MODEL:DEVICE");
  return choice;
}

// Holds the parsed values until the whole file has been read and hand_devices_to_host passes them
// on.
ToneSettings tone_items;

void read_tone_items() {
  ToneSettings& tone = tone_items;
  // Back to the defaults first, because the fields serve as default values below and a second
  // reading must not inherit the first one's.
  tone = ToneSettings{};
  // Each statement consumes the next item, keeps its raw text in settings and parses it, so the
  // statements must stay in file order. The output also has to be known before ptt_of can judge
  // the PTT.
  tone.output = keying_output_of(settings.keying_output = read_optional_text());
  tone.freq_hz = whole_item(tone_frequency_item, settings.tone_frequency = read_optional_text(),
                            lowest_tone_hz, highest_tone_hz, tone.freq_hz, "Hz");
  tone.ptt = ptt_of(settings.ptt = read_optional_text(), tone.output);
  tone.audio_device = settings.audio_device = read_optional_text();
  tone.ptt_lead_ms = whole_item(ptt_lead_item, settings.ptt_lead = read_optional_text(), 0,
                                longest_ptt_lead_ms, tone.ptt_lead_ms, "ms");
}

template <typename Value>
struct Choice {
  const char* text;
  Value value;
};

// The value of one of the texts; empty keeps the default.
template <typename Value>
Value choice_item(int item_number, const Text& text, std::initializer_list<Choice<Value>> choices,
                  Value default_value, const char* allowed) {
  if (text.empty()) return default_value;
  for (const Choice<Value>& choice : choices)
    if (text == choice.text) return choice.value;
  refuse_settings_item(item_number, text, allowed);
}

// Items 24-26: the receiver's audio input, the tone expected and whether
// receive periods are kept as files.
void read_receive_items() {
  settings.audio_input = read_optional_text();
  settings.expected_tone_hz = static_cast<int16_t>(
      whole_item(expected_tone_item, read_optional_text(), lowest_expected_tone_hz,
                 highest_expected_tone_hz, default_expected_tone_hz, "Hz"));
  settings.rx_files = choice_item<bool>(rx_files_item, read_optional_text(),
                                        {{"ON", true}, {"OFF", false}}, false, "ON or OFF");
}

// Items 27-28: whether the rig's frequency is read or set by CAT (only a
// Hamlib rig has one to read), and what separates the message's passes.
void read_rig_items() {
  using Use = RigFrequencyUse;
  Use read_default = tone_items.ptt.kind == PttChoice::Kind::hamlib ? Use::read : Use::off;
  settings.rig_frequency =
      choice_item<Use>(rig_frequency_item, read_optional_text(),
                       {{"OFF", Use::off}, {"READ", Use::read}, {"SET", Use::set}}, read_default,
                       "OFF, READ or SET");
  settings.pass_spacing = choice_item<PassSpacing>(
      pass_spacing_item, read_optional_text(),
      {{"LETTER", PassSpacing::letter}, {"WORD", PassSpacing::word}}, PassSpacing::letter,
      "LETTER or WORD");
}

void derive_values() {
  // Any com_port other than 1 selects the second port.
  settings.keying_port = settings.com_port == 1 ? first_port_register : second_port_register;
  // The sign is flipped along with the conversion to radians: 25 degrees becomes about -0.436.
  settings.own_west_longitude_rad = store32((0 - settings.own_longitude) / radians_to_degrees);
  settings.own_latitude_rad = store32(settings.own_latitude / radians_to_degrees);
}

void hand_devices_to_host() {
  int port_number = settings.keying_port == first_port_register ? 1 : 2;
  select_keying_port(port_number);
  if (!settings.keying_device.empty()) set_serial_device(port_number, settings.keying_device);
  if (!settings.printer.empty()) set_printer_command(settings.printer);
  set_station_rig(tone_items.ptt);  // before the tone: its PTT shares the rig
  set_tone_settings(tone_items);  // after the port: RTS and DTR are its device's
}

}  // namespace

SwitchText SwitchText::toggled() const {
  if (on()) return "OFF";
  if (off()) return "ON";
  return *this;
}

// The match is exact, capitals included; for any other display type both this and display_is_cga
// are false.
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
  read_tone_items();
  read_receive_items();
  read_rig_items();
  close_file(settings_channel);
  derive_values();
  hand_devices_to_host();
}
