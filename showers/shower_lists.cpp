// The reference lists of major and of smaller showers.
#include "station/station.h"
#include "showers/showers.h"

using namespace palette;

namespace {

constexpr int list_column = 25;

// These 14 rows are not the numbered showers of the peak screen: the Perseids are tenth here and
// seventh there, and the Ursids are missing. A position in this list can't serve as a shower
// number. The rows fill screen rows 3 to 16, above the extra choices on 19 to 21.
const char* const major_shower_rows[] = {
    "QUADRANTIDS          01...05-01", "CAP/SAGITTARIDS   23-01...04-02",
    "APRIL LYRIDS      16-03...22-04", "ETA AQUARIDS      23-04...16-05",
    "OMICRON CETIDS       17...24-05", "ARIETIDS          25-05...08-06",
    "ZETA PERSEIDS        09...20-06", "BETA TAURIDS      21-06...06-07",
    "DELTA AQUARIDS S     21...30-07", "PERSEIDS          31-07...24-08",
    "SEXTANTIDS           23...29-09", "ORIONIDS          11-10...03-11",
    "LEONIDS              16...21-11", "GEMINIDS             07...16-12",
};
constexpr int first_major_row = 3;

const char* const smaller_list_title = "       LIST OF SMALLER METEOR SHOWERS, ZHR 3...10";
const char* const smaller_list_heading =
    "       name               peak   active (DD-MM)    RA, DE";
const char* const smaller_list_prompt = "       <C> = calculate    <SPACE> = next page";

// The 16 entries fill rows 4 to 19, directly above the prompt on row 20. One more entry would be
// overwritten by the prompt.
const char* const smaller_showers_page_1[] = {
    "       Delta Cancrids     17-01  (5...24-1)       130,+20",
    "       Alpha Crusids      19-01  (6...28-1)       192,-63",
    "       Virginids          many   (01-02...30-05)  195,-04",
    "       Alpha Centaurids   07-02  (28-1...21-2)    210,-59",
    "       Delta Leonids      15-02  (05-02...19-03)  159,+19",
    "       Gamma Normids      14-03  (25-2...22-3)    249,-51",
    "       Beta Pavonids      07-04  (11-03...16-04)  308,-63",
    "       Scorpids/Sagittar. many   (15-04...25-05)  260,-30",
    "       Pi Puppids         23-04  (15-04...28-04)  110,-45",
    "       Alpha Bootids      27-04  (14-04...12-04)  218,+19",
    "       Alpha Scorpids     03-05  (26-03...12-05)  240,-27",
    "       Omicron Cetids     20-05  (05-05...02-06)  028,-04",
    "       June Lyrids        16-06  (11-06...21-06)  287,+35",
    "       July Pegasids      10-07  (07-07...11-07)  340,+15",
    "       Piscids Austrinids 28-07  (09-07...17-08)  341,-30",
    "       Alpha Capricornids 30-07  (03-07...25-08)  307,-10",
};
// The 17 entries run from row 4 to row 20, which is possible because this page prints no prompt.
const char* const smaller_showers_page_2[] = {
    "       Iota Aquarids S    04-08  (15-07...25-08)  333,-15",
    "       Delta Aquarids N   12-08  (15-07...25-08)  337,-05",
    "       Kappa Cygnids      18-08  (03-08...31-08)  286,+59",
    "       Iota Aquarids N    20-08  (11-08...20-09)  327,-06",
    "       Delta Aurigids     09-09  (05-09...10-10)  060,+47",
    "       Piscids S.         20-09  (15-08...14-10)  008,+00",
    "       Kappa Aquarids     21-09  (08...30-09)     339,-02",
    "       Capricornids       03-10  (20-09...14-10)  303,-10",
    "       Sigma Orionids     05-10  (10-09...26-10)  086,-03",
    "       Dragonids          10-10  (06...10-10)     262,+54",
    "       Epsilon Geminids   20-10  (14...27-10)     104,+27",
    "       Taurids S          03-11  (15-09...25-11)  050,+14",
    "       Alpha Monocerotids 21-11  (15...25-11)     117,-06",
    "       Xhi Orionids       02-12  (26-11...15-12)  082,+23",
    "       Monocerotids       10-12  (27-11...17-12)  100,+14",
    "       Sigma Hybrids      11-12  (03...15-12)     127,+02",
    "       Coma Berenicids    19-12  (12-12...23-01)  175,+25",
};
// Both pages start their entries below the headings and an empty line.
constexpr int first_entry_row = 4;
constexpr int prompt_row = 20;
// These columns are counted from smaller_list_prompt printed at column 1: seven spaces, then "<"
// in column 8 and "C" in column 9. A change to the prompt text has to be followed here.
constexpr int calculate_column = 9;                             // the "C" of "<C>"
constexpr int space_first_column = 28, space_last_column = 32;  // "SPACE"

// Taking the array by reference keeps its length in the type, so the loop finds the end without a
// count and lists of different sizes share this code.
void print_rows(int first_row, int column, const auto& lines) {
  int row = first_row;
  for (const char* line : lines) print_at(row++, column, line);
}

// Must run before a page's text is printed, since it clears the screen and, on VGA, draws the star
// field and emblem that the text goes over. It leaves the mouse pointer hidden.
void list_background() {
  mouse_hide();
  cls();
  if (display_is_vga()) {
    draw_random_star_field();
    draw_globe_emblem();
  }
}

void show_smaller_page_1() {
  set_colour(yellow, blue);
  print_at(1, 1, smaller_list_title);
  set_colour(green, blue);
  print_at(2, 1, smaller_list_heading);
  set_colour(light_grey, blue);
  print_rows(first_entry_row, 1, smaller_showers_page_1);
  print_at(prompt_row, 1, smaller_list_prompt);
}

void show_smaller_page_2() {
  set_colour(green, blue);
  print_at(2, 1, smaller_list_heading);
  set_colour(light_grey, blue);
  print_rows(first_entry_row, 1, smaller_showers_page_2);
}

// A key from the keyboard (upper-cased) or what a left click on the prompt
// line stands for; "" when neither.
Text smaller_list_key() {
  Text key = upper_cased(poll_key());
  // The grid has to match the display's mode, so that the reported row and column are the same
  // cells the prompt was printed in.
  MouseReport mouse = mouse_poll(display_is_vga() ? CellGrid::graphics : CellGrid::text);
  if (mouse.buttons == 1 && mouse.row == prompt_row) {
    // A click on the prompt takes precedence over a key read in the same pass.
    if (mouse.column == calculate_column) return "C";
    if (mouse.column >= space_first_column && mouse.column <= space_last_column) return " ";
  }
  return key;
}

}  // namespace

// The rows down to "small shower list" appear in whatever colours the caller has set; afterwards
// white stays in force.
void draw_major_shower_list() {
  print_at(2, list_column, "List of major showers and dates:(DD-MM)");
  print_rows(first_major_row, list_column, major_shower_rows);
  print_at(25, list_column, "<use \x18\x19 to move, Enter to select>");  // arrows up, down
  print_at(19, list_column, "manual RIGHT ASCENSION/DECLINATION");
  print_at(20, list_column, "small shower list");
  set_colour(white);
  // Column 23 puts the ">" marker two cells to the left, so that "date" itself starts in column
  // 25, in line with the list.
  print_at(21, 23, "> date");
}

void show_smaller_shower_list() {
  list_background();
  show_smaller_page_1();
  mouse_show();
  Text key;
  // An empty text means neither a key nor a click on the prompt, so this polls until the operator
  // answers.
  do key = smaller_list_key();
  while (key.empty());
  // Only C leaves from the first page; any other key, not just the space bar, goes on to the
  // second.
  if (key == "C") {
    mouse_hide();
    return;
  }
  list_background();
  // Returns with the second page still on the screen, without waiting for a key. The pointer is
  // hidden at this point, just as it is after C.
  show_smaller_page_2();
}
