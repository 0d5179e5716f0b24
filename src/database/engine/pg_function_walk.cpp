// The program's own functions in statements on a survey on a server,
// computed here over a cursor (see pg_function_walk.h).

#include "database/engine/pg_function_walk.h"

#include "database/engine/engine_impl.h"
#include "database/engine/pg_connection.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace korvel::engine {

namespace {

// Type OIDs of the server's built-in types (pg_type.dat).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kBool = 16;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return out;
}

// Index after a quoted text or comment starting at i; i when none starts there.
size_t skip_quoted(std::string_view s, size_t i) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
        for (++i; i < s.size(); ++i) {
            if (s[i] == c) {
                if (i + 1 < s.size() && s[i + 1] == c) {
                    ++i;
                    continue;
                }
                return i + 1;
            }
        }
        return s.size();
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        const size_t end = s.find("*/", i + 2);
        return end == std::string_view::npos ? s.size() : end + 2;
    }
    return i;
}

bool word_at(std::string_view s, size_t i, std::string_view w) {
    return i + w.size() <= s.size() && ci_equal(s.substr(i, w.size()), w) && (i == 0 || !word_char(s[i - 1])) &&
           (i + w.size() == s.size() || !word_char(s[i + w.size()]));
}

// A word at the top level (outside quotes and parentheses) from `from`; npos when absent.
size_t top_word(std::string_view s, std::string_view w, size_t from = 0) {
    int depth = 0;
    for (size_t i = from; i < s.size();) {
        const size_t past = skip_quoted(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == '(') ++depth;
        else if (s[i] == ')') --depth;
        else if (depth == 0 && word_at(s, i, w)) return i;
        ++i;
    }
    return std::string_view::npos;
}

struct Call {
    size_t begin = 0, end = 0;  // the call's text: name to closing parenthesis
    std::string name;
    std::vector<std::string> args;
    bool in_where = false;
};

// The calls of the functions in s, each with whether it lies in a WHERE clause.
std::vector<Call> find_calls(std::string_view s, const PgFunctions& functions) {
    std::vector<Call> out;
    std::vector<bool> where{false};
    for (size_t i = 0; i < s.size();) {
        const size_t past = skip_quoted(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char c = s[i];
        if (c == '(') {
            where.push_back(where.back());
            ++i;
            continue;
        }
        if (c == ')') {
            if (where.size() > 1) where.pop_back();
            ++i;
            continue;
        }
        if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_') || (i > 0 && (word_char(s[i - 1]) || s[i - 1] == '.'))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && word_char(s[j])) ++j;
        const std::string word = lower(s.substr(i, j - i));
        if (word == "where") where.back() = true;
        else if (word == "select" || word == "set" || word == "from" || word == "group" || word == "order" ||
                 word == "having" || word == "values")
            where.back() = false;
        size_t open = j;
        while (open < s.size() && std::isspace(static_cast<unsigned char>(s[open]))) ++open;
        if (open >= s.size() || s[open] != '(' || functions.find(word) == functions.end()) {
            i = j;
            continue;
        }
        Call call;
        call.begin = i;
        call.name = word;
        call.in_where = where.back();
        int depth = 0;
        size_t arg_start = open + 1;
        size_t k = open;
        while (k < s.size()) {
            const size_t q = skip_quoted(s, k);
            if (q != k) {
                k = q;
                continue;
            }
            if (s[k] == '(') {
                ++depth;
            } else if (s[k] == ')') {
                if (--depth == 0) break;
            } else if (s[k] == ',' && depth == 1) {
                call.args.push_back(trim_copy(s.substr(arg_start, k - arg_start)));
                arg_start = k + 1;
            }
            ++k;
        }
        if (k >= s.size()) throw DbError(DbError::Kind::engine, "An unclosed call of " + word + " in a statement");
        const std::string last = trim_copy(s.substr(arg_start, k - arg_start));
        if (!last.empty() || !call.args.empty()) call.args.push_back(last);
        call.end = k + 1;
        out.push_back(std::move(call));
        i = k + 1;
    }
    return out;
}

// The highest $N of a text (outside quotes).
int highest_parameter(std::string_view s) {
    int best = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t past = skip_quoted(s, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (s[i] == '$' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            int n = 0;
            size_t j = i + 1;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && n < 100000) n = n * 10 + (s[j++] - '0');
            best = std::max(best, n);
            i = j;
            continue;
        }
        ++i;
    }
    return best;
}

// A double as the server reads it; a zero without its sign, as a survey
// file keeps it.
std::string number_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0.0) return "0";
    return fmt::format("{}", v);
}

