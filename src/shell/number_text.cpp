#include "shell/number_text.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstring>
#include <system_error>

namespace korvel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the number at the start of `s` in the program's notation, or 0.
// Sets `has_d_exponent` when the exponent letter is D (Fortran style).
std::size_t scan_number(std::string_view s, bool& has_d_exponent) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    has_d_exponent = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && is_digit(s[i])) { ++i; ++digits; }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) { ++i; ++digits; }
    }
    if (digits == 0) return 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t exp_digits = 0;
        while (j < n && is_digit(s[j])) { ++j; ++exp_digits; }
        if (exp_digits > 0) {
            has_d_exponent = (s[i] == 'd' || s[i] == 'D');
            i = j;
        }
    }
    return i;
}

// Converts a span already known to be a valid number.
double convert_number(std::string_view s, bool has_d_exponent) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double value = 0.0;
    if (has_d_exponent) {
        std::string copy(s);
        for (char& c : copy)
            if (c == 'd' || c == 'D') c = 'e';
        fast_float::from_chars(copy.data(), copy.data() + copy.size(), value);
    } else {
        const auto result = fast_float::from_chars(s.data(), s.data() + s.size(), value);
        if (result.ec != std::errc{} && result.ec != std::errc::result_out_of_range) value = 0.0;
    }
    return negative ? -value : value;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The value as decimal digits d0.d1d2… × 10^exponent, at most 17 digits.
struct Decimal {
    bool negative = false;
    char digits[18] = {};
    int count = 0;
    int exponent = 0;

    bool all_zero() const {
        for (int i = 0; i < count; ++i)
            if (digits[i] != '0') return false;
        return true;
    }
};

// The digits and exponent of a text in scientific form ("-1.25e-03").
Decimal decimal_from_scientific(const char* p, const char* end) {
    Decimal d;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p)
        if (is_digit(*p) && d.count < 17) d.digits[d.count++] = *p;
    if (p < end && *p == 'e') {
        ++p;
        int e = 0;
        std::from_chars(*p == '+' ? p + 1 : p, end, e);
        d.exponent = e;
    }
    return d;
}

Decimal decimal_of(double x, int significant) {
    char buf[48];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                                   significant - 1);
    return decimal_from_scientific(buf, res.ptr);
}

// Keeps the first `keep` digits, rounding halves away from zero.
void round_digits(Decimal& d, int keep) {
    if (keep >= d.count) return;
    if (keep < 0) {
        d.count = 1;
        d.digits[0] = '0';
        d.exponent = 0;
        return;
    }
    const bool up = d.digits[keep] >= '5';
    d.count = keep;
    if (!up) {
        if (d.count == 0) {
            d.count = 1;
            d.digits[0] = '0';
            d.exponent = 0;
        }
        return;
    }
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
        ++d.digits[i];
    } else {
        // Carry out of the first digit (9.99 -> 10.0, or 0.6 of the last place -> 1).
        for (int j = d.count; j > 0; --j) d.digits[j] = d.digits[j - 1];
        d.digits[0] = '1';
        ++d.count;
        ++d.exponent;
        if (d.count > 17) d.count = 17;
    }
}

char digit_at(const Decimal& d, int index) {
    return (index >= 0 && index < d.count) ? d.digits[index] : '0';
}

std::string non_finite_text(double x) {
    if (std::isnan(x)) return "NaN";
    return x < 0 ? "-Inf" : "Inf";
}

