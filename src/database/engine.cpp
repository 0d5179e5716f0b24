// The survey database engine on SQLite: connection, statements, values.

#include "database/engine_impl.h"

#include "shell/date_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace korvel {

// ---------------------------------------------------------------- helpers

bool ci_equal(std::string_view a, std::string_view b) { return CiEqual{}(a, b); }

std::string trim_copy(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

std::string unbracket(std::string_view name) {
    std::string n = trim_copy(name);
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') return n.substr(1, n.size() - 2);
    return n;
}

std::string bracket(std::string_view name) { return "[" + unbracket(name) + "]"; }

// ---------------------------------------------------------------- values

namespace {

bool parse_number(std::string_view text, double& out) {
    std::string s = trim_copy(text);
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

std::string real_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
    return fmt::format("{}", v);
}

}  // namespace

long long Value::as_long() const {
    switch (v_.index()) {
        case 1: return std::get<1>(v_);
        case 2: {
            double d = std::nearbyint(std::get<2>(v_));
            if (!(d > -9.2e18 && d < 9.2e18)) return 0;
            return static_cast<long long>(d);
        }
        case 3: {
            double d = 0;
            if (!parse_number(std::get<3>(v_), d)) return 0;
            return Value(d).as_long();
        }
        default: return 0;
    }
}

double Value::as_double() const {
    switch (v_.index()) {
        case 1: return static_cast<double>(std::get<1>(v_));
        case 2: return std::get<2>(v_);
        case 3: {
            double d = 0;
            return parse_number(std::get<3>(v_), d) ? d : 0.0;
        }
        default: return 0.0;
    }
}

std::string Value::as_text() const {
    switch (v_.index()) {
        case 1: return std::to_string(std::get<1>(v_));
        case 2: return real_text(std::get<2>(v_));
        case 3: return std::get<3>(v_);
        default: return "";
    }
}

// ---------------------------------------------------------------- dates
// The calendar is the shell's (shell/date_time.h); these keep the engine's
// own names for it.

double day_number(int year, int month, int day, int hour, int minute, double second) {
    const double d = date_serial(year, month, day);
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before day 0 the time still runs forward from the start of the day.
    return d < 0 ? d - frac : d + frac;
}

DateTimeParts from_day_number(double days) {
    const DateParts q = split_day_number(days);
    return DateTimeParts{q.year, q.month, q.day, q.hour, q.minute, q.second};
}

std::string date_time_text(double days) { return format_general_date(days); }

ColumnType column_type_of(std::string_view declared) {
    std::string t = trim_copy(declared);
    std::string up;
    for (char c : t) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto starts = [&](std::string_view p) { return up.rfind(p, 0) == 0; };
    if (up == "LONG" || starts("LONG ") || up == "INT" || up == "BIGINT" || up == "COUNTER" ||
        up == "AUTOINCREMENT")
        return ColumnType::integer_long;
    if (up == "INTEGER" || up == "SHORT" || up == "SMALLINT" || up == "BYTE")
        return ColumnType::integer_short;
    if (up == "SINGLE" || up == "REAL" || up == "FLOAT4" || up == "IEEESINGLE")
        return ColumnType::single;
    if (up == "DOUBLE" || up == "FLOAT" || up == "NUMBER" || up == "FLOAT8" || up == "IEEEDOUBLE")
        return ColumnType::double_;
    if (up == "DATETIME" || up == "DATE" || up == "TIME") return ColumnType::datetime;
    if (starts("TEXT") || starts("VARCHAR") || starts("CHAR") || up == "MEMO" || starts("STRING"))
        return ColumnType::text;
    return ColumnType::other;
}

// ---------------------------------------------------------------- binding

void bind_value(sqlite3* db, sqlite3_stmt* st, int index, const Value& v, ColumnType target) {
    int rc = SQLITE_OK;
    switch (v.type()) {
        case Value::Type::null: rc = sqlite3_bind_null(st, index); break;
        case Value::Type::integer:
            rc = sqlite3_bind_int64(st, index, v.as_long());
            break;
        case Value::Type::real: {
            double d = v.as_double();
            if (target == ColumnType::single) d = static_cast<double>(static_cast<float>(d));
            rc = sqlite3_bind_double(st, index, d);
            break;
        }
        case Value::Type::text: {
            std::string_view s = v.text_view();
            rc = sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            break;
        }
    }
    if (rc != SQLITE_OK) throw DbError(DbError::Kind::engine, sqlite3_errmsg(db), rc);
}

Value read_raw(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT: return Value(sqlite3_column_double(st, i));
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            int n = sqlite3_column_bytes(st, i);
            return Value(std::string(p ? p : "", static_cast<size_t>(n)));
        }
        default: return Value();
    }
}

