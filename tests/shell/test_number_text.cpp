#include "shell/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <string>
#include <vector>
#include <cmath>
#include <limits>
#include <optional>

using namespace korvel;

TEST(NumericField, AcceptsTheUsualNotationOnly) {
    const char* numeric[] = {"0", "12", "-3", "+4", "12.5", "-.5", "5.", "1e5", "1.5E-03",
                             "-2.5e+3", "1.0D+03", " 7 ", "00012"};
    const char* not_numeric[] = {"", " ", "-", ".", "e5", "1e", "1e+", "1.2.3", "12a", "1,5",
                                 "N=3", "0x10", "--1", "1 2", "inf", "nan"};
    for (auto t : numeric) EXPECT_TRUE(is_numeric(t)) << t;
    for (auto t : not_numeric) EXPECT_FALSE(is_numeric(t)) << t;
}

TEST(NumericField, ConvertsAndRoundsHalvesToEven) {
    EXPECT_DOUBLE_EQ(to_double("-2.5e+3"), -2500.0);
    EXPECT_DOUBLE_EQ(to_double("1.0D+03"), 1000.0);
    EXPECT_DOUBLE_EQ(to_double("+.25"), 0.25);
    EXPECT_DOUBLE_EQ(to_double("junk"), 0.0);
    double v = 1;
    EXPECT_FALSE(parse_number("12x", v));
    EXPECT_EQ(v, 1);

    struct Case { double x; long long r; };
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                          {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7.0, 7}};
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c.x), c.r) << c.x;
    EXPECT_EQ(to_long("3.5"), 4);
    EXPECT_EQ(to_long("4.5"), 4);
}

TEST(NumericField, ValueThatDoesNotFitItsFieldIsNotANumberForIt) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double x; std::optional<long long> r; };
    const Case cases[] = {{2147483647.4, 2147483647}, {2147483647.6, std::nullopt},
                          {-2147483648.5, -2147483648LL}, {-2147483649.0, std::nullopt},
                          {9e99, std::nullopt}, {-9e99, std::nullopt}, {inf, std::nullopt},
                          {std::nan(""), std::nullopt}, {2.5, 2}};
    for (const auto& c : cases) EXPECT_EQ(long_field(c.x), c.r) << c.x;
    EXPECT_EQ(whole_number(33, 1, 32), std::nullopt);
    EXPECT_EQ(whole_number(0x1p63, LLONG_MIN, LLONG_MAX), std::nullopt);
    // Held at the limits, never undefined.
    EXPECT_EQ(round_half_even(9e99), LLONG_MAX);
    EXPECT_EQ(round_half_even(-inf), LLONG_MIN);
    EXPECT_EQ(round_half_even(std::nan("")), 0);
    EXPECT_EQ(to_long("9e99"), 0);
}

TEST(NumericField, LeadingNumberOfText) {
    EXPECT_DOUBLE_EQ(leading_number("100N"), 100.0);
    EXPECT_DOUBLE_EQ(leading_number("0.125Hz"), 0.125);
    EXPECT_DOUBLE_EQ(leading_number(" -1 2.5E"), -12.5);
    EXPECT_DOUBLE_EQ(leading_number("L100"), 0.0);
    EXPECT_DOUBLE_EQ(leading_number(""), 0.0);
}

// A line's coordinate: S and W lie on the negative side of the grid.
TEST(NumericField, LineCoordinateOfALineName) {
    struct Case { const char* name; double value; };
    for (const Case& c : {Case{"100N", 100}, Case{"100S", -100}, Case{" 100s ", -100}, Case{"2000W", -2000},
                          Case{"250E", 250}, Case{"100", 100}, Case{"-50N", -50}, Case{"12.5 S", -12.5},
                          Case{"L100S", 0}, Case{"", 0}, Case{"S", 0}})
        EXPECT_DOUBLE_EQ(line_coordinate(c.name), c.value) << c.name;
}

// Lines are listed by coordinate, south and west below north and east, not
// as text (where 100000N came before 100N); names without a number last.
TEST(LineOrder, ByCoordinateThenByName) {
    std::vector<std::string> names = {"100000N", "10000N", "1000N", "100N", "Base", "200S", "100S",
                                      "0",       "100E",   "50W",   "L7",   "2.5",  "100"};
    sort_line_names(names);
    EXPECT_EQ(names, (std::vector<std::string>{"200S", "100S", "50W", "0", "2.5", "100", "100E", "100N", "1000N",
                                               "10000N", "100000N", "Base", "L7"}));
    EXPECT_FALSE(line_order_less("100N", "100N"));
}

