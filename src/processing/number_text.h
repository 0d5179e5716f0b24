#pragma once
// Number texts of the processing messages and the numeric value of a line
// name.

#include <string>
#include <string_view>

namespace korvel {

// A number as it appears joined into a message: the shortest form with up
// to 15 significant digits, no leading blank ("150", "-2.5", "0.1").
std::string general_number_text(double value);

// The leading numeric part of a text (blanks before it skipped), 0 when the
// text does not start with a number: "1200N" gives 1200, "L5" gives 0.
double leading_numeric_value(std::string_view text);

}  // namespace korvel
