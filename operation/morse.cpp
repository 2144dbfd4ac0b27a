/*
 * Fills a lookup table of Morse codes and characters and searches it from the front;
 * load_morse_table must run first, or no letter is found.
 */
#include "operation/operation.h"
#include "station/station.h"

MorseTable morse_table;

void load_morse_table() {
  for (int i = 0; i < morse_letters; ++i) {
    morse_table.codes[i] = Text(morse_codes[i].code);
    morse_table.characters[i] = morse_codes[i].character;
  }
}

int morse_index(char character) {
  if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  for (int i = 0; i < morse_letters; ++i)
    if (morse_table.characters[i] == character) return i;
  return -1;
}

bool is_word_space(char character) { return character == ' ' || character == '\r'; }