// Shortest general text with `significant` digits at most; exponent form
// when the decimal exponent is `max_fixed_exponent` or more, or below -4.
std::string general_layout(Decimal d, int max_fixed_exponent) {
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    std::string out;
    if (d.negative) out.push_back('-');
    if (d.exponent >= max_fixed_exponent || d.exponent < -4) {
        out.push_back(d.digits[0]);
        if (d.count > 1) {
            out.push_back('.');
            out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
        }
        out.push_back('E');
        out.push_back(d.exponent < 0 ? '-' : '+');
        const int e = std::abs(d.exponent);
        if (e < 10) out.push_back('0');
        out += std::to_string(e);
        return out;
    }
    if (d.exponent >= 0) {
        for (int i = 0; i <= d.exponent; ++i) out.push_back(digit_at(d, i));
        if (d.count > d.exponent + 1) {
            out.push_back('.');
            out.append(d.digits + d.exponent + 1, static_cast<std::size_t>(d.count - d.exponent - 1));
        }
    } else {
        out.push_back('.');
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits, static_cast<std::size_t>(d.count));
    }
    return out;
}

std::string general_text(double x, int significant, int max_fixed_exponent) {
    if (!std::isfinite(x)) return non_finite_text(x);
    if (x == 0.0) return "0";
    return general_layout(decimal_of(x, significant), max_fixed_exponent);
}

}  // namespace

bool is_numeric(std::string_view text) {
    const std::string_view s = trim_blanks(text);
    bool d_exp = false;
    return !s.empty() && scan_number(s, d_exp) == s.size();
}

bool parse_number(std::string_view text, double& value) {
    const std::string_view s = trim_blanks(text);
    bool d_exp = false;
    if (s.empty() || scan_number(s, d_exp) != s.size()) return false;
    value = convert_number(s, d_exp);
    return true;
}

double to_double(std::string_view text) {
    double value = 0.0;
    return parse_number(text, value) ? value : 0.0;
}

namespace {

// The number a text begins with, blanks, tabs and line feeds skipped
// wherever they stand, and the first character after it ('\0' at the end).
double leading_number_and_next(std::string_view text, char& next) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact.push_back(c);
    bool d_exp = false;
    const std::size_t n = scan_number(compact, d_exp);
    next = n < compact.size() ? compact[n] : '\0';
    if (n == 0) return 0.0;
    return convert_number(std::string_view(compact).substr(0, n), d_exp);
}

}  // namespace

double leading_number(std::string_view text) {
    char next = 0;
    return leading_number_and_next(text, next);
}

double line_coordinate(std::string_view name) {
    char next = 0;
    const double v = leading_number_and_next(name, next);
    // South and west of the grid's origin are the negative sides.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(next)));
    return letter == 'S' || letter == 'W' ? -v : v;
}

bool line_order_less(std::string_view a, std::string_view b) {
    auto numbered = [](std::string_view name) {
        bool d_exp = false;
        std::string compact;
        for (char c : name)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact.push_back(c);
        return scan_number(compact, d_exp) > 0;
    };
    const bool na = numbered(a), nb = numbered(b);
    if (na != nb) return na;
    if (na) {
        const double ca = line_coordinate(a), cb = line_coordinate(b);
        if (ca != cb) return ca < cb;
    }
    return a < b;
}

void sort_line_names(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return line_order_less(a, b); });
}

std::vector<std::string> line_choices(std::vector<std::string> names, bool with_all) {
    sort_line_names(names);
    if (with_all) names.insert(names.begin(), "ALL");
    return names;
}

long long round_half_even(double x) {
    // Beyond the range the cast would be undefined; those who must refuse
    // such a value ask whole_number.
    if (std::isnan(x)) return 0;
    if (x >= 0x1p63) return std::numeric_limits<long long>::max();
    if (x < -0x1p63) return std::numeric_limits<long long>::min();
    const double lower = std::floor(x);
    const double diff = x - lower;
    double r = lower;
    if (diff > 0.5) {
        r = lower + 1.0;
    } else if (diff == 0.5) {
        r = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    }
    return static_cast<long long>(r);
}

std::optional<long long> whole_number(double x, long long lo, long long hi) {
    if (!(x >= -0x1p63 && x < 0x1p63)) return std::nullopt;  // NaN and infinities too
    const long long r = round_half_even(x);
    if (r < lo || r > hi) return std::nullopt;
    return r;
}