// One call of a program function on a row the server gave.
class RowCall final : public FunctionCall {
public:
    RowCall(const PGresult* r, int row, int first, int count) : r_(r), row_(row), first_(first), count_(count) {}
    int argument_count() const override { return count_; }
    bool is_null(int i) const override { return PQgetisnull(r_, row_, first_ + i) != 0; }
    Value::Type type(int i) const override {
        if (is_null(i)) return Value::Type::null;
        const Oid t = PQftype(r_, first_ + i);
        if (t == kInt8 || t == kInt4 || t == kInt2 || t == kBool) return Value::Type::integer;
        if (t == kFloat8 || t == kFloat4 || t == kNumeric) return Value::Type::real;
        return Value::Type::text;
    }
    double number(int i) const override {
        if (is_null(i)) return 0.0;
        return std::strtod(PQgetvalue(r_, row_, first_ + i), nullptr);
    }
    long long whole(int i) const override {
        if (type(i) == Value::Type::integer) return std::strtoll(PQgetvalue(r_, row_, first_ + i), nullptr, 10);
        const double d = number(i);
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<long long>(d) : 0;
    }
    std::string_view text(int i) const override {
        if (is_null(i)) return {};
        return {PQgetvalue(r_, row_, first_ + i), static_cast<size_t>(PQgetlength(r_, row_, first_ + i))};
    }
    void result(double v) override {
        result_ = number_text(v);
    }
    void result(long long v) override { result_ = std::to_string(v); }
    void result_null() override { result_.reset(); }
    void result_argument(int i) override {
        text_ = type(i) == Value::Type::text;
        if (is_null(i)) result_.reset();
        else result_ = std::string(text(i));
    }
    // The result as COPY's text form takes it.
    const std::optional<std::string>& value() const { return result_; }
    // True when the result is a text (a text argument handed back).
    bool gave_text() const { return text_; }

private:
    const PGresult* r_;
    int row_, first_, count_;
    std::optional<std::string> result_;
    bool text_ = false;
};

void copy_field(std::string& out, const std::optional<std::string>& v) {
    if (!v) {
        out += "\\N";
        return;
    }
    for (char c : *v) {
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') out += '\\';
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
    }
}

class FunctionWalkCursor final : public Cursor {
public:
    FunctionWalkCursor(PgConnection& c, std::string sql, const PgFunctions& functions)
        : c_(c), sql_(std::move(sql)), functions_(functions) {
        for (size_t p = sql_.find("/*"); p != std::string::npos; p = sql_.find("/*", p + 2)) {
            size_t d = p;
            while (d > 0 && std::isdigit(static_cast<unsigned char>(sql_[d - 1]))) --d;
            if (d == p || d == 0 || sql_[d - 1] != '$') continue;
            const size_t end = sql_.find("*/", p + 2);
            if (end == std::string::npos) break;
            names_.emplace(sql_.substr(p + 2, end - p - 2), std::atoi(sql_.c_str() + d));
        }
        values_.assign(static_cast<size_t>(highest_parameter(sql_)), std::nullopt);
        read_form();
    }

    void bind_null(int index) override { slot(index).reset(); }
    void bind_long(int index, long long v) override { slot(index) = std::to_string(v); }
    void bind_double(int index, double v) override {
        slot(index) = number_text(v);
    }
    void bind_text(int index, std::string_view v) override { slot(index) = std::string(v); }
    // The walk's arguments travel as text; no statement of the program
    // passes bytes to one of its own functions.
    void bind_blob(int, std::string_view) override {
        throw DbError(DbError::Kind::engine, "Bytes cannot be passed to a function the program computes on the server");
    }
    void clear_bindings() override {
        for (auto& v : values_) v.reset();
    }
    int parameter_count() const override { return static_cast<int>(values_.size()); }
    int parameter_index(const std::string& name) const override {
        auto it = names_.find(name);
        return it == names_.end() ? 0 : it->second;
    }

    bool step() override {
        if (state_ == State::done) reset();
        if (state_ == State::fresh) {
            walk();
            state_ = counting_ ? State::row : State::done;
            return counting_;
        }
        state_ = State::done;
        return false;
    }
    void reset() override { state_ = State::fresh; }
    bool read_only() const override { return counting_; }
    int column_count() const override { return counting_ ? 1 : 0; }
    std::string column_name(int) const override { return "count"; }
    std::string column_declared_type(int) const override { return ""; }
    Kind kind(int) const override { return state_ == State::row ? Kind::integer : Kind::null; }
    long long get_long(int) const override { return state_ == State::row ? count_ : 0; }
    double get_double(int) const override { return static_cast<double>(get_long(0)); }
    std::string_view get_text(int) const override {
        text_ = std::to_string(get_long(0));
        return text_;
    }

private:
    enum class State { fresh, row, done };

