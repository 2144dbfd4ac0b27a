// The code-page-437 bitmap fonts of the screen and the character set's
// Unicode equivalents for screen dumps.
#pragma once

#include <cstdint>
#include <string>

constexpr int glyph_width_px = 8;
constexpr int tall_cell_height_px = 14;   // text mode and 640x350 graphics
constexpr int short_cell_height_px = 8;   // 320x200 graphics

// The glyph of a character: cell_height bytes (14 or 8), one per pixel row,
// bit 7 the leftmost pixel. Other heights get the 14-row font.
const uint8_t* glyph_rows(uint8_t character, int cell_height);

// Characters 0-31 and 127 are the screen's pictures (smileys, arrows ...),
// not control codes; 0 shows as a blank, 255 as a no-break space.
char32_t cp437_to_unicode(uint8_t character);
std::string cp437_to_utf8(const std::string& text);
