// The Morse code the program keys and reads: one table for both directions.
#pragma once

#include <array>
#include <string_view>

struct MorseCode {
  char character;
  std::string_view code;  // "." and "-"
};

// The hyphen is five elements, not six.
inline constexpr std::array<MorseCode, 41> morse_codes = {{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"}, {'/', "-..-."},  {'?', "..--.."},
    {'-', "-...-"},
}};

// The code of a character, empty for one the table does not hold.
constexpr std::string_view morse_code_of(char character) {
  for (const MorseCode& code : morse_codes)
    if (code.character == character) return code.code;
  return {};
}

// The character a code stands for, `unknown` for a code the table does not hold.
constexpr char morse_character_of(std::string_view code, char unknown) {
  for (const MorseCode& entry : morse_codes)
    if (entry.code == code) return entry.character;
  return unknown;
}
