#include "operation/operation.h"
#include "station/station.h"

MorseTable morse_table;

namespace {
// The program's built-in data: first the codes in index order, then the
// characters they stand for. The hyphen is five elements, not six.
constexpr const char* builtin_codes[morse_letters] = {
    ".-",    "-...",  "-.-.",  "-..",   ".",     "..-.",   "--.",    "....",   "..",
    ".---",  "-.-",   ".-..",  "--",    "-.",    "---",    ".--.",   "--.-",   ".-.",
    "...",   "-",     "..-",   "...-",  ".--",   "-..-",   "-.--",   "--..",   "-----",
    ".----", "..---", "...--", "....-", ".....", "-....",  "--...",  "---..",  "----.",
    ".-.-.-", "--..--", "-..-.", "..--..", "-...-"};
constexpr char builtin_characters[morse_letters + 1] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,/?-";
}  // namespace

void load_morse_table() {
  for (int i = 0; i < morse_letters; ++i) morse_table.codes[i] = builtin_codes[i];
  for (int i = 0; i < morse_letters; ++i) morse_table.characters[i] = builtin_characters[i];
}

int morse_index(char character) {
  if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  for (int i = 0; i < morse_letters; ++i)
    if (morse_table.characters[i] == character) return i;
  return -1;
}

bool is_word_space(char character) { return character == ' ' || character == '\r'; }
