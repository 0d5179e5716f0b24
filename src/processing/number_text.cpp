/*
 * Formats numbers for messages and reads the number at the start of a text, matching sign, digits,
 * fraction and exponent by hand before passing only that prefix to strtod.
 */
#include "processing/number_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace korvel {

std::string general_number_text(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    // %.15g writes negative zero as "-0"; it is shown as plain "0".
    if (text == "-0") text = "0";
    return text;
}

double leading_numeric_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // A sign or point with no digit, as in "+", "." or "-.x", gives 0 without calling strtod.
    if (digits == 0) return 0.0;
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    // Only the matched prefix reaches strtod, so "0x1A" gives 0 and "inf" gives 0 rather than
    // strtod's values, "2e5m" gives 200000 and "2e" gives 2.
    const std::string number(text.substr(start, i - start));
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace korvel
