// Planning navigation: date confirmation, the shower menu, the planner run
// and the graph and text views with their keys and click targets.
//
// The views hand over to one another for as long as planning lasts; each
// step returns the next one to a single loop, so the stack stays flat.
#include "operation/operation.h"
#include "planner/planner.h"
#include "shell/shell.h"
#include "showers/showers.h"

namespace {

// Runs date confirmation and the planning screens as a state machine. Each step function draws its
// screen, waits for a key or click, and returns the PlanningStep that run_planning carries out
// next. The steps share state through the globals shower, navigation and working_date, so a step
// that changes the radiant, the date or the partner locator runs the planner again before a view
// is drawn. run_planning has no exit of its own: control leaves it only when something called from
// a step throws or ends the program.
enum class PlanningStep { plan, graph_view, graph_view_after_date_step, text_view, shower_menu };

// These values are the menu's screen rows as well as the choices kept in navigation.shower_choice.
// They must stay consecutive, because a row minus 19 indexes the option arrays.
constexpr int16_t manual_radiant_choice = 19, small_list_choice = 20, by_date_choice = 21;
constexpr int menu_column = 23;
constexpr char arrow = 26;  // code-page-437 right arrow
constexpr int right_ascension_top_deg = 359, declination_limit_deg = 90;
constexpr const char* radiant_click_key = "+-RA,DE";

Text insert_key() { return extended_key(scan::insert); }

CellGrid planning_cells() { return display_is_vga() ? CellGrid::graphics : CellGrid::text; }

// A star-field background on "VGA", in the planning screens' colours.
void planning_background() {
  if (!display_is_vga()) return;
  draw_planning_background();
  set_colour(palette::light_grey, palette::blue);
}

// Both callers run this before shower_by_date, so the table date already matches the working date
// during the lookup.
void refresh_table_date() {
  working_date.table_day = working_date.work_day;
  working_date.table_month = to_int16(working_date.work_month);
}

PlanningStep first_view() {
  return display_is_vga() ? PlanningStep::graph_view : PlanningStep::text_view;
}

// ------------------------------------------------------------ planning
PlanningStep plan_step() {
  refresh_table_date();
  // The other two choices set the radiant in their own screens, so only the date choice looks a
  // shower up here.
  if (navigation.shower_choice == by_date_choice) shower_by_date();
  // Without a shower there is nothing to plan, so the operator goes back to the menu and the
  // planner is not run.
  if (shower.shower_name.empty()) return PlanningStep::shower_menu;
  run_planner();
  return first_view();
}

// ------------------------------------------------------------ graph view
struct GraphKey {
  Text key;
  MouseReport click;  // buttons 0 when the key came from the keyboard
};

GraphKey wait_for_graph_key() {
  for (;;) {
    pointer_readout();
    Text key = poll_key();
    // The keyboard is polled first, so a waiting key wins over a click. Its empty click has
    // buttons 0 and matches no target.
    if (!key.empty()) return {key, {}};
    MouseReport click = mouse_poll(planning_cells());
    // The blank stands in for a key, so a click that hits no target acts like any other key and
    // opens the text view.
    if (click.buttons != 0) return {" ", click};
  }
}

Text date_step_click(const MouseReport& click) {
  if (click.buttons != 1 || click.row != 1) return "";
  if (click.column == 65) return "-";
  if (click.column == 68) return "+";
  return "";
}

// Clicks on "RA" or "DE" of a manual radiant's name: left -1, right +1.
bool adjust_manual_radiant(const MouseReport& click) {
  if (!is_manual_radiant(shower.shower_name) || click.row != 25) return false;
  // A button value other than 1 or 2 gives 0, which is refused below.
  int change = click.buttons == 1 ? -1 : click.buttons == 2 ? 1 : 0;
  if (change == 0) return false;
  if (click.column == 47 || click.column == 48) {
    shower.radiant_ra += change;
    // Right ascension wraps round: 0 stepped down gives -1 and becomes 359, while 359 stepped up
    // gives 360 and becomes 0.
    if (shower.radiant_ra < 0) shower.radiant_ra = right_ascension_top_deg;
    if (shower.radiant_ra > right_ascension_top_deg) shower.radiant_ra = 0;
  } else if (click.column == 50 || click.column == 51) {
    shower.radiant_de += change;
    // Declination stops at its ends instead of wrapping: 90 stepped up gives 91 and is set back to
    // 90.
    if (shower.radiant_de > declination_limit_deg) shower.radiant_de = declination_limit_deg;
    if (shower.radiant_de < -declination_limit_deg) shower.radiant_de = -declination_limit_deg;
  } else {
    return false;
  }
  // The name is built from the coordinates, so it has to be rebuilt after each change or it would
  // show the old radiant.
  shower.shower_name = manual_radiant_name(shower.radiant_ra, shower.radiant_de);
  return true;
}

// Looks the shower up whatever the menu choice was, unlike plan_step. Running the planner is left
// to the caller.
void step_working_date(char direction) {
  step_date(direction);
  refresh_table_date();
  shower_by_date();
}

PlanningStep graph_view_step(bool after_date_step) {
  if (display_is_vga()) {
    // After a date step the screen is not cleared first, so the new graph is drawn over the
    // previous one.
    if (!after_date_step) {
      mouse_hide();
      cls();
      mouse_show();
    }
    draw_graph();
  } else {
    draw_text_report();
    mouse_show();
  }
  GraphKey read = wait_for_graph_key();
  Text key = read.key;
  Text stepped = date_step_click(read.click);
  // A click on the date's minus or plus replaces the blank, so mouse and keyboard share the branch
  // below.
  if (!stepped.empty()) key = stepped;
  navigation.last_key = key;
  if (adjust_manual_radiant(read.click)) {
    navigation.last_key = radiant_click_key;
    run_planner();
    return PlanningStep::graph_view;
  }
  if (key == "+" || key == "-") {
    step_working_date(key[0]);
    run_planner();
    return PlanningStep::graph_view_after_date_step;
  }
  return PlanningStep::text_view;
}

// ------------------------------------------------------------ text view
// The menu letter a left click hits, or " " for anywhere else.
Text text_view_click_key(const MouseReport& click) {
  const char* letters = "GLSCR";
  // The row test also keeps the index inside the five letters: row 4 gives index 2, which is S.
  if (click.column == 71 && click.row >= 2 && click.row <= 6) return Text(1, letters[click.row - 2]);
  if (click.row == 7 && click.column >= 71 && click.column <= 76) return insert_key();
  if (click.row == 21 && click.column == 71) return "O";
  // A blank, not an empty text, so a click elsewhere still ends the wait and moves on to the next
  // view.
  return " ";
}

Text wait_for_text_view_key() {
  for (;;) {
    Text key = upper_cased(poll_key());
    if (!key.empty()) return key;
    MouseReport click = mouse_poll(planning_cells());
    if (click.buttons == 1) return text_view_click_key(click);
  }
}

void enter_partner_locator() {
  for (;;) {
    set_colour(palette::light_cyan);
    print_at(4, 14, "TO LOCATOR :........        ");
    if (edit_partner_locator(4) == LocatorEntry::accepted) break;
  }
  store_partner_cells();
  set_colour(palette::light_grey);
  mouse_hide();
  cls();
  run_planner();
  mouse_show();
}

PlanningStep text_view_step() {
  mouse_hide();
  draw_text_report();
  mouse_show();
  for (;;) {
    Text key = wait_for_text_view_key();
    // Skipped before last_key is set, so these two keys leave no trace in the text view.
    if (key == "+" || key == "-") continue;
    navigation.last_key = key;
    if (key == insert_key()) {
      open_schedule_editor();
      set_colour(palette::light_grey, palette::blue);
    }
    if (key == "C") run_operation();
    if (key == "G") {
      if (!display_is_cga()) return PlanningStep::graph_view;
      // On CGA the graph has to be drawn from here, because graph_view_step draws it only on VGA
      // and would show the text report instead.
      draw_graph();
      return PlanningStep::text_view;
    }
    if (key == "L") enter_partner_locator();
    if (key == "S") {
      shower.shower_name.clear();
      return PlanningStep::shower_menu;
    }
    if (key == "R") {
      mouse_hide();
      set_colour(palette::black, palette::black);
      restart();
    }
    // Reached after Insert, C and L as well as after unlisted keys. On VGA the two views therefore
    // alternate, and elsewhere the report is drawn afresh.
    return display_is_vga() ? PlanningStep::graph_view : PlanningStep::text_view;
  }
}

// ------------------------------------------------------------ shower menu
void draw_shower_options() {
  const char* options[] = {"manual RIGHT ASCENSION/DECLINATION", "small shower list", "date"};
  set_colour(palette::light_grey);
  // Every option is first printed plain. The two leading blanks wipe the arrow from the row that
  // was selected before.
  for (int row = manual_radiant_choice; row <= by_date_choice; ++row)
    print_at(row, menu_column, Text("  ") + options[row - manual_radiant_choice]);
  set_colour(palette::white);
  print_at(navigation.shower_choice, menu_column,
           Text(1, arrow) + " " + options[navigation.shower_choice - manual_radiant_choice]);
}

// The option a left click hits, or 0.
int16_t clicked_option(const MouseReport& click) {
  if (click.buttons != 1) return 0;
  // The last clickable column of each option, in row order. The text starts at column 25, behind
  // the arrow and a blank, so "date" ends at 28.
  int last_columns[] = {57, 41, 28};
  for (int16_t row = manual_radiant_choice; row <= by_date_choice; ++row)
    if (click.row == row && click.column >= menu_column &&
        click.column <= last_columns[row - manual_radiant_choice])
      return row;
  return 0;
}

// A key, or Enter for a click on an option, which it selects.
Text wait_for_menu_key() {
  for (;;) {
    Text key = poll_key();
    if (!key.empty()) return key;
    // An option is its row number, 19 to 21, so 0 can mean that nothing was hit and polling goes
    // on.
    if (int16_t option = clicked_option(mouse_poll(planning_cells()))) {
      navigation.shower_choice = option;
      return "\r";
    }
  }
}

void choose_shower_option() {
  for (;;) {
    draw_shower_options();
    Text key = wait_for_menu_key();
    navigation.last_key = key;
    // The two bounds keep the choice within 19 to 21, which draw_shower_options needs to index its
    // array.
    if (key == extended_key(scan::up) && navigation.shower_choice > manual_radiant_choice)
      --navigation.shower_choice;
    if (key == extended_key(scan::down) && navigation.shower_choice < by_date_choice)
      ++navigation.shower_choice;
    if (key == "\r") break;
  }
  set_colour(palette::light_grey);
}

void date_option() {
  if (display_is_vga() || display_is_cga()) {
    mouse_hide();
    cls();
    if (display_is_vga())
      draw_planning_background();
    else
      draw_text_star_field();
    set_colour(palette::light_grey, palette::blue);
    mouse_show();
  } else {
    mouse_hide();
  }
  enter_date(4, 24);
}

void small_shower_list_option() {
  // The list is shown again until read_manual_radiant reports success.
  do {
    cls();
    show_smaller_shower_list();
  } while (!read_manual_radiant());
  cls();
  planning_background();
  locate(1, 25);
  print_text("RA=", PrintEnd::stay);
  print_number(shower.radiant_ra);
  print_text(", DE=", PrintEnd::stay);
  print_number(shower.radiant_de);
  mouse_show();
  enter_date(4, 24);
}

PlanningStep shower_menu_step() {
  mouse_hide();
  cls();
  planning_background();
  draw_major_shower_list();
  mouse_show();
  // Set before the menu is drawn, so each visit starts with the arrow on "date" whatever was
  // chosen last time.
  navigation.shower_choice = by_date_choice;
  choose_shower_option();
  // The choice stays in navigation.shower_choice, where plan_step reads it to decide whether to
  // look the shower up by date.
  if (navigation.shower_choice == by_date_choice) date_option();
  else if (navigation.shower_choice == small_list_choice) small_shower_list_option();
  else manual_radiant_screen();
  return PlanningStep::plan;
}

// A step must return its successor. Calling plan() or show_text_view() from a step would start a
// second loop inside this one.
[[noreturn]] void run_planning(PlanningStep step) {
  for (;;) {
    switch (step) {
      case PlanningStep::plan: step = plan_step(); break;
      case PlanningStep::graph_view: step = graph_view_step(false); break;
      case PlanningStep::graph_view_after_date_step: step = graph_view_step(true); break;
      case PlanningStep::text_view: step = text_view_step(); break;
      case PlanningStep::shower_menu: step = shower_menu_step(); break;
    }
  }
}

// ------------------------------------------------------------ date confirmation
Text wait_for_date_answer() {
  for (;;) {
    Text key = upper_cased(poll_key());
    if (!key.empty()) return key;
    int buttons = mouse_poll(planning_cells()).buttons;
    if (buttons == 1) return "Y";
    if (buttons == 2) return "N";
  }
}

void print_offered_date() {
  const PeakHandBack& peak = peak_hand_back;
  // Day 0 means that no peak was handed back. accept_offered_date makes the same test, and the two
  // must agree so that the date accepted is the one shown.
  if (peak.picked_peak_day != 0) {
    locate(3, 19);
    print_text("shower peaks @ ", PrintEnd::stay);
    print_number(peak.picked_peak_day);
    print_text("-", PrintEnd::stay);
    print_number(peak.picked_peak_month);
    print_text("-", PrintEnd::stay);
    print_number(shown_year2(peak.picked_peak_year2));
    print_text(" (DD-MM-YY)", PrintEnd::stay);
    return;
  }
  print_at(3, 20, "for today " + day_first_text(today()));
}

void accept_offered_date() {
  const PeakHandBack& peak = peak_hand_back;
  if (peak.picked_peak_day != 0) {
    set_working_date(peak.picked_peak_day, peak.picked_peak_month, peak.picked_peak_year2, true);
    return;
  }
  CalendarDate date = today();
  // Only the year's last two digits are passed on: 2026 % 100 is 26.
  set_working_date(to_int16(date.day), store32(date.month),
                   year2_from_digits(to_int16(date.year % 100)), false);
}

}  // namespace

