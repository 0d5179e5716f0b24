#pragma once
// Short names for the text and number rules the survey header, its file
// and the line headers use; all of them go through the shared rules.

#include "shell/date_time.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <optional>
#include <string>

namespace korvel::header_text {

inline std::string trimmed(const std::string& text) { return trim(text); }
inline std::string upper(const std::string& text) { return to_upper(text); }
inline bool starts_with(const std::string& text, const std::string& prefix) {
    return korvel::starts_with(text, prefix);
}
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
// The text cut to at most width characters.
inline std::string cut(const std::string& text, std::size_t width) {
    return text.size() > width ? text.substr(0, width) : text;
}

inline bool is_numeric(const std::string& text) { return korvel::is_numeric(text); }
// The value of a numeric text; nothing when it is not numeric.
inline std::optional<double> number_of(const std::string& text) {
    double v = 0;
    if (!parse_number(text, v)) return std::nullopt;
    return v;
}
inline double leading_number(const std::string& text) { return korvel::leading_number(text); }
// The whole number of a LONG field; 0, as for text that is not a number, when
// the value does not fit the field.
inline long round_even(double value) { return static_cast<long>(long_field(value).value_or(0)); }

inline std::string general_number(double value) { return format_general(value); }
inline std::string general_number_single(float value) { return format_general_single(value); }
// A threshold is a single-precision value: the digits the single holds.
inline std::string threshold_number(double value) {
    return fits_single(value) ? format_general_single(static_cast<float>(value)) : format_general(value);
}
inline std::string fixed(double value, int decimals) { return format_fixed(value, decimals); }

inline std::string day_number_to_dmy(double day_number) { return format_dd_mm_yyyy(day_number); }
inline std::optional<double> dmy_to_day_number(const std::string& text) {
    return parse_date_text(text, DateOrder::day_month_year);
}


}  // namespace korvel::header_text
