// The PostgreSQL engine through libpq.

#include "database/engine/pg_connection.h"

#include "database/engine/engine_impl.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace korvel::engine {

namespace {

// Type OIDs of the server's built-in types (pg_type.dat).
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// True for the server types whose text form is a plain integer: int8, int2, int4 and oid. bool is
// left out because its text is 't' or 'f', and the callers give it its own case. bind_double uses
// this to send a whole number without a fraction, and kind() uses it to report Kind::integer.
bool is_integer_type(Oid t) { return t == kInt8 || t == kInt2 || t == kInt4 || t == kOid; }

// Decodes a query-string value: each "%XX" whose two characters strtol reads completely as hex
// becomes that byte, and each '+' outside an escape becomes a space, so "North%20Sea+A" gives
// "North Sea A". A '%' that is not followed in this way is copied unchanged.
std::string percent_decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const std::string hex(s.substr(i + 1, 2));
            char* end = nullptr;
            // Base 16 over exactly the two characters; the escape is taken only when strtol
            // reached the end of them, so "%2G" stays literal text.
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (end && *end == '\0') {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        // A '+' in a query value stands for a space, as in HTML form encoding; a '+' produced by
        // "%2B" is never reached here because the escape branch continues first.
        out += s[i] == '+' ? ' ' : s[i];
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The bytes are cast to unsigned char first, so bytes above 127 pass through unchanged instead
    // of reaching ascii_lower as negative values.
    for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    return out;
}

// The home dialect's name for a server type, for a column without the
// comment that keeps its declared type.
std::string home_type(const std::string& server_type) {
    // Checked in order against format_type's spelling. "character varying(" is 18 characters long
    // and substr(17) keeps its "(", so "character varying(50)" becomes "TEXT(50)". Any type not
    // listed, such as "numeric(10,2)", is returned in the server's own spelling.
    if (server_type == "bigint" || server_type == "integer") return "LONG";
    if (server_type == "smallint") return "INTEGER";
    if (server_type == "real") return "SINGLE";
    if (server_type == "double precision") return "DOUBLE";
    if (server_type.rfind("character varying(", 0) == 0) return "TEXT" + server_type.substr(17);
    if (server_type == "text") return "MEMO";
    return server_type;
}

// Where the first statement of a text ends: after its ";" outside quotes
// and comments, or at the end.
size_t statement_end(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\'' || c == '"') {
            for (++i; i < s.size(); ++i) {
                if (s[i] == c) {
                    // A doubled quote ('' inside '...', or "" inside "...") is an escaped quote
                    // character, so the scan stays inside the literal.
                    if (i + 1 < s.size() && s[i + 1] == c) {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            // Steps past the closing quote. When the quote is never closed, i becomes s.size() +
            // 1, the loop ends, and the whole rest of the text counts as one statement.
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '$') {
            // Only the untagged "$$" form is recognised; the body runs to the next "$$", or to the
            // end of the text when there is none.
            const size_t end = s.find("$$", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (c == ';') {
            return i + 1;
        } else {
            ++i;
        }
    }
    // No ';' outside quotes or comments: the whole text is one statement.
    return s.size();
}

// True when the text holds only whitespace and ';', for example ";  ;\n". prepare() returns no
// cursor for such a text.
bool blank_sql(std::string_view s) {
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != ';') return false;
    return true;
}

// The highest $N of a statement (outside quotes), for a statement whose
// parameters the server cannot type on its own.
int highest_parameter(std::string_view s) {
    // A single quote character is remembered and the scan stays inside until the same character
    // appears again. A doubled '' closes the quote and opens it again immediately, so "'it''s $1'"
    // is skipped as a whole. For "SELECT $1 + $12" the result is 12.
    int best = 0;
    char quote = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '$' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            int n = 0;
            size_t j = i + 1;
            // Digits are no longer added once n has reached 100000, so a long run of digits cannot
            // overflow the int; the largest value that can be produced is 999999.
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && n < 100000)
                n = n * 10 + (s[j++] - '0');
            best = std::max(best, n);
        }
    }
    return best;
}

// Installed with PQsetNoticeProcessor so that the server's NOTICE and WARNING messages are
// discarded instead of being printed by libpq's default processor.
void quiet_notices(void*, const char*) {}

// A failed statement ends the server's whole transaction, where a survey
// file undoes that statement alone and goes on. Statements the program may
// recover from (queries, DDL, preparing any statement) are run inside a
// savepoint of their own; transaction control is not, nor the INSERT,
// UPDATE and DELETE of bulk work, whose failure the program answers by
// rolling the work back.
bool guarded_when_run(std::string_view sql) {
    // Spaces and '(' are skipped before the first word is read, so "(SELECT ...)" is judged by
    // "select". Any word not in the list is guarded, which includes an empty first word and a
    // "WITH ... INSERT".
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
    size_t j = i;
    while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
    // Keywords are compared in lower case, so "Insert" and "INSERT" match the list in the same
    // way.
    const std::string word = lower(sql.substr(i, j - i));
    static const char* unguarded[] = {"insert", "update",  "delete", "begin", "commit", "rollback",
                                      "savepoint", "release", "end",   "start", "abort",  "copy"};
    for (const char* w : unguarded)
        if (word == w) return false;
    return true;
}

// A function-local static, set by set_server_password_prompt. While it is empty, the PgConnection
// constructor does not ask for a password and reports the connection failure as it is.
std::function<std::optional<std::string>(const std::string&)>& password_prompt() {
    static std::function<std::optional<std::string>(const std::string&)> prompt;
    return prompt;
}

// For "INSERT INTO t (a, b) VALUES ($1, $2)": the COPY statement that adds
// the same rows, and the parameter each column takes; empty when the
// statement is of another form.
std::string copy_form(const std::string& sql, std::vector<int>& order) {
    // Skips whitespace starting at i and returns the first position that is not a space.
    auto skip = [&](size_t i) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        return i;
    };
    auto word = [&](size_t i, const char* w) {
        const size_t n = std::strlen(w);
        // A case-insensitive keyword match that must end at a non-alphanumeric character, so
        // "intoX" does not match "into".
        return sql.size() >= i + n && lower(sql.substr(i, n)) == w && (i + n == sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + n])));
    };
    size_t i = skip(0);
    if (!word(i, "insert")) return "";
    i = skip(i + 6);
    if (!word(i, "into")) return "";
    i = skip(i + 4);
    const size_t open = sql.find('(', i);
    if (open == std::string::npos) return "";
    const std::string table = trim_copy(sql.substr(i, open - i));
    // A table text containing a quote or a '$' is refused here. The table text is everything
    // between INTO and the first '('.
    if (table.empty() || table.find_first_of("'$") != std::string::npos) return "";
    const size_t close = sql.find(')', open);
    // The column list is copied into the COPY exactly as written, so it may hold only names. A
    // literal, a parameter or a nested '(' makes the statement fall back to ordinary execution.
    if (close == std::string::npos || sql.substr(open + 1, close - open - 1).find_first_of("'$(") != std::string::npos)
        return "";
    const std::string columns = sql.substr(open + 1, close - open - 1);
    size_t v = skip(close + 1);
    if (!word(v, "values")) return "";
    v = skip(v + 6);
    // VALUES must be followed directly by one '(' list. Each entry below must be a single $N; a
    // literal or an expression such as "$1 + 1" returns "".
    if (v >= sql.size() || sql[v] != '(') return "";
    order.clear();
    ++v;
    for (;;) {
        v = skip(v);
        if (v >= sql.size() || sql[v] != '$') return "";
        size_t d = v + 1;
        int n = 0;
        while (d < sql.size() && std::isdigit(static_cast<unsigned char>(sql[d]))) n = n * 10 + (sql[d++] - '0');
        // A '$' with no digits after it is not a parameter.
        if (d == v + 1) return "";
        order.push_back(n);
        v = d;
        if (sql.compare(v, 2, "/*") == 0) {
            const size_t end = sql.find("*/", v);
            if (end == std::string::npos) return "";
            v = end + 2;
        }
        v = skip(v);
        if (v < sql.size() && sql[v] == ',') {
            ++v;
            continue;
        }
        if (v < sql.size() && sql[v] == ')') break;
        return "";
    }
    // The text must end at the closing ')'. A second row, RETURNING or ON CONFLICT after it gives
    // "", because COPY could not reproduce them.
    if (skip(v + 1) != sql.size()) return "";
    return "COPY " + table + " (" + columns + ") FROM STDIN";
}

// One field in COPY's text form.
void append_copy_field(std::string& line, const std::optional<std::string>& v) {
    // COPY's text format, one field. \N stands for SQL NULL. A backslash, tab, newline and
    // carriage return are escaped so they cannot be taken as escapes or as field or row
    // separators; for example, a value holding a tab becomes the two characters backslash and 't'.
    if (!v) {
        line += "\\N";
        return;
    }
    for (char c : *v) {
        if (c == '\\') line += "\\\\";
        else if (c == '\t') line += "\\t";
        else if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
}

}  // namespace

