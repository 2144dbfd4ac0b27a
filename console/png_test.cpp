/*
 * Writes a small picture with write_png, reads it back through libpng and compares pixels and
 * size; a second test expects false for a path in a missing folder.
 */
#include "console/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

namespace {

std::vector<uint32_t> read_back(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A failed read leaves width and height untouched, so the caller's zeros show up as mismatches
  // too.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set before PNG_IMAGE_SIZE, which depends on the format: 5 x 3 pixels of 3 bytes make 45.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr);
  width = image.width;
  height = image.height;
  std::vector<uint32_t> rgb;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3)
    rgb.push_back(uint32_t(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
  return rgb;
}

TEST(Png, WritesThePixelsItIsGiven) {
  const int width = 5, height = 3;
  std::vector<uint32_t> rgb(width * height);
  // Unequal sides and differing pixels make swapped dimensions or misplaced pixels show.
  for (int i = 0; i < width * height; ++i) rgb[i] = (0x2345F7u * (i + 1)) & 0xFFFFFF;
  std::string path = (std::filesystem::temp_directory_path() / "vexlo_png_test.png").string();
  ASSERT_TRUE(write_png(path, rgb, width, height));
  int read_width = 0, read_height = 0;
  EXPECT_EQ(read_back(path, read_width, read_height), rgb);
  EXPECT_EQ(read_width, width);
  EXPECT_EQ(read_height, height);
  std::remove(path.c_str());
}

TEST(Png, ReportsAnUnwritablePath) {
  std::vector<uint32_t> rgb(4, 0);
  EXPECT_FALSE(write_png("/nonexistent-folder/x.png", rgb, 2, 2));
}

}  // namespace
