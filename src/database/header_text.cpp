/*
 * Text and number helpers for the survey header: trimming and case, strict number parsing,
 * nearest-even rounding, shortest and fixed number text, splitting a line into tokens, and day
 * numbers to and from day/month/year text. number_of is the one strict parser, and is_numeric and
 * leading_number both go through it, so all three accept the same forms. Both date functions count
 * whole days from kEpoch, so for whole days each undoes the other.
 */
#include "database/header_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace korvel::header_text {

// Only spaces and tabs count as blank, and text made of nothing else gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string cut(const std::string& text, std::size_t width) {
    return text.size() > width ? text.substr(0, width) : text;
}

bool is_numeric(const std::string& text) {
    return number_of(text).has_value();
}

// Accepts an optional sign, then digits with an optional fraction (at least one digit in all),
// then an optional exponent that must have digits, and it must fill the whole trimmed text: ".5"
// and "5." pass, "." and "1e" do not. The scan turns away forms strtod would also take, such as
// inf, nan or hex. "1e400" passes the scan but overflows to infinity and is refused below.
std::optional<double> number_of(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) { ++i; ++digits; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) { ++i; ++digits; }
    }
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) { ++i; ++exp_digits; }
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    // strtod accepts everything the scan above let through.
    const double v = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Tries every prefix from the longest down, so "12.5kg" gives 12.5 and "1e" gives 1. Text with no
// numeric prefix gives 0.
double leading_number(const std::string& text) {
    const std::string t = trimmed(text);
    std::size_t end = 0;
    // Longest numeric prefix.
    for (std::size_t n = t.size(); n > 0; --n) {
        if (is_numeric(t.substr(0, n))) { end = n; break; }
    }
    return end == 0 ? 0.0 : *number_of(t.substr(0, end));
}

// nearbyint follows the current rounding mode. Under the default nearest-even mode, 2.5 gives 2
// and 3.5 gives 4.
long round_even(double value) {
    return static_cast<long>(std::nearbyint(value));
}

namespace {

std::string drop_leading_zero(std::string s) {
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    return s;
}

template <class T>
std::string shortest(T value) {
    if (value == 0) return "0";
    char buf[64];
    // Plain decimals over the usual range, exponent form beyond it.
    const double mag = std::fabs(static_cast<double>(value));
    std::to_chars_result r;
    // to_chars with a format but no precision writes the fewest digits that read back to the same
    // value, so the float overload keeps the float's digits: 0.1f gives ".1" after
    // drop_leading_zero, not the longer digits of the double.
    if (mag >= 1e-5 && mag < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    else
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return drop_leading_zero(std::string(buf, r.ptr));
}

}  // namespace

std::string general_number(double value) { return shortest(value); }
std::string general_number_single(float value) { return shortest(value); }

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    // "-0.0" reads as zero to the user.
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
    return s;
}

// Takes the first field off line and leaves line holding the rest, trimmed of spaces; the appended
// space makes sure a delimiter is always found. When a space ended the field and the rest starts
// with a comma, that comma is blanked. So "12 ,5" gives "12" and then "5", with no empty field
// between them.
std::string next_token(std::string& line) {
    const auto first = line.find_first_not_of(' ');
    std::string work = (first == std::string::npos ? std::string{} : line.substr(first)) + " ";
    if (work == " ") {
        line.clear();
        return {};
    }
    const auto cut_at = work.find_first_of(" ,';\t");
    const char delimiter = work[cut_at];
    std::string field = work.substr(0, cut_at);
    std::string rest = work.substr(cut_at + 1);
    const auto a = rest.find_first_not_of(' ');
    rest = a == std::string::npos ? std::string{} : rest.substr(a, rest.find_last_not_of(' ') - a + 1);
    if (delimiter == ' ' && !rest.empty() && rest[0] == ',') rest[0] = ' ';
    line = rest;
    return field;
}

namespace {

using namespace std::chrono;
constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};

}  // namespace

std::string day_number_to_dmy(double day_number) {
    // floor drops the fraction of the day, for negative numbers too, before the days are counted
    // from kEpoch.
    const auto day = kEpoch + days{static_cast<long>(std::floor(day_number))};
    const year_month_day ymd{day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return buf;
}

// Reads three groups of one to four digits in day, month, year order, separated by '/', '-' or '.'
// in any mix, with nothing after the year.
std::optional<double> dmy_to_day_number(const std::string& text) {
    const std::string t = trimmed(text);
    int part[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    int width[3] = {0, 0, 0};
    while (count < 3) {
        std::size_t start = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        if (i == start || i - start > 4) return std::nullopt;
        part[count] = std::stoi(t.substr(start, i - start));
        width[count] = static_cast<int>(i - start);
        ++count;
        if (count == 3) break;
        if (i >= t.size() || (t[i] != '/' && t[i] != '-' && t[i] != '.')) return std::nullopt;
        ++i;
    }
    if (i != t.size()) return std::nullopt;
    int y = part[2];
    // A one- or two-digit year is placed by a pivot, so 29 becomes 2029 and 30 becomes 1930. A
    // three-digit year is refused.
    if (width[2] <= 2) y += y < 30 ? 2000 : 1900;
    else if (width[2] != 4) return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(part[1])},
                             day{static_cast<unsigned>(part[0])}};
    if (!ymd.ok()) return std::nullopt;
    return static_cast<double>((sys_days{ymd} - kEpoch).count());
}

}  // namespace korvel::header_text