// Recognises only the exact shape "UPDATE t SET a = $2, b = $3 WHERE k = $1", where every
// right-hand side is a single parameter and nothing follows the key's parameter. That example
// gives table t, columns {a, b}, key k and parameters {1, 2, 3}. Names keep their double quotes as
// written.
std::optional<HeldUpdateForm> held_update_form(std::string_view sql) {
    size_t i = 0;
    auto skip = [&] {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    };
    auto word = [&](std::string_view w) {
        skip();
        // ci_equal makes keywords case-insensitive. The boundary check below stops "updated" from
        // matching "update" and "set_x" from matching "set".
        if (i + w.size() > sql.size() || !ci_equal(sql.substr(i, w.size()), w)) return false;
        const size_t end = i + w.size();
        if (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) return false;
        i = end;
        return true;
    };
    // A name as written: "quoted" or a bare word; empty when none.
    auto name = [&]() -> std::string {
        skip();
        // A quoted name is returned with its quotes, so it can be spliced back into SQL unchanged.
        // A doubled "" inside it stays part of the name.
        const size_t start = i;
        if (i < sql.size() && sql[i] == '"') {
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != '"') continue;
                if (i + 1 < sql.size() && sql[i + 1] == '"') {
                    ++i;
                    continue;
                }
                ++i;
                return std::string(sql.substr(start, i - start));
            }
            // An unclosed quoted name yields "", which rejects the whole statement.
            return "";
        }
        // A bare name must start with a letter or '_'. A schema-qualified name such as s.t is
        // therefore read only up to the '.', and the next expected keyword then fails.
        if (i >= sql.size() || !(std::isalpha(static_cast<unsigned char>(sql[i])) || sql[i] == '_')) return "";
        while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_')) ++i;
        return std::string(sql.substr(start, i - start));
    };
    auto symbol = [&](char c) {
        skip();
        if (i >= sql.size() || sql[i] != c) return false;
        ++i;
        return true;
    };
    // $N, perhaps with its name in a comment; 0 when none.
    auto parameter = [&]() {
        skip();
        if (i >= sql.size() || sql[i] != '$') return 0;
        int n = 0;
        size_t d = i + 1;
        while (d < sql.size() && std::isdigit(static_cast<unsigned char>(sql[d])) && n < 100000) n = n * 10 + (sql[d++] - '0');
        if (d == i + 1) return 0;
        i = d;
        if (sql.substr(i, 2) == "/*") {
            const size_t end = sql.find("*/", i + 2);
            // A name comment that is never closed rejects the form, because 0 is returned as "no
            // parameter".
            if (end == std::string_view::npos) return 0;
            i = end + 2;
        }
        return n;
    };
    HeldUpdateForm form;
    // Any mismatch, at any step, returns nullopt. prepare_bulk_write then prepares the statement
    // normally, and it runs one row at a time.
    if (!word("update")) return std::nullopt;
    form.table = name();
    if (form.table.empty() || !word("set")) return std::nullopt;
    std::vector<int> values;
    do {
        std::string column = name();
        if (column.empty() || !symbol('=')) return std::nullopt;
        const int p = parameter();
        if (p == 0) return std::nullopt;
        form.columns.push_back(std::move(column));
        values.push_back(p);
    } while (symbol(','));
    if (!word("where")) return std::nullopt;
    form.key = name();
    if (form.key.empty() || !symbol('=')) return std::nullopt;
    const int key = parameter();
    skip();
    // Text left after the key's parameter, such as "AND x = $4" or RETURNING, rejects the form.
    // The caller has already removed the trailing ';' and whitespace.
    if (key == 0 || i != sql.size()) return std::nullopt;
    // The key's parameter goes first and the SET values follow in column order. PgCursor::run
    // reads the key from front() and writes its line in this same order, which matches the
    // korvel_k, korvel_v1, ... columns that write_held_update builds.
    form.parameters.push_back(key);
    form.parameters.insert(form.parameters.end(), values.begin(), values.end());
    return form;
}

namespace {

class PgCursor final : public Cursor {
public:
    // The constructor prepares the statement on the server straight away, so preparation errors
    // surface here rather than at the first step. Each cursor takes a fresh statement name from
    // the connection, so two cursors never share a prepared statement.
    PgCursor(PgConnection& c, std::string sql) : c_(c), sql_(std::move(sql)), name_(c.next_statement_name()) {
        // Named parameters keep their names in comments: "$2/*:line*/".
        for (size_t p = sql_.find("/*"); p != std::string::npos; p = sql_.find("/*", p + 2)) {
            size_t d = p;
            while (d > 0 && std::isdigit(static_cast<unsigned char>(sql_[d - 1]))) --d;
            if (d == p || d == 0 || sql_[d - 1] != '$') continue;
            const size_t end = sql_.find("*/", p + 2);
            // An unclosed comment ends the search. Names found before it are kept.
            if (end == std::string::npos) break;
            names_.emplace(sql_.substr(p + 2, end - p - 2), std::atoi(sql_.c_str() + d));
        }
        try {
            // Prepared with no parameter types, so the server infers them. The number of
            // parameters it reports sizes values_.
            prepare_with(nullptr, 0);
            values_.assign(static_cast<size_t>(PQnparams(describe_)), std::nullopt);
        } catch (const DbError& e) {
            // A parameter the server cannot type by its place ("SELECT ?")
            // takes the type of the value bound to it: the statement is
            // prepared when it runs, and again when those types change.
            const int n = highest_parameter(sql_);
            // 42883: no operator or function for the types the server guessed
            // for such a parameter ("text < integer"); 42804: a type mismatch.
            const bool untyped = std::string(e.what()).find("could not determine data type") != std::string::npos ||
                                 e.engine_code() == 42883 || e.engine_code() == 42804;
            // Any other error is rethrown, as is any statement without a $N; either one leaves the
            // cursor unmade.
            if (n == 0 || !untyped) throw;
            typed_by_values_ = true;
            // The parameter count comes from the text here, since the server could not describe
            // the statement.
            values_.assign(static_cast<size_t>(n), std::nullopt);
            // Every parameter starts out as text. The bind_* calls record the real types, and
            // run() prepares the statement with those types before it executes.
            value_types_.assign(static_cast<size_t>(n), kText);
            // Nothing is on the server under name_, so the destructor and run() must not
            // DEALLOCATE it.
            prepared_ = false;
        }
        // Hides the row-key column, using whatever columns describe_ reports at this point.
        show_columns();
        size_t first = 0;
        while (first < sql_.size() && std::isspace(static_cast<unsigned char>(sql_[first]))) ++first;
        // The first six characters after any leading whitespace decide: "select", or anything
        // starting with "with" or "values", counts as a query. read_in_chunks accepts only such
        // statements.
        const std::string head = lower(std::string_view(sql_).substr(first, 6));
        read_only_ = head == "select" || head.rfind("with", 0) == 0 || head.rfind("values", 0) == 0;
        guarded_ = guarded_when_run(sql_);
        // Computed once per cursor. An empty copy_ means bulk rows never go through COPY for this
        // statement.
        copy_ = copy_form(sql_, copy_order_);
    }
    ~PgCursor() override {
        try {
            // close_portal may send CLOSE or end the cursor's own transaction, and either can
            // throw. A destructor must not let that escape.
            close_portal();
        } catch (...) {
            // The server closes it with the transaction or the connection.
        }
        PQclear(result_);
        PQclear(describe_);
        // DEALLOCATE is skipped when the transaction has failed, since the server rejects every
        // command in that state until it is rolled back. It is sent with PQexec directly, outside
        // run(), so it neither takes a savepoint nor flushes held rows.
        if (prepared_ && c_.handle() && PQtransactionStatus(c_.handle()) != PQTRANS_INERROR) {
            PGresult* r = PQexec(c_.handle(), ("DEALLOCATE " + name_).c_str());
            PQclear(r);
        }
    }

    // typed() is not called, so a null keeps the type the parameter last had. That is text if it
    // was never bound.
    void bind_null(int index) override { slot(index) = std::nullopt; }
    void bind_long(int index, long long v) override {
        // Sent as decimal text, for example -42 as "-42". The parameter's type becomes int8 when
        // types come from values.
        slot(index) = std::to_string(v);
        typed(index, kInt8);
    }
    void bind_double(int index, double v) override {
        // Typed first, so a statement that is typed by values prepares this parameter as float8.
        // describe_ still holds the types of the last preparation, and those decide the integer
        // branch.
        typed(index, kFloat8);
        const Oid type = PQparamtype(describe_, index - 1);
        // A whole double bound to an integer column goes out without a fraction, for example 3.0
        // as "3", which integer input accepts. The 9e18 limit keeps it inside int8's range of
        // about ±9.22e18. 3.5, or 1e20, goes to the later branches instead.
        if (is_integer_type(type) && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e18)
            slot(index) = fmt::format("{:.0f}", v);
        else if (std::isnan(v))
            slot(index) = "NaN";
        else if (std::isinf(v))
            slot(index) = v > 0 ? "Infinity" : "-Infinity";
        else if (v == 0.0)
            slot(index) = "0";  // a survey file keeps no sign on a zero: "-0" reads back as 0
        else
            slot(index) = fmt::format("{}", v);
    }
    void bind_text(int index, std::string_view v) override {
        slot(index) = std::string(v);
        typed(index, kText);
    }
    void bind_blob(int index, std::string_view bytes) override {
        // Hex form is used when the server's type for this parameter is bytea, or when types come
        // from values, in which case the statement will be prepared with bytea. Otherwise the raw
        // bytes are sent as text.
        const bool bytea = typed_by_values_ || (describe_ && PQparamtype(describe_, index - 1) == kBytea);
        if (!bytea) {
            slot(index) = std::string(bytes);
            typed(index, kText);
            return;
        }
        // bytea's hex input form.
        static constexpr char digits[] = "0123456789abcdef";
        // Example: the bytes 0x01 and 0xFF become "\x01ff".
        std::string hex = "\\x";
        hex.reserve(2 + 2 * bytes.size());
        for (unsigned char c : bytes) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        slot(index) = std::move(hex);
        typed(index, kBytea);
    }
    void clear_bindings() override {
        // Values are dropped, but value_types_ is kept, so the next run re-prepares only if the
        // new bindings change a type.
        for (auto& v : values_) v.reset();
    }
    int parameter_count() const override { return static_cast<int>(values_.size()); }
    int parameter_index(const std::string& name) const override {
        auto it = names_.find(name);
        // 0 means no parameter has that name. Names are matched exactly as they were written in
        // the comment, including any leading ':'.
        return it == names_.end() ? 0 : it->second;
    }

    bool step() override {
        // A step after the rows ran out starts a new run with the current bindings. This is what
        // lets a bulk cursor be bound and stepped repeatedly without an explicit reset.
        if (finished_) reset();
        if (!result_ && !buffered_) {
            // The first step runs the statement. A buffered run (COPY or held update) leaves no
            // result, so rows_ is 0 and this step returns false.
            run();
            row_ = -1;
        }
        if (++row_ < rows_) return true;
        // In chunked mode, when the current chunk is used up the next one is fetched. fetch closes
        // the portal after a short chunk, so for 1000 rows in chunks of 500 the third fetch
        // returns 0 and the step ends.
        if (portal_open_ && fetch() > 0) {
            row_ = 0;
            return true;
        }
        finished_ = true;
        return false;
    }
    void reset() override {
        // Closing the portal also ends a transaction that open_portal began for itself.
        close_portal();
        PQclear(result_);
        result_ = nullptr;
        // Cleared together with result_, keeping the rule stated at types_of_.
        types_of_ = nullptr;
        buffered_ = false;
        rows_ = 0;
        row_ = -1;
        finished_ = false;
    }
    bool read_only() const override { return read_only_; }

