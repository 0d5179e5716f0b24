#pragma once
// Text and number rules of the survey header, its file and the line
// headers: trimming, the numeric test of typed fields, the general number
// format and the "dd/mm/yyyy" dates of the header file.

#include <optional>
#include <string>

namespace korvel::header_text {

std::string trimmed(const std::string& text);
std::string upper(std::string text);
bool starts_with(const std::string& text, const std::string& prefix);
bool contains(const std::string& text, const std::string& part);
// The text cut to at most width characters.
std::string cut(const std::string& text, std::size_t width);

// A decimal number in the usual notation (sign, digits, point, exponent),
// blanks around it allowed; an empty text is not numeric.
bool is_numeric(const std::string& text);
// The value of a numeric text; nothing when it is not numeric.
std::optional<double> number_of(const std::string& text);
// The value of the leading number of a text, 0 when there is none
// (the way a number is taken from a field that may carry a unit).
double leading_number(const std::string& text);

// Whole number, halves to even.
long round_even(double value);

// Shortest text giving the value back, without a leading zero for
// magnitudes below 1 (".5", "-.25").
std::string general_number(double value);
std::string general_number_single(float value);
// Fixed decimals ("0.0" is 1, "0.00" is 2, "0" is 0).
std::string fixed(double value, int decimals);

// Cuts the first field off a line: blank, comma, apostrophe, semicolon
// and tab delimit; runs of blanks count once and "a , b" gives "a", "b".
std::string next_token(std::string& line);

// Day numbers (days since 30/12/1899, fraction = time of day).
std::string day_number_to_dmy(double day_number);       // "dd/mm/yyyy"
std::optional<double> dmy_to_day_number(const std::string& text);  // "d/m/yyyy", also "-" or "."

}  // namespace korvel::header_text
