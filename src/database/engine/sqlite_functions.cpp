// The program's SQL functions on SQLite: registered on every connection.

#include "database/engine/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace korvel::engine {

// ---------------------------------------------------------------- functions

namespace {

struct StDevState {
    long long n;
    double mean;
    double m2;
};

void stdev_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    auto* s = static_cast<StDevState*>(sqlite3_aggregate_context(ctx, sizeof(StDevState)));
    if (!s) return;
    double x = sqlite3_value_double(argv[0]);
    ++s->n;
    double d = x - s->mean;
    s->mean += d / static_cast<double>(s->n);
    s->m2 += d * (x - s->mean);
}

void stdev_final(sqlite3_context* ctx) {
    auto* s = static_cast<StDevState*>(sqlite3_aggregate_context(ctx, 0));
    long long sample = reinterpret_cast<intptr_t>(sqlite3_user_data(ctx));
    long long denom = s ? s->n - sample : 0;
    if (!s || denom <= 0 || s->n < 1 + sample) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_double(ctx, std::sqrt(std::max(0.0, s->m2 / static_cast<double>(denom))));
}

Value arg_value(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_value_int64(v)));
        case SQLITE_FLOAT: return Value(sqlite3_value_double(v));
        case SQLITE_NULL: return Value();
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return Value(std::string(p ? p : ""));
        }
    }
}

void result_text(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fn_date_text(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL) return sqlite3_result_null(ctx);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT)
        return result_text(ctx, date_time_text(sqlite3_value_double(argv[0])));
    result_text(ctx, arg_value(argv[0]).as_text());
}

void fn_cstr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Value v = arg_value(argv[0]);
    if (v.is_null()) return sqlite3_result_null(ctx);
    result_text(ctx, v.as_text());
}

// The leading number of a text, as the home platform's Val reads it.
void fn_val(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_result_value(ctx, argv[0]);
    std::string s = arg_value(argv[0]).as_text();
    std::string digits;
    for (char c : s) if (c != ' ' && c != '\t') digits += c;
    double d = std::strtod(digits.c_str(), nullptr);
    sqlite3_result_double(ctx, d);
}

void fn_left(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::string s = arg_value(argv[0]).as_text();
    long long n = std::max<long long>(0, sqlite3_value_int64(argv[1]));
    result_text(ctx, s.substr(0, static_cast<size_t>(std::min<long long>(n, static_cast<long long>(s.size())))));
}

void fn_right(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::string s = arg_value(argv[0]).as_text();
    size_t n = static_cast<size_t>(std::max<long long>(0, sqlite3_value_int64(argv[1])));
    result_text(ctx, n >= s.size() ? s : s.substr(s.size() - n));
}

void fn_mid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string s = arg_value(argv[0]).as_text();
    long long start = std::max<long long>(1, sqlite3_value_int64(argv[1]));
    if (static_cast<size_t>(start) > s.size()) return result_text(ctx, "");
    std::string r = s.substr(static_cast<size_t>(start - 1));
    if (argc > 2) {
        long long n = std::max<long long>(0, sqlite3_value_int64(argv[2]));
        if (static_cast<size_t>(n) < r.size()) r.resize(static_cast<size_t>(n));
    }
    result_text(ctx, r);
}

void fn_case(sqlite3_context* ctx, int, sqlite3_value** argv) {
    bool up = sqlite3_user_data(ctx) != nullptr;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string s = arg_value(argv[0]).as_text();
    for (char& c : s) c = static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c))
                                               : std::tolower(static_cast<unsigned char>(c)));
    result_text(ctx, s);
}

void fn_int(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::floor(sqlite3_value_double(argv[0])));
}

void fn_clng(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, arg_value(argv[0]).as_long());
}

void fn_cdbl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, arg_value(argv[0]).as_double());
}

void fn_sqr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::sqrt(sqlite3_value_double(argv[0])));
}

}  // namespace

void register_sqlite_functions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "StDev", 1, flags, reinterpret_cast<void*>(intptr_t{1}), nullptr,
                            stdev_step, stdev_final);
    sqlite3_create_function(db, "StDevP", 1, flags, reinterpret_cast<void*>(intptr_t{0}), nullptr,
                            stdev_step, stdev_final);
    sqlite3_create_function(db, "korvel_date_text", 1, flags, nullptr, fn_date_text, nullptr, nullptr);
    sqlite3_create_function(db, "korvel_cstr", 1, flags, nullptr, fn_cstr, nullptr, nullptr);
    sqlite3_create_function(db, "Val", 1, flags, nullptr, fn_val, nullptr, nullptr);
    sqlite3_create_function(db, "Left", 2, flags, nullptr, fn_left, nullptr, nullptr);
    sqlite3_create_function(db, "Right", 2, flags, nullptr, fn_right, nullptr, nullptr);
    sqlite3_create_function(db, "korvel_left", 2, flags, nullptr, fn_left, nullptr, nullptr);
    sqlite3_create_function(db, "korvel_right", 2, flags, nullptr, fn_right, nullptr, nullptr);
    sqlite3_create_function(db, "Mid", 2, flags, nullptr, fn_mid, nullptr, nullptr);
    sqlite3_create_function(db, "Mid", 3, flags, nullptr, fn_mid, nullptr, nullptr);
    sqlite3_create_function(db, "UCase", 1, flags, reinterpret_cast<void*>(intptr_t{1}), fn_case,
                            nullptr, nullptr);
    sqlite3_create_function(db, "LCase", 1, flags, nullptr, fn_case, nullptr, nullptr);
    sqlite3_create_function(db, "Int", 1, flags, nullptr, fn_int, nullptr, nullptr);
    sqlite3_create_function(db, "CLng", 1, flags, nullptr, fn_clng, nullptr, nullptr);
    sqlite3_create_function(db, "CDbl", 1, flags, nullptr, fn_cdbl, nullptr, nullptr);
    sqlite3_create_function(db, "Sqr", 1, flags, nullptr, fn_sqr, nullptr, nullptr);
}

}  // namespace korvel::engine
