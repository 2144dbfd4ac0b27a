// PNG files of the rendered picture (the headless "png" command, tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels, 0xRRGGBB, row by row. Returns false when
// the file cannot be written.
bool write_png(const std::string& path, const std::vector<uint32_t>& rgb, int width, int height);
