/*
 * Serves glyph bitmaps and Unicode equivalents from three constant 256-entry tables filled by
 * included .inc files, so every uint8_t is a valid index and needs no bounds check.
 */
#include "console/font.h"

namespace {

constexpr int glyph_count = 256;

constexpr uint8_t tall_font[glyph_count][tall_cell_height_px] = {
#include "console/font_8x14.inc"
};

constexpr uint8_t short_font[glyph_count][short_cell_height_px] = {
#include "console/font_8x8.inc"
};

constexpr char16_t unicode_of[glyph_count] = {
#include "console/cp437_unicode.inc"
};

// Three bytes are enough because unicode_of holds 16-bit values. U+00B0 becomes C2 B0: 0xC0 | 2,
// then 0x80 | 0x30.
void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

const uint8_t* glyph_rows(uint8_t character, int cell_height) {
  if (cell_height == short_cell_height_px) return short_font[character];
  return tall_font[character];
}

char32_t cp437_to_unicode(uint8_t character) { return unicode_of[character]; }

std::string cp437_to_utf8(const std::string& text) {
  std::string out;
  // A lower bound: each character gives at least one byte, box-drawing ones three.
  out.reserve(text.size());
  for (char c : text) append_utf8(cp437_to_unicode(static_cast<uint8_t>(c)), out);
  return out;
}
