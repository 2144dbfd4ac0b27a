// A line typed at the cursor, as the shower screens ask for one.
#include "showers/showers.h"

namespace {
constexpr char enter = 13, backspace = 8;
constexpr unsigned char first_printable = 32;
}  // namespace

Text typed_line() {
  Text line;
  for (;;) {
    Text key = poll_key();
    if (key.size() != 1) continue;  // nothing yet, or an extended key
    char c = key[0];
    if (c == enter) {
      print_text("");  // the line end, as the echo of Enter
      return line;
    }
    if (c == backspace && !line.empty()) {
      line.pop_back();
      int column = cursor_column() - 1;
      locate(cursor_row(), column);
      print_text(" ", PrintEnd::stay);
      locate(cursor_row(), column);
    } else if (static_cast<unsigned char>(c) >= first_printable) {
      line += c;
      print_text(key, PrintEnd::stay);
    }
  }
}
