// The one program-wide error handler: explains the fault, waits, and either
// lets the failed operation run again or ends the program.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "station/station.h"

bool activity_charts_shown = false;

namespace {

const bool activity_charts_shown_registered = resets_to_start(activity_charts_shown);

enum class Then { retry, end };

struct ErrorMessage {
  int number;
  std::vector<const char*> lines;
  Then then;
};

const std::vector<ErrorMessage> error_messages = {
    {error::input_past_end,
     {" File too short:", " It is likely that the SETUP.PAR on the disk is DAMAGED.",
      " Re-run PREP.EXE and try again!"},
     Then::end},
    {error::file_not_found,
     {" File not found:", " SETUP.PAR or MS_SKED file is NOT found on the disk.",
      " Figure out what you were doing when the error occurred",
      " and what is the missing file. Retrieve the file and try again!"},
     Then::end},
    {error::device_fault, {" Device fault:", " Turn the printer ON and ON LINE, then try again!"},
     Then::retry},
    {error::out_of_paper, {" Printer out of paper. Correct problem!"}, Then::retry},
    {error::permission_denied,
     {"Write protect ON!. Not able to save anything on the diskette!"}, Then::retry},
    {error::disk_not_ready, {" Disk not ready!"}, Then::retry},
    {error::disk_full, {" Disk full:", " Make room on the disk, then try again!"}, Then::retry},
    {error::media_error, {" Media error:", " A bad disk!"}, Then::retry},
    {error::out_of_string_space, {" Out of string space!"}, Then::end},
    {error::division_by_zero,
     {" Division by zero in some algorithm!",
      "It is likely that one of the parameters in setup file is 0,",
      "or a shower data file is corrupted."},
     Then::end},
    {error::illegal_function, {" Illegal function call has occurred."}, Then::end},
};

constexpr int error_exit_code = 1;

// On the screen, and on standard error, where the operator still finds the
// reason when the window has closed.
void show_line(const Text& line) {
  print_text(line);
  size_t text_start = std::min(line.find_first_not_of(' '), line.size());
  std::fprintf(stderr, "vexlo: %s\n", line.c_str() + text_start);
}

void wait_for_key() {
  while (poll_key().empty()) {}
}

// A data file of the activity charts is missing: one directory up, then retry.
void data_not_available() {
  change_directory("..");
  cls();
  set_colour(palette::light_red);
  locate(12, 30);
  print_text("DATA NOT AVAILABLE ON DISK!", PrintEnd::stay);
  wait_for_key_or_left_click();
}

[[noreturn]] void unanticipated(int error_number) {
  Text line = " An unanticipated error#";
  line += number_text(static_cast<int16_t>(error_number));
  line += "  has occurred :";  // the number's trailing blank, then the text's own
  show_line(line);
  show_line(" Execution stopped.");
  throw EndProgram{error_exit_code};
}

void clear_for_message() {
  set_pages(0, 0);  // the trap's lines must be seen, whatever view stood over the screen
  if (foreground_colour() == background_colour_now())  // e.g. 0 on 0 after a restart
    set_colour(palette::light_grey, palette::black);
  cls();
}

}  // namespace

void handle_error(int error_number) {
  clear_for_message();
  if (error_number == error::file_not_found && activity_charts_shown) {
    data_not_available();
    return;
  }
  for (const ErrorMessage& message : error_messages) {
    if (message.number != error_number) continue;
    for (const char* line : message.lines) show_line(line);
    wait_for_key();
    if (message.then == Then::end) throw EndProgram{error_exit_code};
    cls();  // the retried step's screen comes back without the trap's text
    return;
  }
  unanticipated(error_number);
}

void refuse_settings_item(int item_number, const Text& item_text, const Text& allowed) {
  clear_for_message();
  show_line(" Bad item in SETUP.PAR:");
  show_line(" Item " + std::to_string(item_number) + " is \"" + item_text + "\"; it must be " +
            allowed + ".");
  show_line(" Re-run PREP.EXE and try again!");
  wait_for_key();
  throw EndProgram{error_exit_code};
}

void install_error_handler() { install_error_trap(handle_error); }
