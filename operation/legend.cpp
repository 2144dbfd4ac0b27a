// The function-key legend's labels: the current message key stands out.
#include "operation/operation.h"
#include "station/station.h"

using namespace palette;

namespace {

constexpr int legend_row = 20;

struct KeyLabel {
  int16_t message_key;
  const char* text;
  int column;
};
constexpr KeyLabel key_labels[] = {{1, "F1", 3},  {2, "F2", 9},  {3, "F3", 15},
                                   {4, "F4", 21}, {5, "F5", 30}, {6, "F6", 36},
                                   {7, "F7", 42}, {9, "F9", 57}, {10, "F10", 63}};
constexpr int16_t last_message_key = 8;  // F1-F7; F9 and F10 only set values

int highlight_colour() {
  if (operating.line_entry_open) return light_cyan;
  if (operating.message_key == 9 || operating.message_key == 10) return light_grey;
  if (operating.period_state == PeriodState::transmit) return light_red;
  return light_green;
}

void print_label(const KeyLabel& label, int colour) {
  set_colour(colour);
  print_at(legend_row, label.column, label.text);
}

}  // namespace

void highlight_legend() {
  for (const KeyLabel& label : key_labels)
    if (label.message_key == operating.message_key) print_label(label, highlight_colour());
  set_colour(light_grey);
}

void reset_legend() {
  if (operating.message_key > last_message_key || operating.line_entry_open) return;
  for (const KeyLabel& label : key_labels)
    if (label.message_key <= last_message_key) print_label(label, light_grey);
}
