// The program-wide instances of the records subsystems hand to one another.
#include "station/station.h"

NavigationState navigation;
PeakHandBack peak_hand_back;
OperatingState operating;
namespace {
const bool navigation_registered = resets_to_start(navigation);
const bool peak_hand_back_registered = resets_to_start(peak_hand_back);
const bool operating_registered = resets_to_start(operating);
}  // namespace
