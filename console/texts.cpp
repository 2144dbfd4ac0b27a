/*
 * Upper-cases a copy of a text, changing only a to z.
 */
#include "console/console.h"

Text upper_cased(const Text& text) {
  Text upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}
