// Start-up, restart, the title menu and the exit.
#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "schedules/schedules.h"
#include "shell/shell.h"
#include "showers/showers.h"

namespace {

constexpr int esc_shift_states[] = {shift::none, shift::num_lock, shift::caps_lock,
                                    shift::num_lock | shift::caps_lock};

void arm_esc_traps() {
  for (int n = first_esc_trap; n <= last_esc_trap; ++n) {
    define_user_key(n, esc_shift_states[n - first_esc_trap], scan::esc);
    key_trap_on(n);
    on_key_trap(n, [] { exit_program(); });
  }
}

CellGrid title_cells() { return display_is_vga() ? CellGrid::graphics : CellGrid::text; }

void draw_title() {
  draw_globe_emblem();
  draw_bar_picture();
  draw_logo();
  draw_title_menu();
}

// Steps 5 to 10 of the start-up: what a restart repeats.
[[noreturn]] void start_from_traps() {
  close_all_files();  // a loop unwound by a restart may have left a channel open
  arm_esc_traps();
  install_error_handler();
  read_settings();
  remove_stale_temporaries(".");
  remove_stale_temporaries(received_periods_folder);
  take_working_settings();
  cls();
  start_screen_background();
  if (settings.display_type == "GCA") {
    mouse_poll(title_cells());
    mouse_show();
  }
  if (display_is_vga()) {
    esc_traps(false);
    draw_title();
    animate_particles();
    mouse_show();
    mouse_poll(title_cells());
    esc_traps(true);
  }
  title_menu();
  throw EndProgram{};  // the title menu never returns
}

void run_log_editor() {
  set_mode(ScreenMode::text);
  shell("ted ms_log");
  set_colour(palette::black, palette::black);
  navigation.last_key = "";
  mouse_hide();
  restart();
}

// One pass's key: the keyboard's, or what a left click on the menu stands for.
Text title_key() {
  Text key = upper_cased(poll_key());
  MouseReport mouse = mouse_poll(title_cells());
  if (mouse.buttons != 1) return key;
  if (mouse.row == 25 && mouse.column <= 3) return "Q";
  Text clicked = title_click_to_key(mouse);
  return clicked.empty() ? key : clicked;
}

// Insert: the schedule editor reads Esc itself, so its trap is off meanwhile.
void open_schedules_from_title() {
  open_schedule_editor();
  mouse_hide();
  cls();
  start_screen_background();
  if (display_is_vga()) draw_title();
}

void open_peak_information() {
  mouse_hide();
  open_peak_screen();
  set_colour(palette::light_grey, palette::black);
  cls();
  start_screen_background();
  if (display_is_vga()) {
    draw_title();
    mouse_show();
  }
}

}  // namespace

[[noreturn]] void start_program() {
  load_catalogue();
  operating.background_colour = palette::blue;
  mouse_reset();
  operating.period_state = PeriodState::not_operating;
  for (;;) {
    try {
      start_from_traps();
    } catch (const RestartProgram&) {
    } catch (const ExitRequested&) {
      exit_program();
    }
  }
}

void title_menu() {
  for (;;) {
    if (!display_is_vga()) {
      draw_title_menu();
      mouse_show();
    }
    Text key = title_key();
    navigation.last_key = key;
    if (key == "P") open_peak_information();
    else if (key == "G") confirm_date();
    else if (key == "C") run_operation();
    else if (key == "Q") exit_program();
    else if (key == "L") run_log_editor();
    else if (key == extended_key(scan::insert)) open_schedules_from_title();
  }
}

[[noreturn]] void exit_program() {
  esc_traps(false);  // Esc now ends the closing animation like any key, not the exit again
  operation_traps(false);  // and no Ctrl+R restarts into the abort record
  mouse_hide();
  key_up();
  stop_reception();  // the stretch heard so far goes into the counts
  cls();
  if (operating.log_enabled.on() && operating.period_state != PeriodState::not_operating &&
      operating.period_number != 0)
    write_abort_record();
  if (display_is_vga()) {
    set_mode(ScreenMode::ega640);
    play_closing_animation();
  }
  set_mode(ScreenMode::text);
  set_colour(palette::light_grey, palette::black);
  cls();
  print_text(navigation.last_key + "    Vexlo terminated @ " + time_text() + ", bye...");
  throw EndProgram{};
}

int run_program() {
  // However the program leaves, an escaping exception included.
  struct KeyUpOnLeaving {
    ~KeyUpOnLeaving() { emergency_key_up(); }
  } key_up_on_leaving;
  try {
    start_program();
  } catch (const EndProgram& end) {
    return end.exit_code;
  }
}