Value read_value(sqlite3_stmt* st, int i, ColumnType type) {
    int kind = sqlite3_column_type(st, i);
    if (kind == SQLITE_NULL) return Value();
    switch (type) {
        case ColumnType::single:
            if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT)
                return Value(static_cast<double>(static_cast<float>(sqlite3_column_double(st, i))));
            break;
        case ColumnType::double_:
        case ColumnType::datetime:
            if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) return Value(sqlite3_column_double(st, i));
            break;
        case ColumnType::integer_long:
        case ColumnType::integer_short:
            if (kind == SQLITE_FLOAT) return Value(Value(sqlite3_column_double(st, i)).as_long());
            break;
        default: break;
    }
    return read_raw(st, i);
}

// ---------------------------------------------------------------- parameter targets

std::vector<std::string> parameter_targets(std::string_view sql, std::string* table) {
    // Cheap scan of the two statement forms that write bound values into
    // named columns: INSERT INTO t (a, b) VALUES (?, ?) and UPDATE t SET a = ?.
    std::vector<std::string> out;
    std::string s(sql);
    auto skip = [&](size_t& i) { while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i; };
    auto word = [&](size_t& i) -> std::string {
        skip(i);
        size_t b = i;
        if (i < s.size() && s[i] == '[') {
            while (i < s.size() && s[i] != ']') ++i;
            if (i < s.size()) ++i;
            return s.substr(b, i - b);
        }
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' ||
                                s[i] == '.'))
            ++i;
        return s.substr(b, i - b);
    };
    size_t i = 0;
    std::string w = word(i);
    if (ci_equal(w, "INSERT")) {
        std::string into = word(i);
        if (ci_equal(into, "OR")) { word(i); into = word(i); }
        if (!ci_equal(into, "INTO")) return out;
        std::string t = word(i);
        if (table) *table = unbracket(t);
        skip(i);
        if (i >= s.size() || s[i] != '(') return out;
        ++i;
        std::vector<std::string> cols;
        while (i < s.size()) {
            std::string c = word(i);
            cols.push_back(unbracket(c));
            skip(i);
            if (i < s.size() && s[i] == ',') { ++i; continue; }
            break;
        }
        if (i >= s.size() || s[i] != ')') return {};
        ++i;
        if (!ci_equal(word(i), "VALUES")) return {};
        skip(i);
        if (i >= s.size() || s[i] != '(') return {};
        ++i;
        size_t k = 0;
        while (i < s.size() && k < cols.size()) {
            skip(i);
            // Only a plain parameter maps to its column; anything else
            // (a literal, an expression) is skipped to the next comma.
            int depth = 0;
            bool param = false, other = false;
            while (i < s.size()) {
                char c = s[i];
                if (c == '\'') {
                    ++i;
                    while (i < s.size() && s[i] != '\'') ++i;
                    other = true;
                } else if (c == '(') {
                    ++depth; other = true;
                } else if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                } else if (c == '?' || c == ':' || c == '@') {
                    if (!param) {
                        param = true;
                        out.resize(out.size() + 1);
                        out.back() = other ? std::string() : cols[k];
                    } else {
                        out.push_back(std::string());
                    }
                } else if (!std::isspace(static_cast<unsigned char>(c))) {
                    if (!param) other = true;
                }
                ++i;
            }
            if (param && other && !out.empty()) out.back().clear();
            ++k;
            if (i < s.size() && s[i] == ',') ++i;
            else break;
        }
        return out;
    }
    if (ci_equal(w, "UPDATE")) {
        std::string t = word(i);
        if (table) *table = unbracket(t);
        if (!ci_equal(word(i), "SET")) return out;
        // col = ? [, col = ?]... up to WHERE; parameters after that feed no column.
        while (i < s.size()) {
            std::string c = unbracket(word(i));
            skip(i);
            if (i >= s.size() || s[i] != '=') return out;
            ++i;
            skip(i);
            bool plain = i < s.size() && (s[i] == '?' || s[i] == ':' || s[i] == '@');
            size_t b = i;
            int depth = 0;
            int params = 0;
            while (i < s.size()) {
                char ch = s[i];
                if (ch == '\'') { ++i; while (i < s.size() && s[i] != '\'') ++i; }
                else if (ch == '(') ++depth;
                else if (ch == ')') --depth;
                else if (ch == ',' && depth == 0) break;
                else if (ch == '?' || ch == ':' || ch == '@') ++params;
                else if (depth == 0 && (ch == 'W' || ch == 'w') &&
                         s.compare(i, 5, "WHERE") == 0) break;
                else if (depth == 0 && (ch == 'W' || ch == 'w') &&
                         ci_equal(std::string_view(s).substr(i, 5), "WHERE") &&
                         i > 0 && std::isspace(static_cast<unsigned char>(s[i - 1])))
                    break;
                ++i;
            }
            std::string expr = trim_copy(std::string_view(s).substr(b, i - b));
            bool only_param = plain && params == 1 &&
                              expr.find_first_of(" +-*/()") == std::string::npos;
            for (int p = 0; p < params; ++p) out.push_back(only_param && p == 0 ? c : std::string());
            if (i < s.size() && s[i] == ',') { ++i; continue; }
            break;
        }
        return out;
    }
    return out;
}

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