long long to_long(std::string_view text) {
    double value = 0.0;
    if (!parse_number(text, value)) return 0;
    return whole_number(value, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max())
        .value_or(0);
}

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};  // all exact

// A scaled value rounded to a whole number, halves away from zero, when it
// lies clear of a half: the 15-digit decimal form and the scaling move a
// value below 1e10 far less than the 1e-4 kept, so both roundings agree.
// False near a half, where only the full decimal path decides.
bool round_clear_of_half(double y, unsigned long long& r) {
    const double whole = std::floor(y);
    const double frac = y - whole;
    if (std::fabs(frac - 0.5) < 1e-4) return false;
    r = static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1u : 0u);
    return true;
}

// The fixed text of a value whose scaled magnitude is below 1e10, with the
// digits from one integer. False when the value needs the full path.
bool fixed_fast(double x, int decimals, int min_integer_digits, std::string& out) {
    if (decimals > 9) return false;
    const double y = std::fabs(x) * kPowersOfTen[decimals];
    unsigned long long r = 0;
    if (!(y < 1e10) || !round_clear_of_half(y, r)) return false;
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, r);
    const int count = static_cast<int>(res.ptr - digits);
    const int int_digits = std::max(count - decimals, 0);
    out.clear();
    if (x < 0 && r != 0) out.push_back('-');
    // A value that rounds to nothing still shows its one zero ("0.00", never ".00").
    const int min_int = r == 0 ? std::max(min_integer_digits, 1) : min_integer_digits;
    for (int i = int_digits; i < min_int; ++i) out.push_back('0');
    out.append(digits, static_cast<std::size_t>(int_digits));
    if (decimals > 0) {
        out.push_back('.');
        for (int k = count - int_digits; k < decimals; ++k) out.push_back('0');
        out.append(digits + int_digits, static_cast<std::size_t>(count - int_digits));
    }
    return true;
}

}  // namespace

std::string format_fixed(double x, int decimals, int min_integer_digits) {
    if (!std::isfinite(x)) return non_finite_text(x);
    if (decimals < 0) decimals = 0;
    std::string out;
    if (fixed_fast(x, decimals, min_integer_digits, out)) return out;
    Decimal d = decimal_of(x, 15);
    round_digits(d, d.exponent + 1 + decimals);
    out.reserve(static_cast<std::size_t>(24 + decimals));
    if (d.negative && !d.all_zero()) out.push_back('-');
    const int int_digits = d.exponent >= 0 ? d.exponent + 1 : 0;
    for (int i = int_digits; i < min_integer_digits; ++i) out.push_back('0');
    for (int i = 0; i < int_digits; ++i) out.push_back(digit_at(d, i));
    if (decimals > 0) {
        out.push_back('.');
        for (int k = 1; k <= decimals; ++k) out.push_back(digit_at(d, d.exponent + k));
    }
    return out;
}

namespace {

// The first `keep` significant digits of a value, as decimal_of(x, 15)
// followed by round_digits(keep) gives them, from one scaled integer.
// False for a value that needs the full path (zero, extreme magnitudes, a
// near half).
bool leading_digits_fast(double x, int keep, Decimal& d) {
    if (keep < 1 || keep > 9) return false;
    const double ax = std::fabs(x);
    if (!(ax >= 1e-20 && ax < 1e20)) return false;
    int exponent = static_cast<int>(std::floor(std::log10(ax)));
    const int shift = keep - 1 - exponent;
    if (shift > 22 || shift < -22) return false;
    const double y = shift >= 0 ? ax * kPowersOfTen[shift] : ax / kPowersOfTen[-shift];
    // The logarithm can be one off beside a power of ten.
    if (y < kPowersOfTen[keep - 1] || y >= kPowersOfTen[keep]) return false;
    unsigned long long r = 0;
    if (!round_clear_of_half(y, r)) return false;
    if (static_cast<double>(r) == kPowersOfTen[keep]) {
        r /= 10;  // 9.99… rounds up to the next power of ten
        ++exponent;
    }
    d = Decimal{};
    d.negative = x < 0;
    d.exponent = exponent;
    const auto res = std::to_chars(d.digits, d.digits + keep, r);
    d.count = static_cast<int>(res.ptr - d.digits);
    return d.count == keep;
}

}  // namespace