    // From now on each run inside a transaction holds its row on the
    // connection, written with the others (see PgConnection::hold_update).
    void hold_rows(HeldUpdateForm form) { update_ = std::move(form); }

    // From now on the rows come from a server-side cursor, `rows` at a time.
    void read_in_chunks(int rows) {
        if (!read_only_) throw DbError(DbError::Kind::engine, "Only a query is read in chunks: " + sql_);
        // Any count below 1 becomes 1 row per FETCH. Once chunk_ is set, run() always goes through
        // a portal.
        chunk_ = std::max(1, rows);
    }

    int column_count() const override { return static_cast<int>(shown_.size()); }
    std::string column_name(int i) const override {
        // at() maps the visible column index past the hidden row key to the server's column.
        const char* n = PQfname(describe_, at(i));
        return n ? n : "";
    }
    std::string column_declared_type(int i) const override {
        // Only a column read straight from a table has a source table. A computed column such as
        // count(*) has InvalidOid and no declared type.
        const Oid table = PQftable(describe_, at(i));
        if (table == InvalidOid) return "";
        return c_.declared_type(table, PQftablecol(describe_, at(i)));
    }
    Kind kind(int shown) const override {
        const int i = at(shown);
        // Null is returned when there is no current row, the index is out of range, or the field
        // is SQL NULL, so the getters can call this first without any other checks.
        if (!on_row() || i < 0 || i >= PQnfields(result_) || PQgetisnull(result_, row_, i)) return Kind::null;
        const Oid type = type_of(i);
        if (is_integer_type(type) || type == kBool) return Kind::integer;
        if (type == kFloat8 || type == kFloat4) return Kind::real;
        if (type == kNumeric) {
            const char* v = PQgetvalue(result_, row_, i);
            // A numeric is decided by its text: "12" is integer, while "12.5", "1e3" and "NaN"
            // (its 'N') are real.
            return std::strpbrk(v, ".eEN") ? Kind::real : Kind::integer;
        }
        if (type == kBytea) return Kind::blob;
        return Kind::text;
    }
    long long get_long(int shown) const override {
        const int i = at(shown);
        switch (kind(shown)) {
            case Kind::null: return 0;
            case Kind::real: {
                const double d = get_double(shown);
                // Real values are truncated toward zero, so 2.9 gives 2. NaN, infinities and
                // anything beyond about ±9.2e18 give 0 rather than an out-of-range conversion.
                return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<long long>(d) : 0;
            }
            default: {
                if (type_of(i) == kBool) return PQgetvalue(result_, row_, i)[0] == 't' ? 1 : 0;
                // Text is parsed by strtoll base 10, so "42abc" gives 42 and "abc" gives 0. A
                // bytea's "\x..." text also gives 0.
                return std::strtoll(PQgetvalue(result_, row_, i), nullptr, 10);
            }
        }
    }
    double get_double(int shown) const override {
        const int i = at(shown);
        if (kind(shown) == Kind::null) return 0.0;
        // Booleans read as 1.0 or 0.0, matching get_long.
        if (type_of(i) == kBool) return PQgetvalue(result_, row_, i)[0] == 't' ? 1.0 : 0.0;
        // The server's shortest exact text, read back to the same double;
        // anything else it may send is left to strtod.
        const char* text = PQgetvalue(result_, row_, i);
        const char* end = text + PQgetlength(result_, row_, i);
        double v = 0;
        const auto read = fast_float::from_chars(text, end, v);
        // The whole field must be consumed for fast_float's value to be used; strtod then handles
        // partial forms by reading the leading number.
        if (read.ec == std::errc{} && read.ptr == end) return v;
        return std::strtod(text, nullptr);
    }
    std::string_view get_text(int shown) const override {
        const int i = at(shown);
        if (kind(shown) == Kind::null) return {};
        if (type_of(i) == kBool) return PQgetvalue(result_, row_, i)[0] == 't' ? "1" : "0";
        // The view points into result_, so it stays valid only until the next step, fetch or reset
        // frees that result.
        return std::string_view(PQgetvalue(result_, row_, i), static_cast<size_t>(PQgetlength(result_, row_, i)));
    }
    std::string get_blob(int shown) const override {
        // Non-blob kinds come back as their text, so a blob-typed read of an integer column yields
        // "42".
        if (kind(shown) != Kind::blob) return std::string(get_text(shown));
        const int i = at(shown);
        size_t length = 0;
        // The server sends bytea as escaped text (results are in text format). PQunescapeBytea
        // turns it back into bytes in memory it allocates, which is released with PQfreemem once
        // the bytes are copied.
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, i)), &length);
        if (!bytes) throw DbError(DbError::Kind::engine, "The survey server sent a blob that could not be read");
        std::string out(reinterpret_cast<const char*>(bytes), length);
        PQfreemem(bytes);
        return out;
    }