// Every list a line is chosen from goes by coordinate, and "ALL", where it
// is offered, comes first however many lines follow.
TEST(LineOrder, ChoicesPutAllFirst) {
    const std::vector<std::string> names = {"1000N", "Base", "100000N", "10000N", "100S"};
    const std::vector<std::string> sorted = {"100S", "1000N", "10000N", "100000N", "Base"};
    EXPECT_EQ(line_choices(names, false), sorted);
    std::vector<std::string> with_all = sorted;
    with_all.insert(with_all.begin(), "ALL");
    EXPECT_EQ(line_choices(names, true), with_all);
    EXPECT_EQ(line_choices({}, true), std::vector<std::string>{"ALL"});
}

TEST(NumberFormat, Patterns) {
    struct Case { double x; const char* pattern; const char* text; };
    const Case cases[] = {
        {0.0, "0", "0"},
        {2.5, "0", "3"},  // halves away from zero, as the written files have them
        {-2.5, "0", "-3"},
        {7, "00", "07"},
        {123, "00", "123"},
        {5, "000", "005"},
        {3.14159, "0.0", "3.1"},
        {0.05, "0.0", "0.1"},
        {1.005, "0.00", "1.01"},  // the decimal text, not the binary neighbour
        {-0.04, "0.0", "0.0"},    // no "-0.0"
        {9.996, "0.00", "10.00"},
        {1234.5678, "0.0000", "1234.5678"},
        {0.1f, "0.000000", "0.100000"},
        {1e20, "0", "100000000000000000000"},
        {12.3, "0.00 ", "12.30 "},
        {12345.678, "0.000000e+00", "1.234568e+04"},
        {0.00012345, "0.000000e+00", "1.234500e-04"},
        {-6.5e-120, "0.000000e+00", "-6.500000e-120"},
        {0.0, "0.000000e+00", "0.000000e+00"},
        {12345, "0.0000e+0", "1.2345e+4"},
        {9.99996, "0.0000e+0", "1.0000e+1"},
        {-0.0012, "0.0000e+0", "-1.2000e-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number(c.x, c.pattern), c.text) << c.x << " " << c.pattern;
    EXPECT_EQ(format_fixed(2.345, 2), "2.35");
    EXPECT_EQ(format_exponent(2.5e7, 1, 2), "2.5e+07");
}

namespace {

// The value's 15-digit decimal form: its digits, and the power of ten of
// the first.
void decimal_form(double x, std::string& digits, int& exponent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    digits.clear();
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits.push_back(*p);
    exponent = x == 0 ? 0 : std::atoi(p + 1);
}

// Cuts a digit text to `keep` digits, rounding halves away from zero; true
// when the rounding carried out of the first digit (one digit more then).
bool round_text(std::string& text, std::size_t keep) {
    const bool up = keep < text.size() && text[keep] >= '5';
    text.resize(keep);
    for (std::size_t i = text.size(); up && i-- > 0;) {
        if (text[i] != '9') {
            ++text[i];
            return false;
        }
        text[i] = '0';
    }
    if (up) text.insert(text.begin(), '1');
    return up;
}

// The fixed text worked out by hand from the 15-digit form: round that
// text at the decimals wanted.
std::string fixed_by_hand(double x, int decimals, int min_int) {
    std::string digits;
    int exponent = 0;
    decimal_form(x, digits, exponent);
    // Digits before the point, then the decimals, padded with zeros.
    std::string text = exponent >= 0 ? digits : std::string(static_cast<std::size_t>(-exponent), '0') + digits;
    const int point = exponent >= 0 ? exponent + 1 : 1;
    while (static_cast<int>(text.size()) < point + decimals + 1) text.push_back('0');
    round_text(text, static_cast<std::size_t>(point + decimals));
    const std::size_t int_len = text.size() - static_cast<std::size_t>(decimals);
    std::string whole = text.substr(0, int_len);
    while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
    if (whole == "0" && min_int == 0 && text.find_first_not_of('0') != std::string::npos) whole.clear();
    while (static_cast<int>(whole.size()) < min_int) whole.insert(whole.begin(), '0');
    std::string out = whole;
    if (decimals > 0) out += "." + text.substr(int_len);
    if (x < 0 && text.find_first_not_of('0') != std::string::npos) out.insert(out.begin(), '-');
    return out;
}

// The exponent text worked out by hand the same way: the 15-digit form's
// leading digits, a carry moving the exponent.
std::string exponent_by_hand(double x, int decimals, int min_exp_digits) {
    std::string digits;
    int exponent = 0;
    decimal_form(x, digits, exponent);
    if (round_text(digits, static_cast<std::size_t>(decimals + 1))) {
        digits.pop_back();
        ++exponent;
    }
    std::string out = x < 0 && digits.find_first_not_of('0') != std::string::npos ? "-" : "";
    out += digits.substr(0, 1);
    if (decimals > 0) out += "." + digits.substr(1);
    std::string e = std::to_string(std::abs(exponent));
    while (static_cast<int>(e.size()) < min_exp_digits) e.insert(e.begin(), '0');
    return out + (exponent < 0 ? "e-" : "e+") + e;
}

// Values a survey holds (positions, halves, UTM northings, tiny and large
// magnitudes, powers of ten) and random values, many just either side of a
// rounding half.
std::vector<double> formatting_values() {
    std::vector<double> values = {0,      0.5,   1.5,      2.5,        -2.5,     0.125,    0.0625,  37.5,
                                  1.005,  2.675, 9.995,    99.9949,    99.995,   1e-9,     1e9,     6543210.55,
                                  -0.004, -0.005, 0.049999, 123456.785, 4.35,    1e15 / 3, 2.5e-5,  0.3,
                                  1e-20,  1e20,  9.99995e19, 0.001,    1000,     9.9999999999999995, 1e-300};
    unsigned long long seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
    };
    for (int i = 0; i < 20000; ++i) {
        const double scale = std::pow(10.0, std::floor(next() * 44) - 22);
        values.push_back((next() - 0.3) * scale);
        // Near a half of the last place kept.
        const double step = std::pow(10.0, std::floor(next() * 12) - 6);
        values.push_back((std::floor(next() * 100000) + 0.5) * step * (1 + (next() - 0.5) * 1e-13));
    }
    return values;
}

}  // namespace

TEST(NumberFormat, ExponentTextMatchesTheDecimalFormRoundedByHand) {
    for (double x : formatting_values())
        for (int decimals = 0; decimals <= 8; ++decimals)
            ASSERT_EQ(format_exponent(x, decimals, 2), exponent_by_hand(x, decimals, 2))
                << std::setprecision(17) << x << " " << decimals;
}

TEST(NumberFormat, FixedTextMatchesTheDecimalFormRoundedByHand) {
    for (double x : formatting_values())
        for (int decimals = 0; decimals <= 6; ++decimals)
            for (int min_int : {0, 1, 3})
                ASSERT_EQ(format_fixed(x, decimals, min_int), fixed_by_hand(x, decimals, min_int))
                    << std::setprecision(17) << x << " " << decimals << " " << min_int;
}

TEST(NumberFormat, GeneralAndSigned) {
    struct Case { double x; const char* text; };
    const Case doubles[] = {{0, "0"}, {12, "12"}, {-3, "-3"}, {0.5, ".5"}, {-0.25, "-.25"},
                            {100.125, "100.125"}, {1.0 / 3, ".333333333333333"},
                            {0.1 + 0.2, ".3"}, {0.0001, ".0001"}, {0.00001, "1E-05"},
                            {123456789012345.0, "123456789012345"}, {1e15, "1E+15"},
                            {-1.5e-7, "-1.5E-07"}, {2.5e100, "2.5E+100"}};
    for (const auto& c : doubles) EXPECT_EQ(format_general(c.x), c.text) << c.x;

    // A single is written with the fewest digits that read back as the same
    // single: no digits of its double widening, none lost to a fixed count.
    const struct { float x; const char* text; } singles[] = {
        {0.1f, ".1"}, {12.7f, "12.7"}, {1234567.f, "1234567"}, {0.001f, ".001"},
        {12345678.f, "1.2345678E+07"}, {16777215.f, "1.6777215E+07"}, {1e7f, "1E+07"},
        {-0.333333343f, "-.33333334"}, {99999.f, "99999"}, {1000.1f, "1000.1"},
        {0.3f, ".3"}, {1e-5f, "1E-05"}, {3.4028235e38f, "3.4028235E+38"}, {1.4e-45f, "1E-45"}};
    for (const auto& c : singles) {
        const std::string text = format_general_single(c.x);
        EXPECT_EQ(text, c.text) << c.x;
        EXPECT_EQ(static_cast<float>(to_double(text)), c.x) << text;
    }

    EXPECT_EQ(format_signed(5), " 5");
    EXPECT_EQ(format_signed(0), " 0");
    EXPECT_EQ(format_signed(-0.0), " 0");
    EXPECT_EQ(format_signed(0.5), " .5");
    EXPECT_EQ(format_signed(-99999), "-99999");
    EXPECT_EQ(format_signed_single(0.2f), " .2");
    EXPECT_EQ(format_signed_int(17), " 17");
    EXPECT_EQ(format_signed_int(-1), "-1");
}
