/*
 * Tests the day number, which counts days from 30 Dec 1899 as day 0 and holds the time of day as
 * its fraction. It is built by make_day_number, split back by split_day_number, written in fixed
 * formats, and read from date and time texts with a day-month or month-day preference.
 */
#include "shell/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

TEST(DayNumber, BuildsAndSplitsBack) {
    EXPECT_EQ(*make_day_number(1899, 12, 30), 0.0);
    // 30 and 31 Dec 1899 are days 0 and 1, so 1 Jan 1900 is day 2.
    EXPECT_EQ(*make_day_number(1900, 1, 1), 2.0);
    EXPECT_EQ(*make_day_number(2000, 1, 1), 36526.0);
    EXPECT_EQ(*make_day_number(2024, 2, 29), 45351.0);
    // A date that does not exist (29 Feb 2023, month 13) or an hour of 24 gives an empty optional
    // rather than a rolled-over day.
    EXPECT_FALSE(make_day_number(2023, 2, 29));
    EXPECT_FALSE(make_day_number(2024, 13, 1));
    EXPECT_FALSE(make_day_number(2024, 1, 1, 24, 0, 0));

    const double t = *make_day_number(2024, 3, 5, 14, 7, 9);
    const DateParts p = split_day_number(t);
    EXPECT_EQ(p.year, 2024); EXPECT_EQ(p.month, 3); EXPECT_EQ(p.day, 5);
    EXPECT_EQ(p.hour, 14); EXPECT_EQ(p.minute, 7); EXPECT_EQ(p.second, 9);

    // A time a hair below midnight rounds into the next day, not to 24:00:00.
    const DateParts q = split_day_number(*make_day_number(2024, 12, 31) + 0.9999999);
    EXPECT_EQ(q.year, 2025); EXPECT_EQ(q.month, 1); EXPECT_EQ(q.day, 1); EXPECT_EQ(q.hour, 0);

    // Before day 0 the fraction still runs forward.
    const DateParts r = split_day_number(-1.25);
    EXPECT_EQ(r.day, 29); EXPECT_EQ(r.hour, 6);
    EXPECT_EQ(*make_day_number(1899, 12, 29, 6), -1.25);

    // date_serial rolls out-of-range parts over instead of failing. Month 13 of 2024 is January
    // 2025, day 0 of March is 29 Feb, and month 0 is December of the year before.
    EXPECT_EQ(date_serial(2024, 13, 1), *make_day_number(2025, 1, 1));
    EXPECT_EQ(date_serial(2024, 3, 0), *make_day_number(2024, 2, 29));
    EXPECT_EQ(date_serial(2024, 0, 1), *make_day_number(2023, 12, 1));
    const double now = now_day_number();
    EXPECT_GT(now, 45000.0);
    EXPECT_EQ(today_day_number(), std::trunc(now));
}

TEST(DayNumber, Formats) {
    const double t = *make_day_number(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(format_dd_mm_yyyy(t), "05/03/2024");
    EXPECT_EQ(format_dd_mmm_yyyy(t), "05-Mar-2024");
    EXPECT_EQ(format_yy_mm_dd(t), "24-03-05");
    EXPECT_EQ(format_hh_nn_ss(t), "14-07-09");
    EXPECT_EQ(format_hh_mm(t), "14:07");
    EXPECT_EQ(format_general_date(t), "05/03/2024 14:07:09");
    EXPECT_EQ(format_general_date(std::trunc(t)), "05/03/2024");
    EXPECT_EQ(format_general_date(t - std::trunc(t)), "14:07:09");
    EXPECT_EQ(format_dd_mm_yyyy(kZeroDate), "30/12/1899");
    EXPECT_EQ(format_dd_mmm_yyyy(*make_day_number(1999, 12, 1)), "01-Dec-1999");
}

TEST(DayNumber, ParsesTheTextsReadersMeet) {
    const double may3 = *make_day_number(2024, 5, 3);
    const double mar5 = *make_day_number(2024, 3, 5);
    struct Case { const char* text; DateOrder order; std::optional<double> value; };
    // With month first, 13/05 cannot be month 13, so day-month is used instead. Two-digit years 30
    // and 29 read as 1930 and 2029. Impossible dates, missing parts and hour 25 give no value.
    const Case cases[] = {
        {"03/05/2024", DateOrder::day_month_year, may3},
        {"03/05/2024", DateOrder::month_day_year, mar5},
        {"3/5/24", DateOrder::month_day_year, mar5},
        {"13/05/2024", DateOrder::month_day_year, *make_day_number(2024, 5, 13)},  // falls back
        {"05-Mar-2024", DateOrder::day_month_year, mar5},
        {"5-MARCH-2024", DateOrder::day_month_year, mar5},
        {"2024-03-05", DateOrder::day_month_year, mar5},
        {"05.03.2024", DateOrder::day_month_year, mar5},
        {"1/1/30", DateOrder::day_month_year, *make_day_number(1930, 1, 1)},
        {"1/1/29", DateOrder::day_month_year, *make_day_number(2029, 1, 1)},
        {"05/03/2024 14:07:09", DateOrder::day_month_year, *make_day_number(2024, 3, 5, 14, 7, 9)},
        {"05/03/2024 2:07 PM", DateOrder::day_month_year, *make_day_number(2024, 3, 5, 14, 7, 0)},
        {"31/02/2024", DateOrder::day_month_year, std::nullopt},
        {"13/13/2024", DateOrder::day_month_year, std::nullopt},
        {"05/03", DateOrder::day_month_year, std::nullopt},
        {"", DateOrder::day_month_year, std::nullopt},
        {"a/b/c", DateOrder::day_month_year, std::nullopt},
        {"05/03/2024 25:00", DateOrder::day_month_year, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse_date_text(c.text, c.order);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            // Times are compared within 1e-9 of a day, since the fraction need not be exact.
            EXPECT_NEAR(*v, *c.value, 1e-9);
        }
    }
    // 12:30 AM is half past midnight; a minute of 60 and a word such as noon give no value.
    EXPECT_NEAR(*parse_time_text("12:30 AM"), time_fraction(0, 30, 0), 1e-12);
    EXPECT_NEAR(*parse_time_text("23:59:59"), time_fraction(23, 59, 59), 1e-12);
    EXPECT_FALSE(parse_time_text("12:60"));
    EXPECT_FALSE(parse_time_text("noon"));
}