private:
    // The query's rows stay on the server behind a cursor of this
    // statement's name; a transaction holds it (the caller's, or one of its
    // own until the rows end).
    void open_portal() {
        // A portal left open from an earlier run is closed before a new one is declared.
        close_portal();
        // A cursor declared without WITH HOLD lives only inside a transaction. Outside one, the
        // cursor opens its own transaction and ends it when its rows end.
        own_transaction_ = !c_.in_transaction();
        if (own_transaction_) PQclear(c_.run([](PGconn* conn) { return PQsendQuery(conn, "BEGIN"); }, "BEGIN"));
        // A name never used before: a cursor a failed FETCH left in the
        // caller's transaction keeps its own until that transaction ends.
        portal_ = c_.next_statement_name() + "_rows";
        // The DECLARE carries the same parameters as the prepared statement. They are sent with
        // the types the server inferred in describe_, so each $N means the same here.
        const std::string sql = "DECLARE " + portal_ + " NO SCROLL CURSOR FOR " + sql_;
        std::vector<const char*> values(values_.size());
        std::vector<int> lengths(values_.size());
        std::vector<Oid> types(values_.size());
        for (size_t k = 0; k < values_.size(); ++k) {
            // A parameter with no value is sent as nullptr, which libpq sends as SQL NULL. Lengths
            // are not read for text-format values.
            values[k] = values_[k] ? values_[k]->c_str() : nullptr;
            lengths[k] = values_[k] ? static_cast<int>(values_[k]->size()) : 0;
            types[k] = PQparamtype(describe_, static_cast<int>(k));
        }
        try {
            PQclear(c_.run(
                [&](PGconn* conn) {
                    return PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), types.data(),
                                             values.data(), lengths.data(), nullptr, 0);
                },
                sql, guarded_));
        } catch (...) {
            // Ends a BEGIN this cursor sent, so a failed DECLARE does not leave the connection
            // inside a transaction it never asked for.
            end_own_transaction();
            throw;
        }
        portal_open_ = true;
    }
    // The next rows into result_; how many came. The last chunk closes the
    // cursor.
    int fetch() {
        // The previous chunk's result is freed before each fetch, so views from get_text of
        // earlier rows become invalid.
        PQclear(result_);
        result_ = nullptr;
        types_of_ = nullptr;
        rows_ = 0;
        const std::string sql = fmt::format("FETCH {} FROM {}", chunk_, portal_);
        try {
            result_ = c_.run([&](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); }, sql, guarded_);
        } catch (...) {
            // Marked closed without a CLOSE. The name is never reused, so a leftover cursor in the
            // caller's transaction cannot collide with the next one.
            portal_open_ = false;
            end_own_transaction();
            throw;
        }
        rows_ = PQntuples(result_);
        // A chunk shorter than chunk_ is the last. For 1200 rows with chunk_ 500, the fetches
        // bring 500, 500 and then 200, and the third one closes the portal.
        if (rows_ < chunk_) close_portal();
        return rows_;
    }
    void close_portal() {
        if (!portal_open_) return;
        portal_open_ = false;
        // CLOSE is sent only while the caller's transaction is healthy. In the cursor's own
        // transaction, ending that transaction drops the cursor, and in a failed transaction the
        // server refuses any command.
        if (c_.handle() && PQtransactionStatus(c_.handle()) == PQTRANS_INTRANS && !own_transaction_) {
            const std::string sql = "CLOSE " + portal_;
            PQclear(c_.run([&](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); }, sql, guarded_));
        }
        end_own_transaction();
    }
    void end_own_transaction() {
        if (!own_transaction_) return;
        // The flag is cleared before COMMIT or ROLLBACK is sent, so a failure there does not make
        // the next call try to end it again.
        own_transaction_ = false;
        if (!c_.handle()) return;
        // Only read: ending it either way keeps nothing and loses nothing.
        const char* end = PQtransactionStatus(c_.handle()) == PQTRANS_INTRANS ? "COMMIT" : "ROLLBACK";
        PQclear(c_.run([&](PGconn* conn) { return PQsendQuery(conn, end); }, end));
    }

    void prepare_with(const Oid* types, int n) {
        // Preparation always runs guarded, so inside the caller's transaction a failed PREPARE is
        // undone alone and the transaction stays usable.
        PGresult* r = c_.run([&](PGconn* conn) { return PQsendPrepare(conn, name_.c_str(), sql_.c_str(), n, types); },
                             sql_, true);
        PQclear(r);
        prepared_ = true;
        // The description supplies parameter types (PQparamtype) and result column names and
        // tables. It is kept in describe_ until the statement is prepared again or the cursor is
        // destroyed.
        describe_ = c_.run([&](PGconn* conn) { return PQsendDescribePrepared(conn, name_.c_str()); }, sql_);
    }
    std::optional<std::string>& slot(int index) {
        // Parameters are numbered from 1. With two parameters, index 0 or 3 throws instead of
        // writing outside values_.
        if (index < 1 || static_cast<size_t>(index) > values_.size())
            throw DbError(DbError::Kind::engine, fmt::format("No parameter number {} in the statement", index));
        return values_[static_cast<size_t>(index - 1)];
    }
    bool on_row() const { return result_ && row_ >= 0 && row_ < rows_; }
    // The type of a field of the current result: asked of libpq once a
    // result, not once a field read.
    Oid type_of(int i) const {
        // The cache is rebuilt only when result_ differs from the result the types were read from.
        // A new FETCH result or run result triggers one PQftype pass.
        if (types_of_ != result_) {
            types_.resize(static_cast<size_t>(PQnfields(result_)));
            for (int k = 0; k < PQnfields(result_); ++k) types_[static_cast<size_t>(k)] = PQftype(result_, k);
            types_of_ = result_;
        }
        return types_[static_cast<size_t>(i)];
    }
    // The value bound to $n; null when none is.
    const std::optional<std::string>& value(int n) const {
        static const std::optional<std::string> none;
        const size_t at = static_cast<size_t>(n - 1);
        // Out-of-range numbers map to a static empty optional, so a COPY or held-update line
        // writes \N for them instead of failing.
        return n >= 1 && at < values_.size() ? values_[at] : none;
    }
    // The server's column for a column the program sees.
    int at(int shown) const {
        // -1 for a visible index out of range. kind() rejects it, and the name and type lookups
        // pass it to libpq as is.
        return shown >= 0 && static_cast<size_t>(shown) < shown_.size() ? shown_[static_cast<size_t>(shown)] : -1;
    }
    void typed(int index, Oid type) {
        // Ignored unless types come from values. Otherwise the types the server inferred at
        // construction stay in force.
        if (typed_by_values_ && index >= 1 && static_cast<size_t>(index) <= value_types_.size())
            value_types_[static_cast<size_t>(index - 1)] = type;
    }
    void show_columns() {
        shown_.clear();
        for (int i = 0; i < PQnfields(describe_); ++i)
            if (std::strcmp(PQfname(describe_, i), kServerRowKey) != 0) shown_.push_back(i);
    }

    void run() {
        // Runs in a fixed order. First, a statement typed by values is prepared again, under a new
        // name, whenever the bound types differ from those last prepared. For "SELECT $1 < $2"
        // bound first as text and then as longs, {int8, int8} differs from {text, text}, so it is
        // prepared anew.
        if (typed_by_values_ && (!describe_ || value_types_ != prepared_types_)) {
            PQclear(describe_);
            describe_ = nullptr;
            if (prepared_) {
                // The old statement is released before a new name is taken. Each preparation gets
                // a name of its own.
                PGresult* r = PQexec(c_.handle(), ("DEALLOCATE " + name_).c_str());
                PQclear(r);
            }
            name_ = c_.next_statement_name();
            prepare_with(value_types_.data(), static_cast<int>(value_types_.size()));
            prepared_types_ = value_types_;
            // The new description may report different columns, so the visible column mapping is
            // rebuilt.
            show_columns();
        }
        // A chunked query always goes through a portal, even inside a bulk transaction.
        if (chunk_ > 0) {
            open_portal();
            fetch();
            return;
        }
        // copying() decides whether COPY is used: the connection must be inside a transaction, and
        // this INSERT must not have been marked as small.
        if (!copy_.empty() && c_.copying(copy_)) {
            // Rows of a bulk INSERT go to the server by COPY, in one piece
            // with the rows before and after it.
            std::string line;
            // The fields are written in COPY column order. With order {2, 1}, $1 = "x" and $2
            // unbound, the line is "\N", a tab, then "x".
            for (size_t k = 0; k < copy_order_.size(); ++k) {
                if (k) line += '\t';
                append_copy_field(line, value(copy_order_[k]));
            }
            line += '\n';
            c_.copy_row(copy_, line);
            // No result is kept for a row sent by COPY, so the step returns false at once.
            // copy_row has already counted the row as one change.
            buffered_ = true;
            rows_ = 0;
            return;
        }
        if (update_ && c_.holds_rows()) {
            // A bulk UPDATE's row by key is held and written with the others.
            buffered_ = true;
            rows_ = 0;
            // The key's parameter is always first, as held_update_form orders them.
            const std::optional<std::string>& key = value(update_->parameters.front());
            if (!key) {
                c_.set_changes(0);  // "= NULL" finds no row
                return;
            }
            std::string line;
            for (size_t k = 0; k < update_->parameters.size(); ++k) {
                if (k) line += '\t';
                // The same COPY text line as an INSERT row: the key, then the SET values, which go
                // to the temporary table's columns in that order.
                append_copy_field(line, value(update_->parameters[k]));
            }
            line += '\n';
            c_.hold_update(sql_, *update_, *key, line);
            return;
        }
        // The plain path: every value is sent in text format, with nulls as nullptr.
        std::vector<const char*> values(values_.size());
        std::vector<int> lengths(values_.size());
        for (size_t k = 0; k < values_.size(); ++k) {
            values[k] = values_[k] ? values_[k]->c_str() : nullptr;
            lengths[k] = values_[k] ? static_cast<int>(values_[k]->size()) : 0;
        }
        // Guarded statements run inside a savepoint when a transaction is open, so a failed query
        // or DDL does not abort the caller's transaction.
        result_ = c_.run(
            [&](PGconn* conn) {
                return PQsendQueryPrepared(conn, name_.c_str(), static_cast<int>(values.size()), values.data(),
                                           lengths.data(), nullptr, 0);
            },
            sql_, guarded_);
        rows_ = PQntuples(result_);
        // Records the change count for the connection. Reads (SELECT or FETCH) leave it unchanged.
        c_.note_changes(result_);
    }

    // The connection must outlive the cursor. Every step, bind and destructor goes through it.
    PgConnection& c_;
    std::string sql_;
    // Changes each time run() prepares the statement again for new value types.
    std::string name_;
    bool prepared_ = false;
    // The prepared statement's description. It is owned here and freed when the statement is
    // prepared again or the cursor is destroyed.
    PGresult* describe_ = nullptr;
    // The current run's or chunk's rows. It is owned here and freed by reset, fetch or the
    // destructor.
    PGresult* result_ = nullptr;
    // The result types_ are of; null whenever result_ is, so that a new
    // result at a freed one's address is never taken for it.
    mutable const PGresult* types_of_ = nullptr;
    mutable std::vector<Oid> types_;
    int rows_ = 0;
    int row_ = -1;
    bool finished_ = false;
    bool read_only_ = false;
    bool guarded_ = false;
    std::string copy_;             // the COPY that adds this INSERT's rows; empty: none
    std::vector<int> copy_order_;  // per column of the COPY, its parameter
    std::optional<HeldUpdateForm> update_;  // a bulk UPDATE whose rows are held
    bool buffered_ = false;        // the row went to the COPY buffer
    // One text value per parameter, indexed from 0 for $1. nullopt is sent as SQL NULL.
    std::vector<std::optional<std::string>> values_;
    // Parameter name, as written in its comment, mapped to its number.
    std::map<std::string, int> names_;
    std::vector<int> shown_;  // the result's columns less the row key
    int chunk_ = 0;           // rows per FETCH; 0: the whole result at once
    // The server-side cursor's name, taken fresh for each portal.
    std::string portal_;
    bool portal_open_ = false;
    // True while the transaction holding the portal is one this cursor began.
    bool own_transaction_ = false;
    // Set when the server could not infer parameter types. Binds then decide the types, and run()
    // prepares the statement with them.
    bool typed_by_values_ = false;
    std::vector<Oid> value_types_, prepared_types_;
};

}  // namespace

// ---------------------------------------------------------------- addresses

bool is_server_url(std::string_view name) {
    auto starts = [&](std::string_view p) { return name.size() >= p.size() && ci_equal(name.substr(0, p.size()), p); };
    return starts("postgresql://") || starts("postgres://");
}

ServerAddress parse_server_url(const std::string& url) {
    // Example: for the query "survey=North%20Sea&sslmode=require", survey is "North Sea" and
    // conninfo is the address before '?' with "?sslmode=require" added. libpq never sees the
    // survey key.
    if (!is_server_url(url)) throw DbError(DbError::Kind::engine, "Not a survey server address: " + url);
    const size_t q = url.find('?');
    std::string base = url.substr(0, q);
    // is_server_url has already confirmed the "://", so this find cannot fail.
    const size_t scheme = base.find("://") + 3;
    const size_t slash = base.find('/', scheme);
    const std::string authority = base.substr(scheme, slash == std::string::npos ? std::string::npos : slash - scheme);
    // The last '@' separates the user information from the host. A ':' before it means the address
    // carries a password, and the address is refused rather than passed on.
    const size_t at = authority.rfind('@');
    const std::string refused =
        "The survey address holds a password. Passwords are not kept in addresses: put it in ~/.pgpass or "
        "the PGPASSWORD environment, or give it when asked.";
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
        throw DbError(DbError::Kind::engine, refused);
    ServerAddress out;
    std::string rest;
    if (q != std::string::npos) {
        std::string_view query(url);
        query.remove_prefix(q + 1);
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view part = query.substr(0, amp);
            // The part is taken up to the next '&', or to the end of the query when there is none.
            query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
            const size_t eq = part.find('=');
            const std::string key = lower(part.substr(0, eq));
            if (key == "survey") {
                // A later survey key replaces an earlier one. A key with no '=' gives an empty
                // name, which is rejected below.
                out.survey = eq == std::string_view::npos ? "" : percent_decoded(part.substr(eq + 1));
                continue;
            }
            if (key == "password") throw DbError(DbError::Kind::engine, refused);
            // Every other parameter is handed on to libpq unchanged and in its original order.
            // Empty parts, such as those from "&&", are dropped.
            if (!part.empty()) rest += (rest.empty() ? "?" : "&") + std::string(part);
        }
    }
    // A survey name made only of spaces counts as none.
    if (trim_copy(out.survey).empty())
        throw DbError(DbError::Kind::engine,
                      "The survey address names no survey: add ?survey=NAME to " + url);
    out.conninfo = base + rest;
    return out;
}

// ---------------------------------------------------------------- surveys

