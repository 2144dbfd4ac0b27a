// Turns Morse elements read back from a key line or a tone into text: the
// marks gather into a letter's code until a space ends it, a word space adds
// a blank. What counts as a dash or which space a gap is stays with the
// reader, which knows how exact its timing is.
#pragma once

#include <string>

#include "receive/morse_code.h"

class MorseReadback {
 public:
  enum class Space { element, letter, word };

  // `unknown` stands for a code the Morse table does not hold.
  explicit MorseReadback(char unknown) : unknown_(unknown) {}

  void mark(bool dash) { code_ += dash ? '-' : '.'; }

  void space(Space space) {
    if (space == Space::element) return;
    end_letter();
    if (space == Space::word) text_ += ' ';
  }

  // A sign of the reader's own, such as a change of speed, after the letter
  // it ends.
  void sign(char c) {
    end_letter();
    text_ += c;
  }

  std::string text() {
    end_letter();
    return text_;
  }

 private:
  void end_letter() {
    if (!code_.empty()) text_ += morse_character_of(code_, unknown_);
    code_.clear();
  }

  char unknown_;
  std::string code_;
  std::string text_;
};
