// The program's fixed number rules: rounding into 16-bit integers, shown
// whole numbers, 32-bit intermediates, and the number-to-text rule.
#pragma once

#include <cstdint>
#include <string>

// A real stored into a 16-bit integer: nearest, halves to even; out of range
// is the overflow error.
int16_t to_int16(double value);
// Whole degrees, kilometres and percents shown to the operator.
double shown_whole(double value);
// Intermediate results are kept as 32-bit reals between steps.
inline float store32(double value) { return static_cast<float>(value); }

// Number-to-text: leading blank when not negative, no trailing blank.
// 32-bit reals keep 7 significant digits, 64-bit reals 16; very large and
// very small magnitudes switch to the exponent form ("1E-05", "1.5E+07").
std::string number_text(int16_t value);
std::string number_text(int32_t value);
std::string number_text(float value);
std::string number_text(double value);
// The same text without its leading blank.
std::string number_digits(float value);
// A text of decimal digits alone whose value lies in [low, high].
bool whole_number_in(const std::string& text, int low, int high, int& value);

// The text-to-number conversion: blanks are ignored, reading stops at the
// first character that cannot belong to a number; no number reads as 0.
double number_value(const std::string& text);

// Division whose divisor comes from settings or files: a zero divisor goes to
// the error trap as "Division by zero" instead of giving inf or NaN.
double checked_divide(double dividend, double divisor);
