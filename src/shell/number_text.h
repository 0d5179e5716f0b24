#pragma once
// Numbers to and from text, the one place every reader and writer goes
// through so that all files and messages agree.
//
// Reading a field:
//   is_numeric(text)             optional sign, digits, optional point and digits,
//                                optional exponent (E or D); blanks around allowed;
//                                empty is not numeric
//   parse_number(text, value)    is_numeric and the conversion in one pass (hot paths)
//   to_double(text)              the value of a numeric text; 0 when not numeric
//   leading_number(text)         the number the text begins with ("100N" -> 100),
//                                0 when none; blanks inside are skipped
//   line_coordinate(name)        a survey line's coordinate: its leading number, negative
//                                when the letter after it is S or W ("100S" -> -100,
//                                "2000W" -> -2000, "150N" -> 150); the one rule for
//                                base lines, transmitter lines and gradient levels
//   line_order_less(a, b)        the order lines are listed in: by line_coordinate (S and
//                                W below N and E: 200S, 100S, 0, 100N, 1000N), equal
//                                coordinates by name; names that do not begin with a
//                                number after all others, by name
//   sort_line_names(names)       names put in that order
//   round_half_even(x)           nearest whole number, halves to the even one; held at
//                                the limits of long long beyond them, 0 for NaN
//   whole_number(x, lo, hi)      round_half_even when the result lies within lo..hi, nothing
//                                when it does not (or x is not finite): a value that does
//                                not fit its field is not a number for that field
//   long_field(x)                whole_number within a LONG column (32 bits)
//   to_long(text)                numeric text rounded halves-to-even; 0 when not numeric
//                                or beyond long long
//   to_single(x)                 the value rounded through single precision
//   fits_single(x)               finite and within the range of a single-precision value
//
// Writing a number (the patterns of the files):
//   format_number(x, "0.00")     any of "0", "00", "000", "0.0" … "0.000000",
//                                "0.000000e+00", "0.0000e+0", with literal text after
//                                the pattern kept ("0.00 " ends with a blank)
//   format_fixed(x, decimals)    the same as "0" / "0.0" / "0.00" … by count
//   format_exponent(x, d, e)     "0.<d zeros>e+<e zeros>": mantissa with d decimals,
//                                exponent signed, at least e digits
//   format_general(x)            the shortest text of a double: up to 15 significant
//                                digits, no trailing zeros, no leading zero below 1
//                                (".5", "-.25"), "1E+15" / "1E-05" outside 1e-4 … 1e15
//   format_general_single(x)     the same for a single-precision value: the fewest
//                                digits that read back as the same single (.001f
//                                gives ".001", 16777215f all eight digits),
//                                exponent form from 1e7
//   format_signed(x)             general format with a leading blank when not
//                                negative (" 12", "-3", " .5"); also for
//   format_signed_single(x)      single values, and
//   format_signed_int(n)         whole numbers (" 7", "-7")
//
// Fixed and exponent patterns round the value's 15-digit decimal form with
// halves away from zero, so 2.5 gives "3" and 1.005 gives "1.01" as a reader
// of the decimal text expects. A result that shows only zeros carries no
// minus sign ("0.0", never "-0.0").
//
// Right-aligned fields: combine with align_right / align_right_min (text_utils.h).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

bool is_numeric(std::string_view text);
bool parse_number(std::string_view text, double& value);
double to_double(std::string_view text);
double leading_number(std::string_view text);
double line_coordinate(std::string_view name);
bool line_order_less(std::string_view a, std::string_view b);
void sort_line_names(std::vector<std::string>& names);
// The names a line is chosen from, by coordinate; with_all puts "ALL" first.
std::vector<std::string> line_choices(std::vector<std::string> names, bool with_all);

long long round_half_even(double x);
std::optional<long long> whole_number(double x, long long lo, long long hi);
inline constexpr long long kLongFieldMin = INT32_MIN;
inline constexpr long long kLongFieldMax = INT32_MAX;
inline std::optional<long long> long_field(double x) { return whole_number(x, kLongFieldMin, kLongFieldMax); }
long long to_long(std::string_view text);
inline double to_single(double x) { return static_cast<double>(static_cast<float>(x)); }
// A value a single-precision field can hold: finite, and not beyond the
// largest single (it would be written back as infinity).
inline bool fits_single(double x) {
    constexpr double largest = std::numeric_limits<float>::max();
    return x >= -largest && x <= largest;
}

std::string format_number(double x, std::string_view pattern);
std::string format_fixed(double x, int decimals, int min_integer_digits = 1);
std::string format_exponent(double x, int decimals, int min_exponent_digits,
                            bool plus_sign = true);

std::string format_general(double x);
std::string format_general_single(float x);
std::string format_signed(double x);
std::string format_signed_single(float x);
std::string format_signed_int(long long n);

}  // namespace korvel
