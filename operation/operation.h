// Meteor-scatter CW operation: the Morse table, the keying line and the
// operating state the rest of the program looks at.
#pragma once

#include <array>
#include <cstdint>

#include "station/station.h"

constexpr int morse_letters = 41;
struct MorseTable {
  std::array<Text, morse_letters> codes;       // "." and "-"
  std::array<char, morse_letters> characters;  // what each code stands for
};
extern MorseTable morse_table;
void load_morse_table();
// Index of a character in the table, or -1 when it has no code.
int morse_index(char character);

// The modem-control register values written to the keying port.
constexpr int key_down_value = 3;  // DTR and RTS on
constexpr int key_up_value = 0;
void key_down();
void key_up();