namespace {

// A connection to the survey's server, outside any survey.
PGconn* connect_to_server(const ServerAddress& address) {
    // Used only by the functions that look up or drop a survey. It sets no search_path and
    // installs no functions, unlike PgConnection.
    PGconn* conn = PQconnectdb(address.conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string text = trim_copy(PQerrorMessage(conn));
        // The failed connection object is freed before the error is thrown.
        PQfinish(conn);
        throw DbError(DbError::Kind::engine, "Could not connect to the survey server: " + text);
    }
    PQsetNoticeProcessor(conn, quiet_notices, nullptr);
    return conn;
}

}  // namespace

bool server_survey_exists(const std::string& url) {
    const ServerAddress address = parse_server_url(url);
    PGconn* conn = connect_to_server(address);
    const char* v[] = {address.survey.c_str()};
    // The survey is a schema. Its name is sent as a parameter, so the name is never spliced into
    // the SQL.
    PGresult* r = PQexecParams(conn, "SELECT 1 FROM pg_namespace WHERE nspname = $1", 1, nullptr, v, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    const bool found = ok && PQntuples(r) > 0;
    const std::string text = ok ? "" : trim_copy(PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw DbError(DbError::Kind::engine, text);
    return found;
}

void drop_server_survey(const std::string& url) {
    const ServerAddress address = parse_server_url(url);
    PGconn* conn = connect_to_server(address);
    // The name is quoted with PQescapeIdentifier for the DDL. If quoting fails, no SQL is run and
    // libpq's message is reported.
    char* quoted = PQescapeIdentifier(conn, address.survey.c_str(), address.survey.size());
    // CASCADE removes the schema together with all its tables and functions, and IF EXISTS lets a
    // missing survey pass without an error.
    const std::string sql = quoted ? "DROP SCHEMA IF EXISTS " + std::string(quoted) + " CASCADE" : "";
    PQfreemem(quoted);
    PGresult* r = sql.empty() ? nullptr : PQexec(conn, sql.c_str());
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string text = ok ? "" : trim_copy(r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw DbError(DbError::Kind::engine, text);
}

// ---------------------------------------------------------------- connection

PgConnection::PgConnection(const std::string& url, bool create) {
    // The survey name is kept unquoted for parameters and lookups. Its quoted form is made later
    // for SQL.
    const ServerAddress address = parse_server_url(url);
    survey_ = address.survey;
    conn_ = PQconnectdb(address.conninfo.c_str());
    // Asks for a password only when the first attempt failed for want of one and a prompt is
    // installed.
    if (PQstatus(conn_) != CONNECTION_OK && PQconnectionNeedsPassword(conn_) && password_prompt()) {
        // No password in ~/.pgpass or PGPASSWORD: the user is asked, and the
        // answer is forgotten once the connection is made.
        if (std::optional<std::string> password = password_prompt()(url)) {
            PQfinish(conn_);
            const char* keys[] = {"dbname", "password", nullptr};
            const char* values[] = {address.conninfo.c_str(), password->c_str(), nullptr};
            // With expand_dbname set, the address given as "dbname" is read as a full connection
            // string, and the password next to it is added to it.
            conn_ = PQconnectdbParams(keys, values, 1);
            // The typed password is overwritten in memory as soon as the connection attempt is
            // made.
            std::fill(password->begin(), password->end(), '\0');
        }
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string text = trim_copy(PQerrorMessage(conn_));
        PQfinish(conn_);
        // Nulled so that the destructor does not finish the same connection a second time.
        conn_ = nullptr;
        throw DbError(DbError::Kind::engine, "Could not connect to the survey server: " + text);
    }
    PQsetNoticeProcessor(conn_, quiet_notices, nullptr);
    try {
        // Runs a one-parameter query and returns its first cell, or nullopt when there is no row
        // or the cell is NULL.
        auto one = [&](const std::string& sql, const std::string& value) {
            const char* v[] = {value.c_str()};
            PGresult* r = run([&](PGconn* c) { return PQsendQueryParams(c, sql.c_str(), 1, nullptr, v, nullptr, nullptr, 0); },
                              sql);
            std::optional<std::string> out;
            if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) out = PQgetvalue(r, 0, 0);
            PQclear(r);
            return out;
        };
        const bool exists = one("SELECT 'yes' FROM pg_namespace WHERE nspname = $1", survey_).has_value();
        char* quoted = PQescapeIdentifier(conn_, survey_.c_str(), survey_.size());
        // PQescapeIdentifier returns null on failure, for example on an encoding error, and its
        // message comes from the connection.
        if (!quoted) throw DbError(DbError::Kind::engine, trim_copy(PQerrorMessage(conn_)));
        const std::string schema = quoted;
        PQfreemem(quoted);
        if (create) {
            if (exists) throw DbError(DbError::Kind::engine, "Database already exists: " + url);
            // The schema is created through execute. The survey then exists for the search_path
            // and function steps that follow.
            execute("CREATE SCHEMA " + schema);
        } else if (!exists) {
            throw DbError(DbError::Kind::engine, "Could not find the survey '" + survey_ + "' on the server.");
        }
        // A user without rights on the schema would find it empty.
        if (!create && !one("SELECT 'yes' WHERE has_schema_privilege($1, 'USAGE')", survey_))
            throw DbError(DbError::Kind::engine, "The survey server refused to show the survey '" + survey_ +
                                                     "': this user may not read it (no rights on the survey)",
                          42501);
        // is_local false makes the setting last for the session. The quoted form keeps a
        // mixed-case survey name exact inside search_path.
        one("SELECT set_config('search_path', $1, false)", schema);
        // Every real and double as its shortest exact text.
        execute("SET extra_float_digits = 3");
        // Runs last, after search_path is set, so the function definitions land in the survey's
        // schema.
        ensure_functions();
    } catch (...) {
        // Any failure after connecting closes the connection, so a half-initialised PgConnection
        // is never left holding it.
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
}

PgConnection::~PgConnection() {
    // The background COPY uses conn_ from another thread, so it is stopped and waited for before
    // the connection is finished.
    if (sending_.valid()) {
        stop_background_sending();
        sending_.wait();
    }
    if (sending_cancel_) PQfreeCancel(sending_cancel_);
    if (conn_) PQfinish(conn_);  // the server rolls back an unfinished transaction
}

void PgConnection::ensure_functions() {
    // The schema's comment records which version of the program's functions it holds. A matching
    // stamp means there is nothing to install.
    const std::string sql = "SELECT obj_description(oid, 'pg_namespace') FROM pg_namespace WHERE nspname = $1";
    const char* v[] = {survey_.c_str()};
    PGresult* r = run([&](PGconn* c) { return PQsendQueryParams(c, sql.c_str(), 1, nullptr, v, nullptr, nullptr, 0); }, sql);
    const bool current = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) && std::strcmp(PQgetvalue(r, 0, 0), kPgFunctionsVersion) == 0;
    PQclear(r);
    if (current) return;
    char* quoted = PQescapeIdentifier(conn_, survey_.c_str(), survey_.size());
    const std::string schema = quoted ? quoted : "";
    PQfreemem(quoted);
    // The definitions and the new version stamp are sent in one transaction, so a failed install
    // leaves the old stamp and is tried again on the next connection.
    execute(std::string("BEGIN;") + pg_function_definitions() + "COMMENT ON SCHEMA " + schema + " IS '" +
            kPgFunctionsVersion + "';COMMIT");
}

// Gives "korvel_1", "korvel_2" and so on, in one sequence per connection, shared by prepared
// statements and portals.
std::string PgConnection::next_statement_name() { return fmt::format("korvel_{}", ++statements_); }

void PgConnection::simple(const char* sql) {
    // The guard's own savepoint: the guarded statement has made its way.
    finish_sending();
    PGresult* r = PQexec(conn_, sql);
    const ExecStatusType status = PQresultStatus(r);
    // fail() frees the result and throws, so PQclear is reached only on success.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r, sql);
    PQclear(r);
}

PGresult* PgConnection::run(const std::function<int(PGconn*)>& send, const std::string& sql, bool guarded) {
    // Every statement path checks this first, so a closed connection reports Kind::closed.
    if (!conn_) throw DbError(DbError::Kind::closed, "No database is open");
    settle();  // the transaction's state is known once rows sent in the background are in
    // An unguarded statement, or one run outside a transaction, goes straight to run_once: with no
    // transaction open, a failure has no earlier work to lose.
    if (!guarded || PQtransactionStatus(conn_) != PQTRANS_INTRANS) return run_once(send, sql);
    // Rows the statement must see go before the savepoint: its failure
    // must not take them back.
    make_way(sql);
    // A fixed savepoint name is enough because guarded statements do not nest: simple() and
    // run_once never call run().
    simple("SAVEPOINT korvel_guard");
    PGresult* r = nullptr;
    try {
        r = run_once(send, sql);
    } catch (...) {
        // The rollback to the savepoint is attempted only on a live connection. Afterwards the
        // original error is rethrown, and the transaction remains usable.
        if (PQstatus(conn_) == CONNECTION_OK) {
            PGresult* back = PQexec(conn_, "ROLLBACK TO SAVEPOINT korvel_guard; RELEASE SAVEPOINT korvel_guard");
            PQclear(back);
        }
        throw;
    }
    simple("RELEASE SAVEPOINT korvel_guard");
    return r;
}

void PgConnection::copy_row(const std::string& copy, std::string_view line) {
    // An UPDATE held before this row is written first, so the server sees the rows in the order
    // they were run.
    if (held_update_) flush_copy();  // run before this row: written before it
    // The rows held before the statements that just ran ahead of them go to
    // the server while these are made (a reader's next line).
    if (passed_held_rows_ && copy_bytes_ > 0) flush_copy(true);
    passed_held_rows_ = false;
    std::size_t at = 0;
    while (at < copies_.size() && copies_[at].sql != copy) ++at;
    if (at == copies_.size()) copies_.push_back(HeldCopy{copy, {}, 0});
    HeldCopy& held = copies_[at];
    held.rows += line;
    ++held.count;
    // The group of the latest row is sent last by send_in_background, so rows of the table being
    // filled arrive after the others.
    latest_copy_ = at;
    copy_bytes_ += line.size();
    // Counts the row as changed before it is written; a failed COPY is reported later through
    // finish_sending.
    changes_ = 1;
    ++total_changes_;
    // At 16 MiB (16,777,216 bytes) of held rows, they go to the server in the background while
    // further rows are gathered.
    if (copy_bytes_ >= (std::size_t{16} << 20)) flush_copy(true);
}

bool PgConnection::copying(const std::string& copy) const {
    // Rows being sent are a transaction's: it is still open.
    if (!conn_ || (!sending_.valid() && PQtransactionStatus(conn_) != PQTRANS_INTRANS)) return false;
    // A statement that has reached 3 small flushes in a row stops using COPY until the next BEGIN
    // clears the counts.
    const auto small = small_copies_.find(copy);
    return small == small_copies_.end() || small->second < 3;
}

void PgConnection::drop_held_copies() {
    // Discards held rows without sending them. It is used on rollback and after swapping the rows
    // out to send them. small_copies_ is left as it was.
    copies_.clear();
    latest_copy_ = 0;
    copy_bytes_ = 0;
    held_update_.reset();
}

bool PgConnection::holds_rows() const {
    // A background send counts as an open transaction, since its rows belong to one.
    return conn_ && (sending_.valid() || PQtransactionStatus(conn_) == PQTRANS_INTRANS);
}

void PgConnection::hold_update(const std::string& sql, const HeldUpdateForm& form, const std::string& key,
                               std::string_view line) {
    // Rows added before it are written first, as they were run first.
    if (copy_bytes_ > 0) flush_copy();
    // A different UPDATE text, or a key already in this batch, writes the batch first. Each batch
    // then names each key once, and a later value for a key lands after the earlier one.
    if (held_update_ && (held_update_->sql != sql || held_update_->keys.holds(key))) flush_copy();
    if (!held_update_) held_update_.emplace(HeldUpdate{sql, form, {}, 0, {}});
    HeldUpdate& held = *held_update_;
    held.rows += line;
    ++held.count;
    held.keys.add(key);
    // Taken as changing its row until the rows are written and counted.
    changes_ = 1;
    ++total_changes_;
    // The same 16 MiB limit as held COPY rows, but written synchronously, because
    // write_held_update waits for its COPY.
    if (held.rows.size() >= (std::size_t{16} << 20)) flush_copy();
}

std::uint64_t PgConnection::KeyHashes::hash_of(std::string_view key) {
    const std::uint64_t h = std::hash<std::string_view>{}(key);
    // 0 marks an empty slot, so a key whose hash is 0 is stored as 1.
    return h == 0 ? 1 : h;
}

// Only hashes are stored, so two keys with the same hash look like a repeat. The only effect is an
// extra flush of the batch.
bool PgConnection::KeyHashes::holds(std::string_view key) const {
    if (slots_.empty()) return false;
    const std::uint64_t h = hash_of(key);
    // Linear probing over a table whose size is a power of two (1024, 2048, ...), so "& (size -
    // 1)" wraps the index.
    for (std::size_t at = h & (slots_.size() - 1); slots_[at] != 0; at = (at + 1) & (slots_.size() - 1))
        if (slots_[at] == h) return true;
    return false;
}

void PgConnection::KeyHashes::add(std::string_view key) {
    // The table grows before it is half full. At 512 keys in 1024 slots, adding one more rebuilds
    // it at 2048 slots and reinserts every stored hash.
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
        for (const std::uint64_t h : old)
            if (h != 0) {
                std::size_t at = h & (slots_.size() - 1);
                while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
                slots_[at] = h;
            }
    }
    const std::uint64_t h = hash_of(key);
    std::size_t at = h & (slots_.size() - 1);
    while (slots_[at] != 0) {
        // A hash already present is not stored twice, so used_ counts distinct hashes.
        if (slots_[at] == h) return;
        at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = h;
    ++used_;
}

void PgConnection::write_held_update() {
    // Moved out first, so the held update is gone even if writing it throws.
    HeldUpdate held = std::move(*held_update_);
    held_update_.reset();
    // Each distinct UPDATE text gets its own numbered temporary table, "pg_temp.korvel_held_1" for
    // the first.
    auto [at, added] = held_tables_.try_emplace(held.sql, static_cast<int>(held_tables_.size()) + 1);
    const std::string table = fmt::format("pg_temp.korvel_held_{}", at->second);
    std::string as, columns = "korvel_k", set;
    for (size_t k = 0; k < held.form.columns.size(); ++k) {
        as += fmt::format(", {} AS korvel_v{}", held.form.columns[k], k + 1);
        columns += fmt::format(", korvel_v{}", k + 1);
        // For columns {a, b} this builds "a = korvel_h.korvel_v1, b = korvel_h.korvel_v2".
        set += fmt::format("{}{} = korvel_h.korvel_v{}", k ? ", " : "", held.form.columns[k], k + 1);
    }
    // The held values take the types of the columns they go to, as they
    // are in this transaction (the table goes with it).
    const std::string make = fmt::format(
        "CREATE TEMP TABLE IF NOT EXISTS {0} ON COMMIT DROP AS SELECT {1} AS korvel_k{2} FROM {3} WITH NO DATA; "
        "TRUNCATE {0}",
        table.substr(8), held.form.key, as, held.form.table);
    PQclear(run([&](PGconn* c) { return PQsendQuery(c, make.c_str()); }, make));
    // Sent as the INSERTs' rows are, so that the window turns while the
    // server takes a million of them.
    std::vector<HeldCopy> rows;
    rows.push_back(HeldCopy{"COPY " + table + " (" + columns + ") FROM STDIN", std::move(held.rows), held.count});
    // The single COPY is sent at index 0 and waited for at once, so settle's polling can still
    // react to the progress hook during a long load.
    send_in_background(std::move(rows), 0);
    finish_sending();
    // One set-based UPDATE joins the target to the held rows on the key, replacing the row-by-row
    // statements.
    const std::string write = fmt::format("UPDATE {} AS korvel_t SET {} FROM {} AS korvel_h WHERE korvel_t.{} = korvel_h.korvel_k",
                                          held.form.table, set, table, held.form.key);
    PGresult* r = run([&](PGconn* c) { return PQsendQuery(c, write.c_str()); }, write);
    // The rows were counted one each as they were held; now as written.
    total_changes_ -= held.count;
    note_changes(r);
    PQclear(r);
}

void PgConnection::flush_copy(bool in_background) {
    // The earlier background send must end first, so its rows precede the ones sent now.
    finish_sending();
    if (held_update_) {
        try {
            write_held_update();
        } catch (const DbError& e) {
            // A failure that broke the transaction is remembered, so later statements keep
            // reporting it until the transaction is rolled back.
            if (PQtransactionStatus(conn_) == PQTRANS_INERROR) copy_failed_ = e;
            throw;
        }
    }
    if (copy_bytes_ == 0) return;
    std::vector<HeldCopy> held;
    // Swapped out before send_in_background, so the worker thread owns the rows and copy_row can
    // gather new ones meanwhile.
    held.swap(copies_);
    const std::size_t latest = latest_copy_;
    drop_held_copies();
    // Few rows of one INSERT between other statements: that work is not
    // bulk, and plain INSERTs serve it better for the rest of the
    // transaction. Other INSERTs (the next table of a copy) are judged on
    // their own rows.
    for (const HeldCopy& h : held) {
        int& small = small_copies_[h.sql];
        // Counts consecutive flushes of at most 2 rows for each statement, and a larger batch
        // resets the count. Three flushes of 1 row give 3, which copying() then refuses.
        small = h.count <= 2 ? small + 1 : 0;
    }
    send_in_background(std::move(held), latest);
    // A synchronous flush waits here. A background flush returns while the rows are still being
    // sent.
    if (!in_background) finish_sending();
}

namespace {

// The first word of a statement, in lower case.
std::string first_word(std::string_view sql) {
    // Leading whitespace is skipped, then letters are read. "  Select 1" gives "select".
    size_t at = 0;
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
    size_t end = at;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
    return lower(sql.substr(at, end - at));
}

// The table a held COPY fills, as its statement names it, unquoted, lower case.
std::string copied_table(const std::string& copy) {
    // A quoted table name is taken from between its first pair of double quotes. Otherwise it is
    // the word after "COPY ". COPY "Trips" (a) gives "trips", and COPY trips (a) also gives
    // "trips".
    const size_t open = copy.find('"');
    const size_t close = open == std::string::npos ? open : copy.find('"', open + 1);
    if (close != std::string::npos) return lower(std::string_view(copy).substr(open + 1, close - open - 1));
    const size_t at = copy.find(' ') + 1, end = copy.find(' ', at);
    return lower(std::string_view(copy).substr(at, end == std::string::npos ? std::string::npos : end - at));
}

}  // namespace

bool PgConnection::runs_before_held_rows(const std::string& sql) const {
    // Nothing may pass a held UPDATE, since its rows are not yet written.
    if (held_update_) return false;
    const std::string word = first_word(sql);
    // Only plain reads and row changes may pass held rows. DDL and transaction control always wait
    // for them.
    if (word != "select" && word != "insert" && word != "update" && word != "delete" && word != "deallocate")
        return false;
    const std::string text = lower(sql);
    // lastval and currval would read sequence values the held rows have not yet drawn.
    if (text.find("lastval") != std::string::npos || text.find("currval") != std::string::npos) return false;
    for (const HeldCopy& held : copies_)
        if (held.count > 0 && text.find(copied_table(held.sql)) != std::string::npos) return false;
    return true;
}

void PgConnection::make_way(const std::string& sql) {
    // When the statement cannot pass the held rows, everything held is written and waited for
    // before it runs.
    if (copy_bytes_ == 0 || !runs_before_held_rows(sql)) {
        flush_copy();
        return;
    }
    // A statement that neither sees nor touches the held rows' tables runs
    // ahead of them: the reader's work between two lines (its line's row,
    // its locks, its IDs) does not wait for the server to store the line
    // before.
    finish_sending();
    passed_held_rows_ = true;
}

void PgConnection::send_in_background(std::vector<HeldCopy> batch, std::size_t latest) {
    stop_sending_ = false;
    // The cancel handle is made once and kept until the destructor frees it.
    // stop_background_sending uses it from the main thread.
    if (!sending_cancel_) sending_cancel_ = PQgetCancel(conn_);
    sending_ = std::async(std::launch::async, [this, batch = std::move(batch), latest]() -> std::optional<DbError> {
        auto stop = [this] { return stop_sending_.load(); };
        try {
            for (std::size_t k = 0; k < batch.size(); ++k)
                if (k != latest && batch[k].count > 0) send_copy(batch[k], stop);
            if (latest < batch.size() && batch[latest].count > 0) send_copy(batch[latest], stop);
        } catch (const DbError& e) {
            // Errors are returned as the future's value, not thrown. settle collects them into
            // sent_failure_.
            return e;
        } catch (const std::exception& e) {
            return DbError(DbError::Kind::engine, e.what());
        }
        return std::nullopt;
    });
}

void PgConnection::settle() {
    if (!sending_.valid()) return;
    // Waits in 10 ms steps and checks the progress hook between them, so Esc can stop a long
    // background COPY.
    while (sending_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (!stop_sending_ && hook_says_stop()) stop_background_sending();
    }
    // get() makes the future invalid, so a second settle returns at once.
    if (std::optional<DbError> failed = sending_.get()) sent_failure_ = std::move(failed);
}

void PgConnection::stop_background_sending() {
    // Stopping twice, or stopping when nothing is being sent, does nothing.
    if (!sending_.valid() || stop_sending_) return;
    // The COPY ends at its next piece, and the server stops the statement
    // it may be waiting on (another crew's row of the same key).
    stop_sending_ = true;
    char error[256];
    if (sending_cancel_ && sending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        PQcancel(sending_cancel_, error, sizeof error);
}

bool PgConnection::hook_says_stop() {
    // Either no hook is set, or its function is empty.
    if (!hook_ || !*hook_) return false;
    try {
        return (*hook_)();
    } catch (...) {
        return true;  // a hook that fails stops the work, as Esc would
    }
}

void PgConnection::finish_sending() {
    settle();
    if (sent_failure_) {
        // The failure is taken out before it is thrown, so it is reported once. While the
        // transaction stays failed, copy_failed_ keeps reporting it.
        const DbError failed = std::move(*sent_failure_);
        sent_failure_.reset();
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) copy_failed_ = failed;
        throw failed;
    }
    if (copy_failed_) {
        // Each statement in a failed transaction gets the COPY's error, not the server's generic
        // refusal.
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) throw *copy_failed_;
        copy_failed_.reset();  // that transaction has ended
    }
}

void PgConnection::send_copy(const HeldCopy& copy, const std::function<bool()>& stop) {
    PGresult* r = PQexec(conn_, copy.sql.c_str());
    // The COPY statement must put the connection into COPY IN mode, and anything else is reported
    // through fail().
    if (PQresultStatus(r) != PGRES_COPY_IN) fail(r, copy.sql);
    PQclear(r);
    // Sent in pieces, the progress hook asked between them: Esc ends the
    // COPY, which the server then refuses whole.
    bool sent = true, stopped = false;
    constexpr size_t kPiece = size_t{1} << 20;
    // Sent in 1 MiB pieces, so 2.5 MiB of rows go as 1, 1 and 0.5 MiB. The stop check runs before
    // every piece after the first, and a failed put ends the loop.
    for (size_t at = 0; sent && at < copy.rows.size(); at += kPiece) {
        if (at > 0 && stop()) {
            stopped = true;
            break;
        }
        const size_t n = std::min(kPiece, copy.rows.size() - at);
        sent = PQputCopyData(conn_, copy.rows.data() + at, static_cast<int>(n)) == 1;
    }
    // A non-null message makes PQputCopyEnd abort the COPY, and the server then discards all of
    // its rows.
    sent = sent && PQputCopyEnd(conn_, stopped ? "cancelled by the user (Esc)" : nullptr) == 1;
    if (stopped) {
        while (PGresult* next = PQgetResult(conn_)) PQclear(next);
        throw DbError::cancelled_by_user();
    }
    PGresult* last = nullptr;
    // Keeps only the last result of the COPY, which carries its final status.
    while (PGresult* next = PQgetResult(conn_)) {
        PQclear(last);
        last = next;
    }
    if (!sent || !last) {
        PQclear(last);
        throw DbError(DbError::Kind::engine, trim_copy(PQerrorMessage(conn_)));
    }
    if (PQresultStatus(last) != PGRES_COMMAND_OK) fail(last, copy.sql);
    PQclear(last);
}

PGresult* PgConnection::run_once(const std::function<int(PGconn*)>& send, const std::string& sql) {
    // Held or sending rows must be dealt with before any other statement uses the connection.
    if (copy_bytes_ > 0 || copy_failed_ || held_update_ || sending_.valid() || sent_failure_) {
        // Rows still held for a COPY are written before anything else runs,
        // unless the transaction they belong to is being rolled back.
        size_t i = 0;
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
        // A ROLLBACK throws away the transaction's held rows and any send failure instead of
        // writing them.
        if (lower(std::string_view(sql).substr(i, 8)) == "rollback") {
            stop_background_sending();
            settle();
            sent_failure_.reset();
            drop_held_copies();
            copy_failed_.reset();
        } else {
            make_way(sql);
        }
    }
    // Each new transaction judges INSERT sizes afresh. The check reads the first five characters
    // without skipping spaces.
    if (!sql.empty() && (lower(std::string_view(sql).substr(0, 5)) == "begin")) small_copies_.clear();
    // The command is sent asynchronously, so the wait below can poll the progress hook.
    if (!send(conn_)) throw DbError(DbError::Kind::engine, trim_copy(PQerrorMessage(conn_)));
    cancel_requested_ = false;
    running_ = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{running_};
    PGresult* kept = nullptr;
    const int socket = PQsocket(conn_);
    for (;;) {
        bool done = false;
        // Results are collected whenever libpq is not busy. A null result means the command has
        // fully finished.
        while (!PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {
                done = true;
                break;
            }
            // The first failure is the one to report; otherwise the last result.
            const bool kept_failed = kept && PQresultStatus(kept) == PGRES_FATAL_ERROR;
            if (kept_failed) {
                PQclear(r);
            } else {
                PQclear(kept);
                kept = r;
            }
        }
        if (done) break;
        pollfd p{socket, POLLIN, 0};
        ::poll(&p, 1, 10);
        if (!PQconsumeInput(conn_)) {
            PQclear(kept);
            throw DbError(DbError::Kind::engine, "The connection to the survey server was lost: " +
                                                     trim_copy(PQerrorMessage(conn_)));
        }
        // Cancellation is requested once per statement. cancel_requested_ was cleared when the
        // command was sent.
        if (!cancel_requested_ && hook_says_stop()) interrupt();
    }
    if (!kept) throw DbError(DbError::Kind::engine, "The survey server gave no answer");
    const ExecStatusType status = PQresultStatus(kept);
    // An empty query counts as success. Any other status throws through fail(), which frees kept.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) fail(kept, sql);
    return kept;
}

namespace {

// The name the server's refusal quotes ("column \"baseline\" does not
// exist"), spelt as the statement spells it; empty when not found there.
std::string misnamed(const std::string& message, const std::string& sql) {
    // Takes the first double-quoted name in the message, then drops any prefix up to its last dot.
    const size_t open = message.find('"');
    const size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) return "";
    std::string name = message.substr(open + 1, close - open - 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    const std::string wanted = lower(name);
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // A case-insensitive search for a whole word. For "t.baseline" in "SELECT Baseline FROM t" it
    // returns "Baseline". When no match is found, the name from the message is returned.
    for (size_t at = 0; at + wanted.size() <= sql.size(); ++at) {
        if (lower(std::string_view(sql).substr(at, wanted.size())) != wanted) continue;
        if ((at > 0 && word(sql[at - 1])) || (at + wanted.size() < sql.size() && word(sql[at + wanted.size()])))
            continue;
        return sql.substr(at, wanted.size());
    }
    return name;
}

}  // namespace

void PgConnection::fail(PGresult* result, const std::string& sql) const {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state ? state : "";
    std::string text = trim_copy(PQresultErrorMessage(result));
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const std::string result_primary = primary ? primary : "";
    // The fields are copied before the result is freed, because their pointers belong to it.
    PQclear(result);
    // 57014 is the SQLSTATE for a cancelled query. It is reported as the user's cancellation.
    if (code == "57014") throw DbError::cancelled_by_user();
    if (code == "42501") {
        size_t first = 0;
        while (first < sql.size() && std::isspace(static_cast<unsigned char>(sql[first]))) ++first;
        const std::string head = lower(std::string_view(sql).substr(first, 6));
        // A query that draws from a sequence (new IDs) changes the survey.
        const bool draws = text.find("for sequence") != std::string::npos;
        // A permission error on a query counts as a refused read, unless it comes from a sequence,
        // since drawing IDs writes.
        if ((head == "select" || head.rfind("with", 0) == 0) && !draws)
            text = "The survey server refused to show the survey: this user may not read it (" + text + ")";
        else
            text = "The survey server refused the change: this user may not write to the survey (" + text + ")";
    }
    if (code == "42703" || code == "42P01") {
        // A column or table the survey lacks: said in the words a survey file
        // uses, with the name as the statement spells it.
        if (const std::string name = misnamed(result_primary, sql); !name.empty())
            text = (code == "42703" ? "no such column: " : "no such table: ") + name;
    }
    if (text.empty()) text = trim_copy(PQerrorMessage(conn_));
    // The engine code is the numeric prefix of the SQLSTATE: "57014" gives 57014, "42P01" gives
    // 42, and an empty code gives 0.
    throw DbError(DbError::Kind::engine, text, std::atoi(code.c_str()));
}

void PgConnection::note_changes(PGresult* result) {
    const char* status = PQcmdStatus(result);
    // Rows read are no change, as on a survey file: a count of them would
    // tell StatementYield that the command has written.
    if (status && (std::strncmp(status, "SELECT", 6) == 0 || std::strncmp(status, "FETCH", 5) == 0 ||
                   std::strncmp(status, "MOVE", 4) == 0))
        return;
    const char* tuples = PQcmdTuples(result);
    // PQcmdTuples is empty for commands without a row count, which gives 0. For "UPDATE 3" it
    // gives 3.
    changes_ = tuples && *tuples ? std::atoll(tuples) : 0;
    total_changes_ += changes_;
    // DDL and ROLLBACK can change column types or comments, so cached declared types are
    // discarded.
    if (status && (std::strncmp(status, "CREATE", 6) == 0 || std::strncmp(status, "ALTER", 5) == 0 ||
                   std::strncmp(status, "DROP", 4) == 0 || std::strncmp(status, "COMMENT", 7) == 0 ||
                   std::strncmp(status, "ROLLBACK", 8) == 0))
        declared_.clear();
}

std::unique_ptr<Cursor> PgConnection::prepare(std::string_view sql, bool, std::size_t* consumed) {
    const size_t end = statement_end(sql);
    // consumed includes the ';', so a caller can walk a multi-statement text one statement at a
    // time.
    if (consumed) *consumed = end;
    std::string_view one = sql.substr(0, end);
    if (blank_sql(one)) return nullptr;
    // The trailing ';' and spaces are removed, because the prepared text must be a single
    // statement.
    while (!one.empty() && (one.back() == ';' || std::isspace(static_cast<unsigned char>(one.back()))))
        one.remove_suffix(1);
    // Calls to functions defined with define_function are rewritten by without_counter_calls. When
    // such calls remain, function_walk_cursor serves the statement instead of a plain prepared
    // cursor.
    if (calls_program_function(one, functions_)) {
        bool calls_left = false;
        std::string text = without_counter_calls(one, functions_, calls_left);
        if (calls_left) return function_walk_cursor(*this, text, functions_);
        return std::make_unique<PgCursor>(*this, std::move(text));
    }
    return std::make_unique<PgCursor>(*this, std::string(one));
}

std::unique_ptr<Cursor> PgConnection::prepare_bulk_write(std::string_view sql) {
    std::string_view one = sql.substr(0, statement_end(sql));
    while (!one.empty() && (one.back() == ';' || std::isspace(static_cast<unsigned char>(one.back()))))
        one.remove_suffix(1);
    std::optional<HeldUpdateForm> form = held_update_form(one);
    // Anything other than the held-update form, or a statement calling the program's functions, is
    // prepared as usual.
    if (!form || calls_program_function(one, functions_)) return prepare(sql, true);
    auto cursor = std::make_unique<PgCursor>(*this, std::string(one));
    cursor->hold_rows(std::move(*form));
    return cursor;
}

std::unique_ptr<Cursor> PgConnection::prepare_chunked(std::string_view sql, int rows_per_chunk) {
    std::string_view one = sql.substr(0, statement_end(sql));
    while (!one.empty() && (one.back() == ';' || std::isspace(static_cast<unsigned char>(one.back()))))
        one.remove_suffix(1);
    auto cursor = std::make_unique<PgCursor>(*this, std::string(one));
    // read_in_chunks throws for a statement that is not a query.
    cursor->read_in_chunks(rows_per_chunk);
    return cursor;
}

void PgConnection::execute(std::string_view sql) {
    const std::string text(sql);
    // Guarded in the same way as a cursor, by its first word, so a failed DDL inside a transaction
    // is undone alone.
    PGresult* r = run([&](PGconn* c) { return PQsendQuery(c, text.c_str()); }, text, guarded_when_run(text));
    note_changes(r);
    PQclear(r);
}

long long PgConnection::last_insert_id() const {
    // The row key is the only sequence an INSERT of the program draws from.
    PgConnection& self = const_cast<PgConnection&>(*this);
    const std::string sql = "SELECT lastval()";
    PGresult* r = self.run([&](PGconn* c) { return PQsendQuery(c, sql.c_str()); }, sql);
    const long long id = PQntuples(r) > 0 ? std::atoll(PQgetvalue(r, 0, 0)) : 0;
    PQclear(r);
    return id;
}

bool PgConnection::in_transaction() const {
    // A failed transaction (PQTRANS_INERROR) also counts, since it still needs a ROLLBACK.
    return conn_ && (sending_.valid() || PQtransactionStatus(conn_) != PQTRANS_IDLE);
}

std::vector<TableEntry> PgConnection::tables() {
    const std::string sql =
        "SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c JOIN pg_namespace n ON "
        "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') ORDER BY c.oid";
    PGresult* r = run([&](PGconn* c) { return PQsendQuery(c, sql.c_str()); }, sql);
    std::vector<TableEntry> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        TableEntry e;
        // A table's comment holds the name the program gave it, and the server's relname is used
        // when there is none.
        e.name = PQgetisnull(r, i, 1) ? PQgetvalue(r, i, 0) : PQgetvalue(r, i, 1);
        out.push_back(std::move(e));
    }
    PQclear(r);
    return out;
}

