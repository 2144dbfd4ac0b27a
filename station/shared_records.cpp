// The program-wide instances of the records subsystems hand to one another.
#include "station/station.h"

NavigationState navigation;
PeakHandBack peak_hand_back;
OperatingState operating;
