/*
 * Unpacks each 0xRRGGBB pixel into three bytes, red first, and has libpng write them: 0x2345F7
 * becomes 23, 45, F7.
 */
#include "console/png.h"

#include <png.h>

namespace {

constexpr int bytes_per_pixel = 3;

}  // namespace

bool write_png(const std::string& path, const std::vector<uint32_t>& rgb, int width, int height) {
  std::vector<uint8_t> bytes;
  bytes.reserve(rgb.size() * bytes_per_pixel);
  for (uint32_t pixel : rgb) {
    bytes.push_back(pixel >> 16);
    bytes.push_back((pixel >> 8) & 0xFF);
    bytes.push_back(pixel & 0xFF);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 means rows packed without padding, so rgb must hold width x height pixels.
  bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr);
  png_image_free(&image);
  return written;
}
