/*
 * Prints at a given cell without a line end, and waits for a key or the left button alone.
 */
#include "station/station.h"

void print_at(int row, int column, const Text& text) {
  locate(row, column);
  print_text(text, PrintEnd::stay);
}

void wait_for_key_or_left_click(CellGrid grid) {
  while (poll_key().empty() && mouse_poll(grid).buttons != 1) {}
}