std::string format_exponent(double x, int decimals, int min_exponent_digits, bool plus_sign) {
    if (!std::isfinite(x)) return non_finite_text(x);
    if (decimals < 0) decimals = 0;
    Decimal d;
    if (x == 0.0 || !leading_digits_fast(x, decimals + 1, d)) {
        d = decimal_of(x, 15);
        if (x == 0.0) d.exponent = 0;
        round_digits(d, decimals + 1);
    }
    std::string out;
    if (d.negative && !d.all_zero()) out.push_back('-');
    out.push_back(digit_at(d, 0));
    if (decimals > 0) {
        out.push_back('.');
        for (int k = 1; k <= decimals; ++k) out.push_back(digit_at(d, k));
    }
    out.push_back('e');
    if (d.exponent < 0) {
        out.push_back('-');
    } else if (plus_sign) {
        out.push_back('+');
    }
    const std::string e = std::to_string(std::abs(d.exponent));
    for (int i = static_cast<int>(e.size()); i < min_exponent_digits; ++i) out.push_back('0');
    out += e;
    return out;
}

std::string format_number(double x, std::string_view pattern) {
    // Pattern: zeros (whole digits), optionally "." and zeros (decimals),
    // optionally "e+"/"e-"/"E+"/"E-" and zeros (exponent digits); any text
    // after that is written as it stands.
    std::size_t i = 0;
    int int_zeros = 0;
    while (i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#')) {
        if (pattern[i] == '0') ++int_zeros;
        ++i;
    }
    int decimals = 0;
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        while (i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#')) {
            ++decimals;
            ++i;
        }
    }
    std::string out;
    if (i + 1 < pattern.size() && (pattern[i] == 'e' || pattern[i] == 'E') &&
        (pattern[i + 1] == '+' || pattern[i + 1] == '-')) {
        const bool plus = pattern[i + 1] == '+';
        const bool upper = pattern[i] == 'E';
        i += 2;
        int exp_zeros = 0;
        while (i < pattern.size() && pattern[i] == '0') {
            ++exp_zeros;
            ++i;
        }
        out = format_exponent(x, decimals, exp_zeros, plus);
        if (upper) {
            for (char& c : out)
                if (c == 'e') c = 'E';
        }
    } else {
        out = format_fixed(x, decimals, int_zeros);
        // "#.##" style patterns drop a lone leading zero.
        if (int_zeros == 0 && decimals > 0) {
            const std::size_t z = (!out.empty() && out[0] == '-') ? 1 : 0;
            if (out.size() > z + 1 && out[z] == '0' && out[z + 1] == '.') out.erase(z, 1);
        }
    }
    out.append(pattern.substr(i));
    return out;
}

std::string format_general(double x) {
    if (x == 0.0) return "0";
    return general_text(x, 15, 15);
}

std::string format_general_single(float x) {
    if (x == 0.0f) return "0";
    if (!std::isfinite(x)) return non_finite_text(x);
    // The fewest digits that read back as the same single: a single carries
    // no more than it was given, so .001 stays ".001", and 16777215 keeps all
    // its digits.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    return general_layout(decimal_from_scientific(buf, res.ptr), 7);
}

std::string format_signed(double x) {
    std::string text = format_general(x);
    if (text.front() != '-') text.insert(text.begin(), ' ');
    return text;
}

std::string format_signed_single(float x) {
    std::string text = format_general_single(x);
    if (text.front() != '-') text.insert(text.begin(), ' ');
    return text;
}

std::string format_signed_int(long long n) {
    return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

}  // namespace korvel
