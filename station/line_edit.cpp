// What a key does to a one-line entry: the buffer and the cursor position,
// with nothing drawn. Every entry overwrites (Insert only beeps), and a
// lone first character rubbed out leaves a blank, as the old editors did.
#include "station/station.h"

namespace {

constexpr uint8_t lowest_typed = 32, highest_typed = 175;

// The byte is unsigned so that codes above 127 compare as large values and not as negative ones.
bool accepted(uint8_t c, EditAccepts accepts) {
  switch (accepts) {
    case EditAccepts::any: return true;
    case EditAccepts::digits: return c >= '0' && c <= '9';
    case EditAccepts::signed_number: return c >= '-' && c <= '9';  // "-", ".", "/", digits
  }
  return false;
}

// Receives whatever key next() has no branch for and judges it by its first byte; the key must not
// be empty. Fullness is tested first, so on an overlong line even an unacceptable key reports
// line_full.
EditState typed(EditState s, const Text& key, const EditRules& rules) {
  if (s.buffer.size() > static_cast<size_t>(longest_line_text)) {
    s.end = EditEnd::line_full;
    return s;
  }
  uint8_t c = static_cast<uint8_t>(key[0]);
  if (c < lowest_typed || c > highest_typed || !accepted(c, rules.accepts)) return s;
  if (c == '"' && rules.quote_refused) {
    s.shown = EditShown::beep;
    return s;
  }
  s = with_character(s, key[0]);
  s.shown = EditShown::typed;
  return s;
}

// The cursor stays put and the following character slides under it: "abc" at 2 becomes "ac", still
// at 2.
EditState deleted(EditState s) {
  if (s.buffer.empty() || s.past_end()) return s;
  s.buffer.erase(s.p - 1, 1);
  s.shown = EditShown::rest_redrawn;
  return s;
}

// At position 3 of "abc" this erases index 1, the b, and moves to 2. At position 1 only a lone
// character is affected.
EditState rubbed_out(EditState s) {
  if (s.p == 1 && s.buffer.size() == 1) {
    s.buffer = " ";
    s.shown = EditShown::cleared;
  } else if (s.p > 1) {
    s.buffer.erase(s.p - 2, 1);
    --s.p;
    s.shown = EditShown::rest_redrawn;
  }
  return s;
}

// Does no range check; the callers keep p between 1 and size + 1.
EditState moved_to(EditState s, int p) {
  s.p = p;
  s.shown = EditShown::moved;
  return s;
}

}  // namespace

char EditState::at_cursor() const { return past_end() ? ' ' : buffer[p - 1]; }

// Since p is at most size + 1, appending puts the character exactly at p.
EditState with_character(EditState s, char c) {
  if (s.past_end()) s.buffer += c;
  else s.buffer[s.p - 1] = c;
  ++s.p;
  return s;
}

// `shown` is cleared for every key, but `end` is kept, so callers must stop at the first end. Esc
// or Tab without its rule falls through to typed(), which drops codes below 32.
EditState next(EditState s, const Text& key, const EditRules& rules) {
  s.shown = EditShown::nothing;
  const int size = static_cast<int>(s.buffer.size());
  if (key == "\x1b" && rules.cancel_allowed) s.end = EditEnd::cancelled;
  else if (key == "\r") s.end = EditEnd::enter;
  else if (key == "\t" && rules.tab_ends) s.end = EditEnd::tab;
  else if (key == extended_key(scan::shift_tab) && rules.tab_ends) s.end = EditEnd::shift_tab;
  else if (key == extended_key(scan::right)) return s.past_end() ? s : moved_to(s, s.p + 1);
  else if (key == extended_key(scan::left)) return s.p > 1 ? moved_to(s, s.p - 1) : s;
  else if (key == extended_key(scan::home)) return moved_to(s, 1);
  else if (key == extended_key(scan::end))
    return moved_to(s, size == longest_line_text ? size : size + 1);
  else if (key == extended_key(scan::insert)) s.shown = EditShown::beep;
  else if (key == extended_key(scan::del)) return deleted(s);
  else if (key == "\b") return rubbed_out(s);
  else return typed(s, key, rules);
  return s;
}