std::vector<IndexEntry> PgConnection::indexes(std::string_view table) {
    // The row key's own index is the engine's, not the program's.
    const std::string sql =
        "SELECT i.relname, pg_get_indexdef(i.oid), x.indisunique, "
        "(SELECT string_agg(coalesce(col_description(a.attrelid, a.attnum), a.attname), E'\\n' ORDER BY k.n) "
        " FROM unnest(x.indkey) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a "
        " ON a.attrelid = x.indrelid AND a.attnum = k.attnum) "
        "FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
        "WHERE x.indrelid = to_regclass($1) AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.oid) "
        "ORDER BY i.oid";
    const std::string name = server_name(table);
    const char* v[] = {name.c_str()};
    PGresult* r = run([&](PGconn* c) { return PQsendQueryParams(c, sql.c_str(), 1, nullptr, v, nullptr, nullptr, 0); }, sql, true);
    std::vector<IndexEntry> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        // indisunique arrives as 't' or 'f'.
        IndexEntry e{PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2)[0] == 't', {}};
        // Each column by the name it was made with (its comment holds "name<tab>type").
        std::string_view list(PQgetvalue(r, i, 3));
        while (!list.empty()) {
            const size_t end = list.find('\n');
            const std::string_view one = list.substr(0, end);
            // Each line is one column in key order. Its comment's part before the tab is the
            // program's name, and a column without a comment uses its server name.
            e.columns.emplace_back(one.substr(0, one.find('\t')));
            list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        }
        out.push_back(std::move(e));
    }
    PQclear(r);
    return out;
}

