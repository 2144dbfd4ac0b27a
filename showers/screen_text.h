// Small printing helpers the shower screens share.
#pragma once

#include "console/console.h"

// Text at a cell, the cursor staying after it so the screen never scrolls.
inline void print_at(int row, int column, const Text& text) {
  locate(row, column);
  print_text(text, PrintEnd::stay);
}

// The sixteen colours by their usual names.
namespace palette {
constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6,
              light_grey = 7, dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11,
              light_red = 12, light_magenta = 13, yellow = 14, white = 15;
}
