#pragma once
// Character classes of the Unicode data the program was built with, the same
// on every Windows version and under Wine.
namespace marsolin::platform {

// The Alphabetic property (letters, letter numbers and other alphabetic marks).
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
// General category Nd (any script's 0-9).
bool is_decimal_digit(char32_t c);
// The Cased and Case_Ignorable properties, which decide the final sigma.
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

// The Unicode version of the tables ("15.0.0").
const char* unicode_version();

}  // namespace marsolin::platform