std::string PgConnection::stored_table_name(std::string_view name) {
    // Case-insensitive, with brackets and surrounding spaces ignored. "" means no table matches.
    const std::string want = trim_copy(unbracket(name));
    for (const TableEntry& t : tables())
        if (ci_equal(trim_copy(t.name), want)) return t.name;
    return "";
}

std::vector<FieldInfo> PgConnection::columns(const std::string& stored_name) {
    const std::string sql =
        "SELECT a.attname, col_description(a.attrelid, a.attnum), format_type(a.atttypid, a.atttypmod) "
        "FROM pg_attribute a WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped "
        "AND a.attname <> 'korvel_rowid' ORDER BY a.attnum";
    const std::string name = server_name(stored_name);
    const char* v[] = {name.c_str()};
    PGresult* r = run([&](PGconn* c) { return PQsendQueryParams(c, sql.c_str(), 1, nullptr, v, nullptr, nullptr, 0); }, sql);
    std::vector<FieldInfo> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        FieldInfo f;
        const std::string comment = PQgetisnull(r, i, 1) ? "" : PQgetvalue(r, i, 1);
        const size_t tab = comment.find('\t');
        // A comment "name<tab>type" restores the name and declared type as they were created.
        // Otherwise the server's type is mapped by home_type.
        if (tab != std::string::npos) {
            f.name = comment.substr(0, tab);
            f.declared_type = comment.substr(tab + 1);
        } else {
            f.name = PQgetvalue(r, i, 0);
            f.declared_type = home_type(PQgetvalue(r, i, 2));
        }
        f.type = column_type_of(f.declared_type);
        out.push_back(std::move(f));
    }
    PQclear(r);
    return out;
}