void register_functions(sqlite3* db) {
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

// ---------------------------------------------------------------- Database::Impl

Database::Impl::~Impl() { close(); }

void Database::Impl::require_open() const {
    if (!db) throw DbError(DbError::Kind::closed, "No database is open");
}

void Database::Impl::fail(int rc) const {
    if (rc == SQLITE_INTERRUPT) throw DbError::cancelled_by_user();
    throw DbError(DbError::Kind::engine, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
}

void Database::Impl::fail(int rc, const std::string& sql) const {
    (void)sql;
    fail(rc);
}

void Database::Impl::install_progress() {
    if (!db) return;
    if (!progress) {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        return;
    }
    // About a tenth of a millisecond of engine work between calls.
    sqlite3_progress_handler(db, 2000, [](void* self) -> int {
        // Nothing may be thrown through the engine: a failing handler stops the statement.
        try {
            return static_cast<Impl*>(self)->progress() ? 1 : 0;
        } catch (...) {
            return 1;
        }
    }, this);
}

Database::ProgressHandler Database::set_progress_handler(ProgressHandler handler) {
    ProgressHandler previous = std::move(impl_->progress);
    impl_->progress = std::move(handler);
    impl_->install_progress();
    return previous;
}

Database::OnePieceRunner Database::set_one_piece_runner(OnePieceRunner runner) {
    OnePieceRunner previous = std::move(impl_->one_piece);
    impl_->one_piece = std::move(runner);
    return previous;
}

void Database::Impl::end_transaction(const char* sql) {
    require_open();
    if (!one_piece) {
        run_translated(sql, nullptr);
        return;
    }
    // The handler belongs to the waiting thread: it must not run on the
    // runner's, and the call has no steps for it anyway.
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    int rc = SQLITE_OK;
    try {
        one_piece([this, sql, &rc] { rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); });
    } catch (...) {
        install_progress();
        throw;
    }
    install_progress();
    if (rc != SQLITE_OK) fail(rc, sql);
}

sqlite3_stmt* Database::Impl::cached(const std::string& sql) {
    require_open();
    auto it = stmt_cache.find(sql);
    if (it != stmt_cache.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        fail(rc, sql);
    }
    stmt_cache.emplace(sql, st);
    return st;
}

void Database::Impl::drop_caches() {
    for (auto& [sql, st] : stmt_cache) sqlite3_finalize(st);
    stmt_cache.clear();
    for (auto& [sql, t] : text_cache) sqlite3_finalize(t.stmt);
    text_cache.clear();
    meta_cache.clear();
    ++schema_version;
}

std::shared_ptr<TableMeta> Database::Impl::meta(std::string_view table) {
    require_open();
    std::string name = unbracket(table);
    auto it = meta_cache.find(name);
    if (it != meta_cache.end()) return it->second;
    auto m = std::make_shared<TableMeta>();
    {
        sqlite3_stmt* st = cached("SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                  "trim(name) = trim(?1) COLLATE NOCASE");
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) m->name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(rc);
        if (m->name.empty()) return nullptr;
    }
    sqlite3_stmt* st = nullptr;
    std::string sql = "SELECT name, type FROM pragma_table_info(?1)";
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    sqlite3_bind_text(st, 1, m->name.c_str(), -1, SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        FieldInfo f;
        f.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const unsigned char* t = sqlite3_column_text(st, 1);
        f.declared_type = t ? reinterpret_cast<const char*>(t) : "";
        f.type = column_type_of(f.declared_type);
        m->index.emplace(f.name, static_cast<int>(m->fields.size()));
        m->fields.push_back(std::move(f));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail(rc);
    meta_cache.emplace(name, m);
    return m;
}

void Database::Impl::close() {
    if (!db) return;
    drop_caches();
    for (Statement::Impl* s : statements) {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    statements.clear();
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    depth = 0;
    conn.reset();
    db = nullptr;
    path.clear();
    ++generation;
}

namespace {
bool starts_with_word(std::string_view sql, std::string_view w) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    return sql.size() - i >= w.size() && ci_equal(sql.substr(i, w.size()), w) &&
           (sql.size() - i == w.size() || !std::isalnum(static_cast<unsigned char>(sql[i + w.size()])));
}
bool removes_rows(std::string_view sql) {
    return starts_with_word(sql, "DELETE") || starts_with_word(sql, "REPLACE") ||
           starts_with_word(sql, "DROP");
}
bool is_ddl(std::string_view sql) {
    return starts_with_word(sql, "CREATE") || starts_with_word(sql, "ALTER") ||
           starts_with_word(sql, "DROP");
}
}  // namespace

void Database::Impl::run_translated(const std::string& sql, const Params* params) {
    require_open();
    const char* p = sql.c_str();
    const char* end = p + sql.size();
    bool any_ddl = false;
    while (p < end) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &st, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            fail(rc, sql);
        }
        std::string_view text(p, static_cast<size_t>(tail - p));
        p = tail;
        if (!st) continue;  // blank or comment
        if (is_ddl(text)) any_ddl = true;
        if (removes_rows(text)) ++shape_version;
        if (params && sqlite3_bind_parameter_count(st) > 0) {
            std::string table;
            std::vector<std::string> targets = parameter_targets(text, &table);
            std::shared_ptr<TableMeta> m;
            if (!table.empty()) {
                try { m = meta(table); } catch (const DbError&) { m = nullptr; }
            }
            int n = std::min<int>(sqlite3_bind_parameter_count(st), static_cast<int>(params->size()));
            for (int k = 0; k < n; ++k) {
                ColumnType ct = ColumnType::other;
                if (m && static_cast<size_t>(k) < targets.size() && !targets[k].empty()) {
                    auto f = m->index.find(targets[k]);
                    if (f != m->index.end()) ct = m->fields[static_cast<size_t>(f->second)].type;
                }
                try {
                    bind_value(db, st, k + 1, (*params)[static_cast<size_t>(k)], ct);
                } catch (...) {
                    sqlite3_finalize(st);
                    throw;
                }
            }
        }
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            if (any_ddl) drop_caches();
            fail(rc, sql);
        }
        ++data_version;
    }
    if (any_ddl) drop_caches();
}

