// The start states of the program-wide records, for the tests' reset.
#include "console/console.h"

namespace {

// Filled while the program's statics are constructed, so it must exist
// before the first of them registers.
std::vector<std::function<void()>>& start_states() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

}  // namespace

void register_start_state(std::function<void()> back_to_start) {
  start_states().push_back(std::move(back_to_start));
}

void reset_program_records() {
  for (const std::function<void()>& reset : start_states()) reset();
}