void confirm_date() {
  mouse_hide();
  // Makes plan_step look the shower up for the date about to be confirmed.
  navigation.shower_choice = by_date_choice;
  set_colour(palette::light_grey, palette::blue);
  cls();
  planning_background();
  print_at(1, 1,
           "              GRADIENT & EFFICIENCY FOR MAJOR AND Minor SHOWERS                 ");
  print_at(2, 1, Text(screen_columns, '\xC4'));
  print_offered_date();
  print_at(4, 25, " DATE OK?<*/N>");
  mouse_show();
  Text key = wait_for_date_answer();
  navigation.last_key = key;
  // Only N, or a right click, asks for another date. Any other key accepts the one offered.
  if (key == "N") {
    print_at(3, 19, Text(40, ' '));
    enter_date(4, 24);
  } else {
    accept_offered_date();
  }
  plan();
}

void enter_date(int row, int column) {
  print_at(row, column, " DATE? [DD-MM-YY]");
  // The input column is fixed. The 17-character prompt printed from column 24 ends at column 40,
  // which leaves one blank before 42, so a caller passing another column would need this changed
  // too.
  read_date_fields(row, 42);
}

void plan() { run_planning(PlanningStep::plan); }
void show_graph_view() { run_planning(PlanningStep::graph_view); }
void show_text_view() { run_planning(PlanningStep::text_view); }
void shower_menu() { run_planning(PlanningStep::shower_menu); }