// ---------------------------------------------------------------- Database

Database::Database() : impl_(std::make_shared<Impl>()) {}
Database::~Database() { impl_->close(); }

bool Database::is_jet_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    char head[20] = {};
    f.read(head, sizeof head);
    if (f.gcount() < 19) return false;
    std::string_view sig(head + 4, 15);
    return sig == "Standard Jet DB" || sig == "Standard ACE DB";
}

std::string Database::jet_file_message(const std::string& path) {
    return "The file " + path +
           " is a Microsoft Access (Jet/ACE) database. This program keeps each survey in its "
           "own database format and opens that kind of file by converting it into a new survey file: "
           "File > Open offers the conversion, korvel-batch --convert=OLD.mdb NEW.mdb makes it. "
           "The file has not been changed.";
}

namespace {
void configure(sqlite3* db) {
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, 5000);
    // A page cache of 64 MB keeps the readings' indexes in memory while an
    // import of a large survey adds to them. Temporary storage (the sorts
    // that build indexes, the journal of a statement that rewrites every
    // reading) stays in files: held in memory it would grow with the survey.
    // Neither setting writes to the survey file.
    sqlite3_exec(db, "PRAGMA cache_size = -65536; PRAGMA temp_store = FILE; PRAGMA threads = 2", nullptr, nullptr, nullptr);
    register_functions(db);
}
bool file_exists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return static_cast<bool>(f);
}
}  // namespace

