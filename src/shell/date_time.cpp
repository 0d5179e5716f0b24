#include "shell/date_time.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace korvel {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date.
long long days_from_civil(long long y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const long long kEpochOffset = days_from_civil(1899, 12, 30);

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int digits_value(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

int month_of_name(std::string_view s) {
    if (s.size() < 3) return 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(s[i]))) return 0;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        for (int k = 0; k < 3; ++k)
            if (std::tolower(static_cast<unsigned char>(s[static_cast<std::size_t>(k)])) !=
                std::tolower(static_cast<unsigned char>(kMonths[static_cast<std::size_t>(m)][k])))
                same = false;
        if (same) return m + 1;
    }
    return 0;
}

int full_year(std::string_view s) {
    const int v = digits_value(s);
    if (s.size() <= 2) return v < 30 ? 2000 + v : 1900 + v;
    return v;
}

std::optional<double> date_of(int y, int m, int d) {
    if (y < 100 || y > 9999) return std::nullopt;
    return make_day_number(y, m, d);
}

}  // namespace

const char* month_abbreviation(int month) {
    return (month >= 1 && month <= 12) ? kMonths[static_cast<std::size_t>(month - 1)] : "";
}

int days_in_month(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

double time_fraction(int hour, int minute, int second) {
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::optional<double> make_day_number(int year, int month, int day, int hour, int minute,
                                      int second) {
    if (!is_valid_date(year, month, day)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const double days = static_cast<double>(days_from_civil(year, month, day) - kEpochOffset);
    const double frac = time_fraction(hour, minute, second);
    // Before day 0 the time still runs forward from the start of the day.
    return days < 0 ? days - frac : days + frac;
}

double date_serial(int year, int month, int day) {
    // Months beyond 12 or below 1 move the year; days out of range move the date.
    long long y = year;
    long long m0 = static_cast<long long>(month) - 1;
    y += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
    m0 = ((m0 % 12) + 12) % 12;
    const long long first = days_from_civil(y, static_cast<int>(m0 + 1), 1);
    return static_cast<double>(first + (day - 1) - kEpochOffset);
}

DateParts split_day_number(double t) {
    DateParts p;
    if (!std::isfinite(t)) return p;
    double whole = std::trunc(t);
    long long seconds = std::llround(std::fabs(t - whole) * 86400.0);
    long long day_index = static_cast<long long>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        day_index += 1;
    }
    civil_from_days(day_index + kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>((seconds / 60) % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

double now_day_number() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return *make_day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

double today_day_number() { return std::trunc(now_day_number()); }

std::string format_dd_mm_yyyy(double t) {
    const DateParts p = split_day_number(t);
    return fmt::format("{:02}/{:02}/{:04}", p.day, p.month, p.year);
}

std::string format_dd_mmm_yyyy(double t) {
    const DateParts p = split_day_number(t);
    return fmt::format("{:02}-{}-{:04}", p.day, month_abbreviation(p.month), p.year);
}

std::string format_yy_mm_dd(double t) {
    const DateParts p = split_day_number(t);
    return fmt::format("{:02}-{:02}-{:02}", p.year % 100, p.month, p.day);
}

std::string format_hh_nn_ss(double t) {
    const DateParts p = split_day_number(t);
    return fmt::format("{:02}-{:02}-{:02}", p.hour, p.minute, p.second);
}

std::string format_hh_mm(double t) {
    const DateParts p = split_day_number(t);
    return fmt::format("{:02}:{:02}", p.hour, p.minute);
}

std::string format_hh_nn_ss_colon(double t) {
    const DateParts p = split_day_number(t);
    return fmt::format("{:02}:{:02}:{:02}", p.hour, p.minute, p.second);
}

std::string format_general_date(double t) {
    const DateParts p = split_day_number(t);
    const bool has_time = p.hour != 0 || p.minute != 0 || p.second != 0;
    const bool has_date = !(p.year == 1899 && p.month == 12 && p.day == 30);
    if (!has_date && has_time) return format_hh_nn_ss_colon(t);
    if (!has_time) return format_dd_mm_yyyy(t);
    return format_dd_mm_yyyy(t) + " " + format_hh_nn_ss_colon(t);
}

std::optional<double> parse_time_text(std::string_view text) {
    std::string_view s = trim_blanks(text);
    bool am = false;
    bool pm = false;
    if (s.size() >= 2) {
        const std::string_view tail = s.substr(s.size() - 2);
        const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(tail[0])));
        const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(tail[1])));
        if (b == 'M' && (a == 'A' || a == 'P')) {
            am = a == 'A';
            pm = a == 'P';
            s = trim_blanks(s.substr(0, s.size() - 2));
        }
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ':') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    for (auto part : parts)
        if (!all_digits(part) || part.size() > 2) return std::nullopt;
    int h = digits_value(parts[0]);
    const int n = digits_value(parts[1]);
    const int sec = parts.size() == 3 ? digits_value(parts[2]) : 0;
    if (am || pm) {
        if (h < 1 || h > 12) return std::nullopt;
        if (am && h == 12) h = 0;
        if (pm && h != 12) h += 12;
    }
    if (h > 23 || n > 59 || sec > 59) return std::nullopt;
    return time_fraction(h, n, sec);
}

std::optional<double> parse_date_text(std::string_view text, DateOrder order) {
    std::string_view s = trim_blanks(text);
    // The date is the text up to the first blank; whatever follows is a time.
    std::string_view time_text;
    const auto blank = s.find(' ');
    if (blank != std::string_view::npos) {
        time_text = trim_blanks(s.substr(blank + 1));
        s = s.substr(0, blank);
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/' || s[i] == '-' || s[i] == '.') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3) return std::nullopt;

    std::optional<double> date;
    const int named_first = month_of_name(parts[0]);
    const int named_second = month_of_name(parts[1]);
    if (named_second != 0 && all_digits(parts[0]) && all_digits(parts[2])) {
        date = date_of(full_year(parts[2]), named_second, digits_value(parts[0]));
    } else if (named_first != 0 && all_digits(parts[1]) && all_digits(parts[2])) {
        date = date_of(full_year(parts[2]), named_first, digits_value(parts[1]));
    } else if (all_digits(parts[0]) && all_digits(parts[1]) && all_digits(parts[2])) {
        const int a = digits_value(parts[0]);
        const int b = digits_value(parts[1]);
        if (parts[0].size() >= 3) {
            date = date_of(digits_value(parts[0]), b, digits_value(parts[2]));
        } else {
            const int y = full_year(parts[2]);
            const bool day_first = order == DateOrder::day_month_year;
            date = day_first ? date_of(y, b, a) : date_of(y, a, b);
            if (!date) date = day_first ? date_of(y, a, b) : date_of(y, b, a);
        }
    }
    if (!date) return std::nullopt;
    if (time_text.empty()) return date;
    const auto time = parse_time_text(time_text);
    if (!time) return std::nullopt;
    return *date < 0 ? *date - *time : *date + *time;
}

}  // namespace korvel
