// The function-key legend's labels: the current message key stands out.
#include "operation/operation.h"
#include "station/station.h"

using namespace palette;

namespace {

constexpr int legend_row = 20;

struct KeyLabel {
  MessageKey message_key;
  const char* text;
  int column;
};
// F8 has no entry, so the columns between F7 and F9 are left alone by both functions below.
constexpr KeyLabel key_labels[] = {
    {MessageKey::calls, "F1", 3},         {MessageKey::report, "F2", 9},
    {MessageKey::roger_report, "F3", 15}, {MessageKey::rogers, "F4", 21},
    {MessageKey::final, "F5", 30},        {MessageKey::cq, "F6", 36},
    {MessageKey::text, "F7", 42},         {MessageKey::speed, "F9", 57},
    {MessageKey::locator, "F10", 63}};

// The order of the tests is the priority: an open line entry wins over everything, and the speed
// and locator keys stay grey even while transmitting.
int highlight_colour() {
  if (operating.line_entry_open) return light_cyan;
  if (operating.message_key == MessageKey::speed || operating.message_key == MessageKey::locator)
    return light_grey;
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
  // print_label leaves its colour set, so later prints would otherwise take on the highlight.
  set_colour(light_grey);
}

// This greys the current key's label too, so highlight_legend has to follow for it to stand out
// again. With an entry open nothing is repainted.
void reset_legend() {
  if (!chooses_message(operating.message_key) || operating.line_entry_open) return;
  for (const KeyLabel& label : key_labels)
    if (chooses_message(label.message_key)) print_label(label, light_grey);
}
