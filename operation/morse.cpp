/*
 * Folds a to z into capitals before the code lookup; blank and carriage return both separate
 * words.
 */
#include "operation/operation.h"

std::string_view sender_code_of(char character) {
  if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  return morse_code_of(character);
}

bool is_word_space(char character) { return character == ' ' || character == '\r'; }
