/*
 * Runs the script program inside a station folder and gives tests the means to check what it
 * leaves there. run_script() writes the script, starts the program through the shell and collects
 * its exit code and error text. Text screens are read as UTF-8 lines and compared by row and
 * column, while png pictures are decoded to packed RGB values and searched for pixels that differ
 * from a background. Rows and columns of text count from 1, pixels from 0.
 */
#include "tests/support/script_runner.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "console/render.h"

StationFolder::StationFolder(const std::vector<std::string>& setup_lines) {
  std::string setup;
  for (const std::string& line : setup_lines) setup += line + "\r\n";
  put("setup.par", setup);
  put("MS_SKED", "");
}

std::vector<std::string> example_setup(const std::string& display_type) {
  return {"1",     "KP20LE", "24.94", "60.17", "OH2XX", "OH2XX", "2.5", "800",
          "10.5",  "1",      display_type, "60", "ON", "ON", "3"};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

ScriptRun run_script(const StationFolder& station, const std::string& script) {
  write_file(station.file("test.script"), script);
  // The cd lets test.script and runner.err be plain names inside the station folder, and the
  // single quotes keep paths with spaces whole.
  std::string command = "cd '" + station.path() + "' && '" VEXLO_SCRIPT_PATH
                        "' test.script 2> runner.err";
  int status = std::system(command.c_str());
  ScriptRun run;
  // A run ended by a signal has no exit status and is reported as -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = read_file(station.file("runner.err"));
  return run;
}

// A file that cannot be opened reads as an empty string and so gives a screen of no rows.
std::vector<std::string> read_screen(const std::string& path) {
  std::istringstream in(read_file(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {
// Byte offset of the n-th (0-based) UTF-8 character.
size_t utf8_offset(const std::string& s, int n) {
  // Each step passes a lead byte and then its continuation bytes (10xxxxxx). With "é=x" and n = 2
  // the offset is 3, as é takes two bytes. A short line stops at its size.
  size_t i = 0;
  for (int k = 0; k < n && i < s.size(); ++k) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}
}  // namespace

std::string screen_text(const std::vector<std::string>& screen, int row, int first, int last) {
  if (row < 1 || row > static_cast<int>(screen.size())) return "";
  const std::string& line = screen[row - 1];
  // last is inclusive: columns 3 to 5 run from the offset of character 2 up to that of character
  // 5, three characters. Past the end of the line both offsets equal its size, which gives an
  // empty string.
  size_t from = utf8_offset(line, first - 1), to = utf8_offset(line, last);
  return line.substr(from, to - from);
}

std::string trim_right(const std::string& line) {
  size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? "" : line.substr(0, end + 1);
}

testing::AssertionResult shows(const std::vector<std::string>& screen, int row, int column,
                               const std::string& text) {
  int characters = 0;
  // Counts characters, not bytes, by skipping continuation bytes, so that the range matches the
  // columns screen_text() expects.
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  std::string shown = screen_text(screen, row, column, column + characters - 1);
  if (shown == text) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "row " << row << " column " << column << " shows \""
                                     << shown << "\", not \"" << text << "\"";
}

namespace {

// A png dump's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
struct Picture {
  int width = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture read_picture(const std::string& png_path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_path.c_str())) return {};
  // Set between the two read calls, this makes libpng convert any png to three bytes a pixel; the
  // buffer size below depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  bool read = png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr);
  Picture picture{static_cast<int>(image.width), {}};
  png_image_free(&image);
  if (!read) return {};
  for (size_t at = 0; at + 2 < bytes.size(); at += 3)
    picture.pixels.push_back(uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2]);
  return picture;
}

}  // namespace

// The foreground colour of a text cell of a 640 x 350 picture of an 80 x 25
// screen: the colour of the cell that is not its background, or -1.
int cell_foreground(const std::string& png_path, int row, int column) {
  Picture picture = read_picture(png_path);
  if (picture.pixels.empty()) return -1;
  constexpr int cell_width = 8, cell_height = 14;
  // Row 2, column 3 starts at x = 16, y = 14.
  int x0 = (column - 1) * cell_width, y0 = (row - 1) * cell_height;
  // The top left pixel of the cell is taken as its background. A differing pixel whose colour is
  // not among the 16 of the palette is passed over, and the scan goes on.
  uint32_t background = picture.at(x0, y0);
  for (int y = y0; y < y0 + cell_height; ++y)
    for (int x = x0; x < x0 + cell_width; ++x)
      if (picture.at(x, y) != background)
        for (int colour = 0; colour < 16; ++colour)
          if (palette_rgb(colour) == picture.at(x, y)) return colour;
  return -1;
}

int rightmost_drawn_x(const std::string& png_path, int top_y, int bottom_y) {
  Picture picture = read_picture(png_path);
  if (picture.pixels.empty()) return -1;
  // The background is the pixel at the right edge of row top_y. Columns are scanned from right to
  // left over top_y to bottom_y inclusive, so the first differing pixel is the rightmost; -1 means
  // an unreadable picture or a strip of one colour.
  uint32_t background = picture.at(picture.width - 1, top_y);
  for (int x = picture.width - 1; x >= 0; --x)
    for (int y = top_y; y <= bottom_y; ++y)
      if (picture.at(x, y) != background) return x;
  return -1;
}