void Database::create(const std::string& path) {
    close();
    if (file_exists(path)) throw DbError(DbError::Kind::engine, "Database already exists: " + path);
    try {
        impl_->conn = std::make_unique<SQLite::Database>(
            path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    } catch (const std::exception& e) {
        throw DbError(DbError::Kind::engine, e.what());
    }
    impl_->db = impl_->conn->getHandle();
    impl_->path = path;
    configure(impl_->db);
    impl_->install_progress();
    // Writing the schema cookie puts a real database file on disk at once.
    try {
        impl_->run_translated("PRAGMA user_version = 1", nullptr);
    } catch (...) {
        impl_->close();
        throw;
    }
}

void Database::open(const std::string& path) {
    close();
    if (!file_exists(path)) throw DbError(DbError::Kind::engine, "Could not find file '" + path + "'.");
    if (is_jet_file(path)) throw DbError(DbError::Kind::jet_file, jet_file_message(path));
    try {
        // One connection, used from one thread at a time.
        impl_->conn = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    } catch (const std::exception& e) {
        throw DbError(DbError::Kind::engine, e.what());
    }
    impl_->db = impl_->conn->getHandle();
    impl_->path = path;
    configure(impl_->db);
    impl_->install_progress();
    // Reading the schema is the first touch of the file: a file that is not
    // a database fails here, before anything could be written to it.
    char* err = nullptr;
    int rc = sqlite3_exec(impl_->db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string text = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        impl_->close();
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
            throw DbError(DbError::Kind::not_a_database, text, rc);
        throw DbError(DbError::Kind::engine, text, rc);
    }
}

void Database::close() { impl_->close(); }
bool Database::is_open() const { return impl_->db != nullptr; }
const std::string& Database::path() const { return impl_->path; }
sqlite3* Database::handle() { return impl_->db; }

Database::Impl::TextStmt* Database::Impl::text_cached(std::string_view sql) {
    require_open();
    auto it = text_cache.find(std::string(sql));
    if (it != text_cache.end()) return &it->second;
    if (is_ddl(sql)) return nullptr;
    const std::string translated = translate(sql);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, translated.c_str(), static_cast<int>(translated.size()),
                                SQLITE_PREPARE_PERSISTENT, &st, &tail);
    bool single = rc == SQLITE_OK && st != nullptr;
    if (single && tail) {
        for (const char* p = tail; *p; ++p)
            if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') single = false;
    }
    if (!single) {
        sqlite3_finalize(st);
        return nullptr;
    }
    TextStmt t;
    t.stmt = st;
    t.removes_rows = removes_rows(translated);
    std::string table;
    std::vector<std::string> targets = parameter_targets(translated, &table);
    if (!table.empty()) {
        std::shared_ptr<TableMeta> m;
        try { m = meta(table); } catch (const DbError&) {}
        if (m) {
            t.param_types.assign(targets.size(), ColumnType::other);
            for (size_t k = 0; k < targets.size(); ++k) {
                auto f = m->index.find(targets[k]);
                if (f != m->index.end()) t.param_types[k] = m->fields[static_cast<size_t>(f->second)].type;
            }
        }
    }
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        const char* decl = sqlite3_column_decltype(st, i);
        t.column_types.push_back(decl ? column_type_of(decl) : ColumnType::other);
    }
    if (text_cache.size() >= 512) {
        for (auto& [k, v] : text_cache) sqlite3_finalize(v.stmt);
        text_cache.clear();
    }
    return &text_cache.emplace(std::string(sql), std::move(t)).first->second;
}

