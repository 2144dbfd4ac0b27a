// Scenario tests run the real program through vexlo_script in a station
// folder of their own and read back the screens and traces it leaves.
#pragma once

#include <string>
#include <vector>

#include "console/files_test_host.h"

// A fresh folder holding setup.par (the given lines, CR LF ended) and an
// empty MS_SKED; removed when the object goes.
class StationFolder : public TempFolder {
 public:
  explicit StationFolder(const std::vector<std::string>& setup_lines);
};

// The fifteen items of an ordinary station, display type as given.
std::vector<std::string> example_setup(const std::string& display_type = "VGA");

struct ScriptRun {
  int exit_code = -1;
  std::string errors;  // the runner's standard error
};
ScriptRun run_script(const StationFolder& station, const std::string& script);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// A screen dump: 25 lines of UTF-8 text.
std::vector<std::string> read_screen(const std::string& path);
// A screen line without its trailing blanks.
std::string trim_right(const std::string& line);
// The text of one row from column first to last (1-based, characters).
std::string screen_text(const std::vector<std::string>& screen, int row, int first, int last);
// Whether a screen dump shows the text (UTF-8) at the row and column.
testing::AssertionResult shows(const std::vector<std::string>& screen, int row, int column,
                               const std::string& text);
// The foreground colour of a text cell in a 640 x 350 png dump: the colour of
// the cell's first pixel that is not its background, or -1 (nothing shows).
int cell_foreground(const std::string& png_path, int row, int column);
// The rightmost x of a png dump with a pixel between two rows of pixels
// unlike the band's top right one (its background), or -1.
int rightmost_drawn_x(const std::string& png_path, int top_y, int bottom_y);
