// Small printing helpers the shower screens share.
#pragma once

#include "console/console.h"

// Text at a cell, the cursor staying after it so the screen never scrolls.
inline void print_at(int row, int column, const Text& text) {
  locate(row, column);
  print_text(text, PrintEnd::stay);
}
