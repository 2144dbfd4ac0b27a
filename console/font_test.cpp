#include "console/font.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string glyph_bytes(uint8_t character, int height) {
  const uint8_t* rows = glyph_rows(character, height);
  return std::string(rows, rows + height);
}

TEST(Font, EveryVisibleCharacterHasItsOwnGlyphInBothHeights) {
  // Shared glyphs would mean a font's approximation slipped in (double box
  // lines drawn single, arrows drawn as triangles).
  for (int height : {tall_cell_height_px, short_cell_height_px}) {
    std::set<std::string> seen;
    for (int c = 1; c < 255; ++c) {
      if (c == ' ') continue;
      EXPECT_TRUE(seen.insert(glyph_bytes(c, height)).second)
          << "character " << c << " repeats a glyph, height " << height;
    }
  }
}

TEST(Font, BlocksAndBlanksHaveTheirGeometry) {
  for (int height : {tall_cell_height_px, short_cell_height_px}) {
    const uint8_t* full = glyph_rows(219, height);
    const uint8_t* lower = glyph_rows(220, height);
    const uint8_t* left = glyph_rows(221, height);
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(full[y], 0xFF) << height;
      EXPECT_EQ(lower[y], y < height / 2 ? 0x00 : 0xFF) << height << " row " << y;
      EXPECT_EQ(left[y], 0xF0) << height;
      EXPECT_EQ(glyph_rows(' ', height)[y], 0) << height;
      EXPECT_EQ(glyph_rows(0, height)[y], 0) << height;
    }
  }
}

TEST(Font, DoubleLineCornerIsNotTheSingleOne) {
  // The top-left double corner has two vertical strokes below its middle.
  const uint8_t* corner = glyph_rows(201, tall_cell_height_px);
  EXPECT_EQ(__builtin_popcount(corner[tall_cell_height_px - 1]), 4);
  EXPECT_NE(glyph_bytes(201, tall_cell_height_px), glyph_bytes(218, tall_cell_height_px));
}

TEST(Font, UnknownHeightsUseTheTallFont) {
  EXPECT_EQ(glyph_rows('A', 16), glyph_rows('A', tall_cell_height_px));
}

TEST(Cp437, ConvertsToUtf8) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"AZ az 09", "AZ az 09"},
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // double box top
      {"\xDA\xC4\xBF", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"},  // single box top
      {"\xF8\xF1\xAB", "\xC2\xB0\xC2\xB1\xC2\xBD"},              // degree, plus-minus, one half
      {"\xDB\xB0\xFE", "\xE2\x96\x88\xE2\x96\x91\xE2\x96\xA0"},  // blocks
      {"\x10\x1E\x18", "\xE2\x96\xBA\xE2\x96\xB2\xE2\x86\x91"},  // pictures, not controls
      {"\x7F\xE1\x81", "\xE2\x8C\x82\xC3\x9F\xC3\xBC"},          // house, sharp s, u umlaut
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_to_utf8(c.cp437), c.utf8) << c.utf8;
  EXPECT_EQ(cp437_to_unicode(0), U' ');
  EXPECT_EQ(cp437_to_unicode(255), U'\u00A0');
}

}  // namespace