namespace {

// Binds the parameters of a cached statement and resets it when done.
struct CachedRun {
    Database::Impl& db;
    Database::Impl::TextStmt& t;
    CachedRun(Database::Impl& d, Database::Impl::TextStmt& s, const Params& params) : db(d), t(s) {
        sqlite3_reset(t.stmt);
        sqlite3_clear_bindings(t.stmt);
        int n = std::min<int>(sqlite3_bind_parameter_count(t.stmt), static_cast<int>(params.size()));
        for (int k = 0; k < n; ++k) {
            ColumnType ct = static_cast<size_t>(k) < t.param_types.size() ? t.param_types[static_cast<size_t>(k)]
                                                                         : ColumnType::other;
            bind_value(db.db, t.stmt, k + 1, params[static_cast<size_t>(k)], ct);
        }
    }
    ~CachedRun() { sqlite3_reset(t.stmt); }
    bool step() {
        int rc = sqlite3_step(t.stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        sqlite3_reset(t.stmt);
        db.fail(rc);
    }
    Value get(int i) const {
        ColumnType ct = static_cast<size_t>(i) < t.column_types.size() ? t.column_types[static_cast<size_t>(i)]
                                                                       : ColumnType::other;
        return read_value(t.stmt, i, ct);
    }
};

}  // namespace

void Database::execute(std::string_view sql) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        if (t->removes_rows) ++impl_->shape_version;
        CachedRun run(*impl_, *t, {});
        while (run.step()) {}
        if (!sqlite3_stmt_readonly(t->stmt)) ++impl_->data_version;
        return;
    }
    impl_->run_translated(translate(sql), nullptr);
}

void Database::execute(std::string_view sql, const Params& params) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        if (t->removes_rows) ++impl_->shape_version;
        CachedRun run(*impl_, *t, params);
        while (run.step()) {}
        if (!sqlite3_stmt_readonly(t->stmt)) ++impl_->data_version;
        return;
    }
    impl_->run_translated(translate(sql), &params);
}

long long Database::changes() const {
    impl_->require_open();
    return sqlite3_changes64(impl_->db);
}

Statement Database::prepare(std::string_view sql) {
    impl_->require_open();
    Statement s;
    s.impl_ = std::make_unique<Statement::Impl>();
    auto& si = *s.impl_;
    si.db = impl_;
    si.generation = impl_->generation;
    si.sql = translate(sql);
    int rc = sqlite3_prepare_v3(impl_->db, si.sql.c_str(), static_cast<int>(si.sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &si.stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(si.stmt);
        si.stmt = nullptr;
        impl_->fail(rc, si.sql);
    }
    std::string table;
    std::vector<std::string> targets = parameter_targets(si.sql, &table);
    if (!table.empty()) {
        std::shared_ptr<TableMeta> m;
        try { m = impl_->meta(table); } catch (const DbError&) {}
        if (m) {
            si.param_types.assign(targets.size(), ColumnType::other);
            for (size_t k = 0; k < targets.size(); ++k) {
                auto f = m->index.find(targets[k]);
                if (f != m->index.end()) si.param_types[k] = m->fields[static_cast<size_t>(f->second)].type;
            }
        }
    }
    si.is_ddl = is_ddl(si.sql);
    impl_->statements.insert(&si);
    return s;
}

Value Database::scalar(std::string_view sql, const Params& params) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        CachedRun run(*impl_, *t, params);
        if (!run.step()) return Value();
        return run.get(0);
    }
    Statement st = prepare(sql);
    st.bind_all(params);
    if (!st.step()) return Value();
    return st.get(0);
}

long long Database::scalar_long(std::string_view sql, const Params& params, long long if_null) {
    return scalar(sql, params).as_long_or(if_null);
}

double Database::scalar_double(std::string_view sql, const Params& params, double if_null) {
    return scalar(sql, params).as_double_or(if_null);
}

