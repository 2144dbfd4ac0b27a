/*
 * Converts between numbers and text and guards rounding and division. Reals are printed by
 * splitting the magnitude into digits and a decimal exponent, from which the fixed or the exponent
 * form is built. Reading goes the other way: the longest numeric start of the text is cut out and
 * left to strtod. Rounding and division raise errors inside loops, so a return from raise_error
 * tests the value again and no bad result gets out.
 */
#include "console/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"

int16_t to_int16(double value) {
  for (;;) {
    double rounded = std::nearbyint(value);  // default rounding: halves to even
    // The range is tested after rounding: 32767.5 becomes 32768 and overflows, while -32768.5
    // becomes -32768 and fits. NaN fails both comparisons and is an error too.
    if (rounded >= -32768.0 && rounded <= 32767.0) return static_cast<int16_t>(rounded);
    raise_error(error::overflow);
  }
}

// Halves go up, unlike in to_int16: 2.5 gives 3 and -2.5 gives -2.
double shown_whole(double value) { return std::floor(value + 0.5); }

namespace {

// Significant digits (trailing zeros dropped) and the decimal exponent of
// the leading digit.
struct Decimal {
  std::string digits;
  int exponent;
};

Decimal decompose(double magnitude, int significant) {
  char buffer[64];
  // Rounding happens here and may carry into the exponent: 9999999.6 at 7 digits becomes digits
  // "1" with exponent 7.
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
  std::string text = buffer;
  size_t e = text.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, std::atoi(text.c_str() + e + 1)};
}

// No zero precedes the point: digits "123" give ".00123" with exponent -3, "12.3" with 1 and
// "12300" with 4.
std::string fixed_form(const Decimal& d) {
  if (d.exponent < 0) return "." + std::string(-d.exponent - 1, '0') + d.digits;
  size_t whole = d.exponent + 1;
  if (d.digits.size() <= whole) return d.digits + std::string(whole - d.digits.size(), '0');
  return d.digits.substr(0, whole) + "." + d.digits.substr(whole);
}

std::string exponent_form(const Decimal& d, char letter) {
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%c%c%02d", letter, d.exponent < 0 ? '-' : '+',
                std::abs(d.exponent));
  return text + tail;
}

// Fixed form from 1E-03 up to the last whole number the precision holds.
std::string real_text(double value, int significant, char exponent_letter) {
  std::string sign = value < 0 ? "-" : " ";
  // Negative zero also ends here, so it shows no minus sign.
  if (value == 0) return " 0";
  Decimal d = decompose(std::fabs(value), significant);
  bool fixed = d.exponent >= -3 && d.exponent < significant;
  return sign + (fixed ? fixed_form(d) : exponent_form(d, exponent_letter));
}

}  // namespace

std::string number_text(int16_t value) { return number_text(static_cast<int32_t>(value)); }

std::string number_text(int32_t value) {
  // Widened first, because negating the lowest 32-bit value would overflow.
  std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : value);
  return (value < 0 ? "-" : " ") + digits;
}

std::string number_text(float value) { return real_text(value, 7, 'E'); }
std::string number_text(double value) { return real_text(value, 16, 'D'); }

std::string number_digits(float value) {
  std::string text = number_text(value);
  return text[0] == ' ' ? text.substr(1) : text;
}

// For example, "1 2.5D+3x" is compacted, cut before the x and passed on as "12.5e+3", giving
// 12500.
double number_value(const std::string& text) {
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\t') compact += c;
  size_t i = 0;
  auto digits = [&] {
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
  };
  if (i < compact.size() && (compact[i] == '-' || compact[i] == '+')) ++i;
  digits();
  if (i < compact.size() && compact[i] == '.') ++i, digits();
  std::string number = compact.substr(0, i);
  if (i < compact.size() && (compact[i] == 'E' || compact[i] == 'e' || compact[i] == 'D' ||
                             compact[i] == 'd')) {
    size_t mark = i++;
    if (i < compact.size() && (compact[i] == '-' || compact[i] == '+')) ++i;
    size_t exponent_start = i;
    digits();
    // The letter becomes e because strtod does not know D. Without exponent digits the letter is
    // dropped, so "5E" reads as 5.
    if (i > exponent_start) number += "e" + compact.substr(mark + 1, i - mark - 1);
  }
  return std::strtod(number.c_str(), nullptr);
}

double checked_divide(double dividend, double divisor) {
  while (divisor == 0) raise_error(error::division_by_zero);
  return dividend / divisor;
}

// Signs and blanks are refused, leading zeros are allowed, and value stays untouched on failure.
bool whole_number_in(const std::string& text, int low, int high, int& value) {
  constexpr size_t most_digits = 9;  // stays inside an int
  if (text.empty() || text.size() > most_digits ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int number = std::atoi(text.c_str());
  if (number < low || number > high) return false;
  value = number;
  return true;
}
