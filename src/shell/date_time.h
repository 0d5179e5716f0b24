#pragma once
// Dates and times as the program keeps them: a day number (double) counting
// days since 30 December 1899, its fraction the time of day. Day 0 is the
// "zero date" meaning no date. Before day 0 the whole part counts days back
// and the fraction still runs forward (-1.25 is 29/12/1899 06:00).
//
//   make_day_number(y, m, d [, h, n, s])   a valid calendar date -> day number
//   date_serial(y, m, d)                    months and days out of range carry over
//   time_fraction(h, n, s)                  time of day as a fraction of a day
//   split_day_number(t)                     -> DateParts, rounded to the second
//   now_day_number(), today_day_number()    local clock
//   is_valid_date(y, m, d)
//
// Writing:
//   format_dd_mm_yyyy(t)   "05/03/2024"      (dates in files)
//   format_dd_mmm_yyyy(t)  "05-Mar-2024"     (dates shown to the user)
//   format_yy_mm_dd(t)     "24-03-05"        (archive file)
//   format_hh_nn_ss(t)     "14-07-09"        (archive file)
//   format_hh_mm(t)        "14:07"
//   format_hh_nn_ss_colon(t) "14:07:09"
//   format_general_date(t) "05/03/2024 14:07:09"; the date alone when the time
//                          is midnight, the time alone on day 0
//
// Reading:
//   parse_date_text(text, order)   "d/m/yyyy", "d-m-yy", "d.m.yyyy", "dd-mmm-yyyy",
//                                  "yyyy-mm-dd", optionally followed by a time. The
//                                  preferred order decides "03/05/2024"; when that
//                                  order gives no valid date the other one is tried
//                                  ("13/05/2024" is 13 May either way). Two-digit
//                                  years: 00–29 are 2000–2029, 30–99 are 1930–1999.
//   parse_time_text(text)          "h:mm", "h:mm:ss", with optional AM/PM
//                                  -> fraction of a day

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

struct DateParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

enum class DateOrder { day_month_year, month_day_year };

inline constexpr double kZeroDate = 0.0;
inline constexpr double kOneMinute = 1.0 / 1440.0;

bool is_valid_date(int year, int month, int day);
int days_in_month(int year, int month);

std::optional<double> make_day_number(int year, int month, int day, int hour = 0,
                                      int minute = 0, int second = 0);
double date_serial(int year, int month, int day);
double time_fraction(int hour, int minute, int second);
DateParts split_day_number(double t);

double now_day_number();
double today_day_number();

std::string format_dd_mm_yyyy(double t);
std::string format_dd_mmm_yyyy(double t);
std::string format_yy_mm_dd(double t);
std::string format_hh_nn_ss(double t);
std::string format_hh_mm(double t);
std::string format_hh_nn_ss_colon(double t);
std::string format_general_date(double t);

std::optional<double> parse_date_text(std::string_view text,
                                      DateOrder order = DateOrder::day_month_year);
std::optional<double> parse_time_text(std::string_view text);

// "Jan" … "Dec" for 1 … 12.
const char* month_abbreviation(int month);

}  // namespace korvel