std::vector<std::vector<Value>> Database::query(std::string_view sql, const Params& params) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        CachedRun run(*impl_, *t, params);
        std::vector<std::vector<Value>> rows;
        const int n = sqlite3_column_count(t->stmt);
        while (run.step()) {
            std::vector<Value> row;
            row.reserve(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) row.push_back(run.get(i));
            rows.push_back(std::move(row));
        }
        return rows;
    }
    Statement st = prepare(sql);
    st.bind_all(params);
    std::vector<std::vector<Value>> rows;
    int n = -1;
    while (st.step()) {
        if (n < 0) n = st.column_count();
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(st.get(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

void Database::begin() {
    impl_->require_open();
    std::string sql = impl_->depth == 0 ? "BEGIN" : fmt::format("SAVEPOINT korvel_{}", impl_->depth);
    impl_->run_translated(sql, nullptr);
    ++impl_->depth;
}

void Database::commit() {
    impl_->require_open();
    if (impl_->depth == 0) throw DbError(DbError::Kind::engine, "Commit without a transaction");
    if (impl_->depth == 1) impl_->end_transaction("COMMIT");
    else impl_->run_translated(fmt::format("RELEASE korvel_{}", impl_->depth - 1), nullptr);
    --impl_->depth;
}

void Database::rollback() {
    impl_->require_open();
    if (impl_->depth == 0) throw DbError(DbError::Kind::engine, "Rollback without a transaction");
    // Cached statements may hold read cursors; they are reset before the
    // rollback so it is not refused.
    for (auto& [sql, st] : impl_->stmt_cache) sqlite3_reset(st);
    for (auto& [sql, t] : impl_->text_cache) sqlite3_reset(t.stmt);
    std::string sql = impl_->depth == 1
                          ? std::string("ROLLBACK")
                          : fmt::format("ROLLBACK TO korvel_{0}; RELEASE korvel_{0}", impl_->depth - 1);
    --impl_->depth;
    ++impl_->shape_version;  // rows deleted since the begin come back
    ++impl_->data_version;
    impl_->meta_cache.clear();  // a rolled-back ALTER changes the columns back
    ++impl_->schema_version;
    if (impl_->depth == 0) impl_->end_transaction(sql.c_str());
    else impl_->run_translated(sql, nullptr);
}

bool Database::in_transaction() const { return impl_->db && impl_->depth > 0; }
int Database::transaction_depth() const { return impl_->db ? impl_->depth : 0; }

std::vector<TableEntry> Database::tables() const {
    impl_->require_open();
    std::vector<TableEntry> out;
    sqlite3_stmt* st = impl_->cached("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid");
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        TableEntry e;
        e.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        e.system = e.name.rfind("sqlite_", 0) == 0;
        out.push_back(std::move(e));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) impl_->fail(rc);
    return out;
}

bool Database::table_exists(std::string_view name) const {
    std::string want = trim_copy(unbracket(name));
    for (auto& t : tables())
        if (!t.system && ci_equal(trim_copy(t.name), want)) return true;
    return false;
}

std::vector<std::string> Database::fields(std::string_view table) const {
    std::vector<std::string> out;
    auto m = impl_->meta(table);
    if (!m) return out;
    for (auto& f : m->fields) out.push_back(f.name);
    return out;
}

std::vector<FieldInfo> Database::field_info(std::string_view table) const {
    auto m = impl_->meta(table);
    return m ? m->fields : std::vector<FieldInfo>{};
}

// ---------------------------------------------------------------- Statement

Statement::Statement() = default;
Statement::~Statement() = default;
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement::Impl::~Impl() {
    if (stmt) sqlite3_finalize(stmt);
    if (db) db->statements.erase(this);
}

void Statement::Impl::closed() {
    throw DbError(DbError::Kind::closed, "The statement's database is closed");
}

namespace {
ColumnType param_type(const std::vector<ColumnType>& types, int index) {
    size_t k = static_cast<size_t>(index - 1);
    return k < types.size() ? types[k] : ColumnType::other;
}
}  // namespace

Statement& Statement::bind(int index, const Value& v) {
    bind_value(impl_->db->db, impl_->live(), index, v, param_type(impl_->param_types, index));
    return *this;
}

Statement& Statement::bind(int index, double v) {
    if (param_type(impl_->param_types, index) == ColumnType::single)
        v = static_cast<double>(static_cast<float>(v));
    int rc = sqlite3_bind_double(impl_->live(), index, v);
    if (rc != SQLITE_OK) impl_->db->fail(rc);
    return *this;
}

Statement& Statement::bind(int index, long long v) {
    int rc = sqlite3_bind_int64(impl_->live(), index, v);
    if (rc != SQLITE_OK) impl_->db->fail(rc);
    return *this;
}

Statement& Statement::bind(int index, std::string_view v) {
    int rc = sqlite3_bind_text(impl_->live(), index, v.data(), static_cast<int>(v.size()),
                               SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) impl_->db->fail(rc);
    return *this;
}

Statement& Statement::bind_null(int index) {
    int rc = sqlite3_bind_null(impl_->live(), index);
    if (rc != SQLITE_OK) impl_->db->fail(rc);
    return *this;
}

Statement& Statement::bind(const std::string& name, const Value& v) {
    int i = parameter_index(name);
    if (i == 0) throw DbError(DbError::Kind::engine, "No parameter named " + name);
    return bind(i, v);
}

Statement& Statement::bind_all(const Params& params) {
    for (size_t k = 0; k < params.size(); ++k) bind(static_cast<int>(k + 1), params[k]);
    return *this;
}

int Statement::parameter_index(const std::string& name) const {
    return sqlite3_bind_parameter_index(impl_->live(), name.c_str());
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(impl_->live()); }

bool Statement::step() {
    int rc = sqlite3_step(impl_->live());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
        if (impl_->is_ddl) impl_->db->drop_caches();
        if (removes_rows(impl_->sql)) ++impl_->db->shape_version;
        if (!sqlite3_stmt_readonly(impl_->stmt)) ++impl_->db->data_version;
        return false;
    }
    sqlite3_reset(impl_->stmt);
    impl_->db->fail(rc, impl_->sql);
}

void Statement::execute() {
    while (step()) {}
    sqlite3_reset(impl_->stmt);
}

void Statement::reset(bool clear_bindings) {
    sqlite3_reset(impl_->live());
    impl_->result_typed.clear();  // a schema change may give the next run other columns
    if (clear_bindings) sqlite3_clear_bindings(impl_->stmt);
}

int Statement::column_count() const { return sqlite3_column_count(impl_->live()); }

std::string Statement::column_name(int i) const {
    const char* n = sqlite3_column_name(impl_->live(), i);
    return n ? n : "";
}

int Statement::column_index(std::string_view name) const {
    int n = column_count();
    for (int i = 0; i < n; ++i)
        if (ci_equal(column_name(i), name)) return i;
    return -1;
}

bool Statement::is_null(int i) const { return sqlite3_column_type(impl_->live(), i) == SQLITE_NULL; }
long long Statement::get_long(int i) const { return get(i).as_long(); }
double Statement::get_double(int i) const { return sqlite3_column_double(impl_->live(), i); }
std::string Statement::get_text(int i) const { return get(i).as_text(); }
bool Statement::is_text(int i) const { return sqlite3_column_type(impl_->live(), i) == SQLITE_TEXT; }
Statement::Holds Statement::holds(int i) const {
    switch (sqlite3_column_type(impl_->live(), i)) {
        case SQLITE_NULL: return Holds::null;
        case SQLITE_TEXT: return Holds::text;
        case SQLITE_BLOB: return Holds::blob;
        default: return Holds::number;
    }
}
std::string_view Statement::text_view(int i) const {
    sqlite3_stmt* st = impl_->live();
    const unsigned char* text = sqlite3_column_text(st, i);
    return text ? std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                : std::string_view();
}

Value Statement::get(int i) const {
    sqlite3_stmt* st = impl_->live();
    Impl& m = *impl_;
    const auto k = static_cast<std::size_t>(i);
    if (i < 0) return read_value(st, i, ColumnType::other);
    if (k >= m.result_typed.size()) {
        m.result_typed.resize(k + 1, 0);
        m.result_types.resize(k + 1, ColumnType::other);
    }
    if (!m.result_typed[k]) {
        const char* decl = sqlite3_column_decltype(st, i);
        m.result_types[k] = decl ? column_type_of(decl) : ColumnType::other;
        m.result_typed[k] = 1;
    }
    return read_value(st, i, m.result_types[k]);
}

const std::string& Statement::sql() const { return impl_->sql; }

}  // namespace korvel