    std::optional<std::string>& slot(int index) {
        if (index < 1 || static_cast<size_t>(index) > values_.size())
            throw DbError(DbError::Kind::engine, fmt::format("No parameter number {} in the statement", index));
        return values_[static_cast<size_t>(index - 1)];
    }

    [[noreturn]] void unsupported() const {
        throw DbError(DbError::Kind::engine,
                      "A statement of this form cannot run the program's own calculation on a survey on a server: " +
                          sql_);
    }

    // UPDATE target SET assignments [WHERE condition], or SELECT COUNT(call) FROM rest.
    void read_form() {
        std::string_view s(sql_);
        const size_t first = s.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) unsupported();
        calls_ = find_calls(s, functions_);
        if (word_at(s, first, "UPDATE")) {
            const size_t set = top_word(s, "SET", first);
            if (set == std::string_view::npos) unsupported();
            const size_t where = top_word(s, "WHERE", set);
            target_ = trim_copy(s.substr(first + 6, set - first - 6));
            const size_t assignments_end = where == std::string_view::npos ? s.size() : where;
            if (where != std::string_view::npos) condition_ = trim_copy(s.substr(where + 5));
            for (const Call& call : calls_)
                if (call.begin < set || call.end > assignments_end) unsupported();
            // The rest of each assignment stays as written; each call reads its result.
            std::string assignments;
            size_t at = set + 3;
            for (size_t k = 0; k < calls_.size(); ++k) {
                assignments += s.substr(at, calls_[k].begin - at);
                assignments += fmt::format("korvel_r.korvel_v{}", k + 1);
                at = calls_[k].end;
            }
            assignments += s.substr(at, assignments_end - at);
            // The table's name, or its alias, for the row key.
            std::string ref = target_;
            if (const size_t sp = ref.find_last_of(" \t"); sp != std::string::npos && ref.back() != '"')
                ref = trim_copy(ref.substr(sp + 1));
            else if (const size_t q = ref.rfind(" \""); q != std::string::npos)
                ref = trim_copy(ref.substr(q + 1));
            std::string columns = ref + "." + kServerRowKey;
            for (const Call& call : calls_)
                for (const std::string& a : call.args) columns += ", " + a;
            read_ = "SELECT " + columns + " FROM " + target_ + (condition_.empty() ? "" : " WHERE " + condition_);
            write_ = "UPDATE " + target_ + " SET " + assignments + " FROM pg_temp.korvel_results AS korvel_r WHERE " +
                     ref + "." + kServerRowKey + " = korvel_r.korvel_k";
            counting_ = false;
            return;
        }
        if (!word_at(s, first, "SELECT") || calls_.size() != 1) unsupported();
        const size_t from = top_word(s, "FROM", first);
        if (from == std::string_view::npos) unsupported();
        const std::string list = trim_copy(s.substr(first + 6, from - first - 6));
        const Call& call = calls_.front();
        const std::string inner = std::string(s.substr(call.begin, call.end - call.begin));
        if (lower(list).rfind("count", 0) != 0 || list.find(inner) == std::string::npos) unsupported();
        std::string columns;
        for (const std::string& a : call.args) columns += (columns.empty() ? "" : ", ") + a;
        read_ = "SELECT " + (columns.empty() ? std::string("1") : columns) + " " + std::string(s.substr(from));
        counting_ = true;
    }

    PGresult* send(const std::string& sql, int parameters) {
        std::vector<const char*> v(static_cast<size_t>(parameters), nullptr);
        for (int k = 0; k < parameters && static_cast<size_t>(k) < values_.size(); ++k)
            v[static_cast<size_t>(k)] = values_[static_cast<size_t>(k)] ? values_[static_cast<size_t>(k)]->c_str() : nullptr;
        return c_.run(
            [&](pg_conn* conn) {
                return PQsendQueryParams(conn, sql.c_str(), parameters, nullptr, v.data(), nullptr, nullptr, 0);
            },
            sql);
    }
    void plain(const std::string& sql) { PQclear(send(sql, 0)); }

    void walk() {
        // The walk is one piece: a transaction of its own, or a savepoint in the caller's.
        const bool own = !c_.in_transaction();
        plain(own ? "BEGIN" : "SAVEPOINT korvel_walk");
        try {
            run_walk();
            plain(own ? "COMMIT" : "RELEASE SAVEPOINT korvel_walk");
        } catch (...) {
            if (PQstatus(c_.handle()) == CONNECTION_OK) {
                PGresult* r = PQexec(c_.handle(), own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT korvel_walk; RELEASE SAVEPOINT korvel_walk");
                PQclear(r);
            }
            throw;
        }
    }

    void run_walk() {
        PQclear(send("DECLARE korvel_walk NO SCROLL CURSOR FOR " + read_, highest_parameter(read_)));
        std::string rows;
        count_ = 0;
        text_results_.assign(calls_.size(), false);
        const int first_arg = counting_ ? 0 : 1;
        for (;;) {
            PGresult* r = send("FETCH 4096 FROM korvel_walk", 0);
            const int n = PQntuples(r);
            try {
                for (int row = 0; row < n; ++row) {
                    int column = first_arg;
                    if (!counting_) rows += PQgetvalue(r, row, 0);
                    for (const Call& call : calls_) {
                        const PgFunction& f = functions_.at(call.name);
                        const int count = static_cast<int>(call.args.size());
                        RowCall one(r, row, column, count);
                        f.body(one);
                        column += count;
                        if (counting_) {
                            if (one.value()) ++count_;
                        } else {
                            if (one.gave_text()) text_results_[static_cast<size_t>(&call - calls_.data())] = true;
                            rows += '\t';
                            copy_field(rows, one.value());
                        }
                    }
                    if (!counting_) rows += '\n';
                    // A call that asked to stop (Esc) ends the walk: nothing is written.
                    if (c_.cancel_requested()) throw DbError::cancelled_by_user();
                }
            } catch (...) {
                PQclear(r);
                throw;
            }
            PQclear(r);
            if (n == 0) break;
        }
        plain("CLOSE korvel_walk");
        if (counting_) return;
        std::string columns = "korvel_k bigint";
        // A call that handed back a text argument writes text (a line name, a
        // date text); the others numbers, as the survey file's columns take them.
        for (size_t k = 0; k < calls_.size(); ++k)
            columns += fmt::format(", korvel_v{} {}", k + 1, text_results_[k] ? "text" : "double precision");
        plain("DROP TABLE IF EXISTS pg_temp.korvel_results");
        plain("CREATE TEMP TABLE korvel_results (" + columns + ")");
        copy_in("COPY pg_temp.korvel_results FROM STDIN", rows);
        plain("ANALYZE pg_temp.korvel_results");
        PGresult* w = send(write_, highest_parameter(write_));
        c_.note_changes(w);
        const long long written = c_.changes();
        PQclear(w);
        plain("DROP TABLE pg_temp.korvel_results");
        c_.set_changes(written);
    }

    void copy_in(const std::string& sql, const std::string& data) {
        pg_conn* conn = c_.handle();
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) != PGRES_COPY_IN) c_.fail(r, sql);
        PQclear(r);
        const bool sent = PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1 &&
                          PQputCopyEnd(conn, nullptr) == 1;
        PGresult* last = nullptr;
        while (PGresult* next = PQgetResult(conn)) {
            PQclear(last);
            last = next;
        }
        if (!sent || !last || PQresultStatus(last) != PGRES_COMMAND_OK) {
            if (last) c_.fail(last, sql);
            throw DbError(DbError::Kind::engine, PQerrorMessage(conn));
        }
        PQclear(last);
    }

    PgConnection& c_;
    std::string sql_;
    const PgFunctions& functions_;
    std::vector<Call> calls_;
    std::string target_, condition_, read_, write_;
    bool counting_ = false;
    std::vector<bool> text_results_;
    long long count_ = 0;
    State state_ = State::fresh;
    mutable std::string text_;
    std::vector<std::optional<std::string>> values_;
    std::map<std::string, int> names_;
};

}  // namespace

bool calls_program_function(std::string_view sql, const PgFunctions& functions) {
    if (functions.empty()) return false;
    return !find_calls(sql, functions).empty();
}

std::string without_counter_calls(std::string_view sql, const PgFunctions& functions, bool& calls_left) {
    std::vector<Call> calls = find_calls(sql, functions);
    calls_left = false;
    std::string out(sql);
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (!it->in_where) {
            calls_left = true;
            continue;
        }
        // A row counter answers its argument, which a WHERE clause takes as true when not zero.
        const std::string value =
            it->args.empty() ? std::string("TRUE") : "(CAST((" + it->args.front() + ") AS double precision) <> 0)";
        out.replace(it->begin, it->end - it->begin, value);
    }
    return out;
}

std::unique_ptr<Cursor> function_walk_cursor(PgConnection& connection, const std::string& sql,
                                             const PgFunctions& functions) {
    return std::make_unique<FunctionWalkCursor>(connection, sql, functions);
}

}  // namespace korvel::engine