std::string PgConnection::declared_type(unsigned int table_oid, int column) {
    auto it = declared_.find(table_oid);
    // All of a table's columns are loaded at once and cached by table oid until note_changes sees
    // DDL.
    if (it == declared_.end()) {
        const std::string sql =
            "SELECT a.attnum, col_description(a.attrelid, a.attnum), format_type(a.atttypid, a.atttypmod) "
            "FROM pg_attribute a WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped";
        const std::string oid = std::to_string(table_oid);
        const char* v[] = {oid.c_str()};
        PGresult* r = run([&](PGconn* c) { return PQsendQueryParams(c, sql.c_str(), 1, nullptr, v, nullptr, nullptr, 0); }, sql);
        std::map<int, std::string> types;
        for (int i = 0; i < PQntuples(r); ++i) {
            const std::string comment = PQgetisnull(r, i, 1) ? "" : PQgetvalue(r, i, 1);
            const size_t tab = comment.find('\t');
            types[std::atoi(PQgetvalue(r, i, 0))] =
                tab != std::string::npos ? comment.substr(tab + 1) : home_type(PQgetvalue(r, i, 2));
        }
        PQclear(r);
        it = declared_.emplace(table_oid, std::move(types)).first;
    }
    auto found = it->second.find(column);
    // "" when the column number is unknown, for example a system column.
    return found == it->second.end() ? std::string() : found->second;
}

void PgConnection::interrupt() {
    // A background COPY is stopped first, whether or not a statement is running.
    stop_background_sending();
    if (!conn_ || cancel_requested_) return;
    cancel_requested_ = true;
    // Between statements (a function of the program computed here) the
    // request is seen by the one computing.
    if (!running_) return;
    // A fresh cancel handle is made and freed for each request. PQcancel asks the server to stop
    // the statement now running.
    if (PGcancel* cancel = PQgetCancel(conn_)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
}

void PgConnection::define_function(const std::string& name, int arguments, Function body) {
    // Names are stored in lower case, so lookups ignore case. An empty body removes the function.
    if (!body) functions_.erase(lower(name));
    else functions_[lower(name)] = PgFunction{arguments, std::move(body)};
}

std::string PgConnection::translate(std::string_view home_sql) const { return translate_for_postgresql(home_sql); }

void set_server_password_prompt(std::function<std::optional<std::string>(const std::string&)> prompt) {
    // Replaces the prompt for every connection made after this call.
    password_prompt() = std::move(prompt);
}

}  // namespace korvel::engine
