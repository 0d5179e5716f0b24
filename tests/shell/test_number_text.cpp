#include "shell/number_text.h"

#include <gtest/gtest.h>

#include <climits>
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

TEST(NumberFormat, GeneralAndSigned) {
    struct Case { double x; const char* text; };
    const Case doubles[] = {{0, "0"}, {12, "12"}, {-3, "-3"}, {0.5, ".5"}, {-0.25, "-.25"},
                            {100.125, "100.125"}, {1.0 / 3, ".333333333333333"},
                            {0.1 + 0.2, ".3"}, {0.0001, ".0001"}, {0.00001, "1E-05"},
                            {123456789012345.0, "123456789012345"}, {1e15, "1E+15"},
                            {-1.5e-7, "-1.5E-07"}, {2.5e100, "2.5E+100"}};
    for (const auto& c : doubles) EXPECT_EQ(format_general(c.x), c.text) << c.x;

    const struct { float x; const char* text; } singles[] = {
        {0.1f, ".1"}, {12.7f, "12.7"}, {1234567.f, "1234567"}, {12345678.f, "1.234568E+07"},
        {-0.333333343f, "-.3333333"}, {99999.f, "99999"}};
    for (const auto& c : singles) EXPECT_EQ(format_general_single(c.x), c.text) << c.x;

    EXPECT_EQ(format_signed(5), " 5");
    EXPECT_EQ(format_signed(0), " 0");
    EXPECT_EQ(format_signed(-0.0), " 0");
    EXPECT_EQ(format_signed(0.5), " .5");
    EXPECT_EQ(format_signed(-99999), "-99999");
    EXPECT_EQ(format_signed_single(0.2f), " .2");
    EXPECT_EQ(format_signed_int(17), " 17");
    EXPECT_EQ(format_signed_int(-1), "-1");
}
