// The rig's frequency by CAT (settings item 27): read at each transmit
// period's start and at the contact's end for the screen and the log, and
// set from a schedule that gives it in full.
#include <cstdio>

#include "operation/adif.h"
#include "operation/operation.h"
#include "radio/radio.h"
#include "station/station.h"

namespace {

constexpr int frequency_row = 8, frequency_column = 65, frequency_columns = 16;
constexpr double hz_per_mhz = 1e6;

bool reads_rig() { return settings.rig_frequency != RigFrequencyUse::off; }

Text mhz_text(double hz, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, hz / hz_per_mhz);
  return text;
}

// A fault stands until the rig answers again; it is told at once, and the
// same fault again only after the rig has answered in between.
void note_rig_answer(bool answered, const Text& why) {
  operating.rig_fault = answered ? "" : why;
  if (answered) operating_screen.rig_fault_told.clear();
  else tell_station_fault("RIG FAULT: " + why, operating_screen.rig_fault_told);
}

}  // namespace

void read_rig_frequency_now() {
  if (!reads_rig()) return;
  double hz = 0;
  Text why;
  bool answered = read_rig_frequency(hz, why);
  if (answered) operating.rig_frequency_hz = hz;
  note_rig_answer(answered, why);
}

Text tuning_frequency_mhz(const Text& sked_frequency) {
  size_t point = sked_frequency.find('.');
  bool in_full = point != Text::npos && point + 1 < sked_frequency.size();
  return in_full && !band_of_frequency(sked_frequency).empty() ? sked_frequency : "";
}

void tune_rig_to_schedule(const Text& sked_frequency) {
  Text mhz = tuning_frequency_mhz(sked_frequency);
  if (settings.rig_frequency != RigFrequencyUse::set || mhz.empty()) return;
  Text why;
  bool tuned = set_rig_frequency(number_value(mhz) * hz_per_mhz, why);
  note_rig_answer(tuned, why);
  if (tuned) read_rig_frequency_now();
}

Text logged_mhz_text(double hz) { return mhz_text(hz, 6); }

void show_rig_frequency() {
  if (!operating.rig_frequency_hz || operating.period_state == PeriodState::not_operating)
    return;
  int row = cursor_row(), column = cursor_column(), colour = foreground_colour();
  Text shown = "QRG " + mhz_text(*operating.rig_frequency_hz, 3) + " MHz";
  shown.resize(frequency_columns, ' ');
  set_colour(palette::yellow);
  print_at(frequency_row, frequency_column, shown);
  set_colour(colour);
  locate(row, column);
}
