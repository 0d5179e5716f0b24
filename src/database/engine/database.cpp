// The survey database engine: values, the connection, statements.

#include "database/engine/engine_impl.h"
#include "database/engine/pg_connection.h"
#include "database/engine/sqlite_connection.h"

#include "shell/date_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

namespace korvel {

// ---------------------------------------------------------------- helpers

bool ci_equal(std::string_view a, std::string_view b) { return CiEqual{}(a, b); }

// Leading whitespace is skipped, but trailing whitespace and NUL bytes are both stripped, so "
// ab\0 " becomes "ab" while a leading NUL stays in place.
std::string trim_copy(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

// Strips one surrounding pair of brackets only when both ends carry one, after trimming: " [a b] "
// gives "a b", "[x" stays "[x", and "[]" gives an empty name.
std::string unbracket(std::string_view name) {
    std::string n = trim_copy(name);
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') return n.substr(1, n.size() - 2);
    return n;
}

// Always yields exactly one pair, because the name is unbracketed first: both "t" and "[t]" become
// "[t]".
std::string bracket(std::string_view name) { return "[" + unbracket(name) + "]"; }

// ---------------------------------------------------------------- values

namespace {

// True only when strtod consumes the whole trimmed text: " 3.5 " succeeds with 3.5, while "12abc"
// and "" fail. On a non-empty failure `out` has still been written, so callers start from 0 and
// ignore it.
bool parse_number(std::string_view text, double& out) {
    std::string s = trim_copy(text);
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

// Whole numbers below 1e15 in magnitude print without a decimal point, so 3.0 gives "3".
// Everything else takes fmt's shortest round-trip form, so 0.1 gives "0.1".
std::string real_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
    return fmt::format("{}", v);
}

}  // namespace

// Reads the variant by alternative index: 1 holds the integer, 2 the double and 3 the text, and
// any other alternative gives 0. A real rounds with nearbyint under the default rounding mode, so
// ties go to even: 2.5 gives 2 and 3.5 gives 4.
long long Value::as_long() const {
    switch (v_.index()) {
        case 1: return std::get<1>(v_);
        case 2: {
            double d = std::nearbyint(std::get<2>(v_));
            // The negated range test also catches NaN, since every comparison with NaN is false.
            // Values past about ±9.2e18 would not fit a long long, so they return 0 instead of
            // being cast.
            if (!(d > -9.2e18 && d < 9.2e18)) return 0;
            return static_cast<long long>(d);
        }
        // Text is parsed as a whole number string and then rounded the same way as a real: "7.6"
        // gives 8, and "abc" gives 0.
        case 3: {
            double d = 0;
            if (!parse_number(std::get<3>(v_), d)) return 0;
            return Value(d).as_long();
        }
        default: return 0;
    }
}

// Integers widen to double, and text counts only when all of it parses ("2.5x" gives 0.0). Every
// other alternative gives 0.0.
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

// Reals go through real_text, so a stored 4.0 reads back as "4" rather than "4.000000". Every
// other alternative gives an empty string.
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
    // The fraction of a day taken by the clock time: 18:00:00 gives 64800 / 86400 = 0.75.
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before day 0 the time still runs forward from the start of the day.
    return d < 0 ? d - frac : d + frac;
}

// Repackages the shell's date parts field for field into the engine's struct.
DateTimeParts from_day_number(double days) {
    const DateParts q = split_day_number(days);
    return DateTimeParts{q.year, q.month, q.day, q.hour, q.minute, q.second};
}

std::string date_time_text(double days) { return format_general_date(days); }

// The match is case-insensitive after trimming. Most names must match exactly, but any name
// starting with "LONG ", TEXT, VARCHAR, CHAR or STRING also matches, so "varchar(255)" is text.
// "INT" is integer_long while "INTEGER" is integer_short. An empty or unlisted declaration gives
// other.
ColumnType column_type_of(std::string_view declared) {
    std::string t = trim_copy(declared);
    std::string up;
    for (char c : t) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // rfind with position 0 can only find p at the very start, so this is a prefix test.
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

void bind_value(engine::Cursor& st, int index, const Value& v, ColumnType target) {
    // The value's own type picks the bind call. The target column type matters only for a real
    // bound to a single column: it is rounded through float first, so 0.1 is bound as about
    // 0.10000000149, the value a float column holds.
    switch (v.type()) {
        case Value::Type::null: st.bind_null(index); break;
        case Value::Type::integer: st.bind_long(index, v.as_long()); break;
        case Value::Type::real: {
            double d = v.as_double();
            if (target == ColumnType::single) d = static_cast<double>(static_cast<float>(d));
            st.bind_double(index, d);
            break;
        }
        case Value::Type::text: st.bind_text(index, v.text_view()); break;
    }
}

// Converts the cursor's storage kind directly into a Value. A blob is read through get_text into a
// string, and null or any other kind gives an empty Value.
Value read_raw(const engine::Cursor& st, int i) {
    switch (st.kind(i)) {
        case engine::Kind::integer: return Value(st.get_long(i));
        case engine::Kind::real: return Value(st.get_double(i));
        case engine::Kind::text:
        case engine::Kind::blob: return Value(std::string(st.get_text(i)));
        default: return Value();
    }
}

// The declared column type steers the conversion. A single column rounds numbers to float
// precision. Double and datetime columns return integers as reals, so a stored 5 reads as 5.0.
// Integer columns round a stored real through as_long, so 2.6 gives 3. Text in a numeric column,
// or any other pairing, falls through to read_raw.
Value read_value(const engine::Cursor& st, int i, ColumnType type) {
    const engine::Kind kind = st.kind(i);
    if (kind == engine::Kind::null) return Value();
    const bool number = kind == engine::Kind::integer || kind == engine::Kind::real;
    switch (type) {
        case ColumnType::single:
            if (number) return Value(static_cast<double>(static_cast<float>(st.get_double(i))));
            break;
        case ColumnType::double_:
        case ColumnType::datetime:
            if (number) return Value(st.get_double(i));
            break;
        case ColumnType::integer_long:
        case ColumnType::integer_short:
            if (kind == engine::Kind::real) return Value(Value(st.get_double(i)).as_long());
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
    // Reads one token. A [bracketed] name is returned with its brackets. A "quoted" name has ""
    // collapsed to " and is returned bracketed. Otherwise the token is a run of letters, digits,
    // '_' and '.'. On punctuation it returns an empty string without advancing.
    auto word = [&](size_t& i) -> std::string {
        skip(i);
        size_t b = i;
        if (i < s.size() && s[i] == '[') {
            while (i < s.size() && s[i] != ']') ++i;
            if (i < s.size()) ++i;
            return s.substr(b, i - b);
        }
        if (i < s.size() && s[i] == '"') {
            // A quoted name of the server's dialect, given back bracketed.
            std::string name;
            for (++i; i < s.size(); ++i) {
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        name += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += s[i];
            }
            return "[" + name + "]";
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
        // Handles INSERT OR <action> INTO by discarding OR and the word after it.
        if (ci_equal(into, "OR")) { word(i); into = word(i); }
        if (!ci_equal(into, "INTO")) return out;
        std::string t = word(i);
        // The table is reported before the column list is checked, so a caller may receive a table
        // name along with an empty result.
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
        // A column list that does not close with ')' followed by VALUES ( means no column mapping
        // at all.
        if (i >= s.size() || s[i] != ')') return {};
        ++i;
        if (!ci_equal(word(i), "VALUES")) return {};
        skip(i);
        if (i >= s.size() || s[i] != '(') return {};
        ++i;
        size_t k = 0;
        // k walks the columns in step with the VALUES items. Items beyond the last column are not
        // scanned, so parameters there get no entry.
        while (i < s.size() && k < cols.size()) {
            skip(i);
            // Only a plain parameter maps to its column; anything else
            // (a literal, an expression) is skipped to the next comma.
            int depth = 0;
            // The result has one entry per parameter found, in order. For example, "(?, 'x', 1 +
            // ?)" with columns a, b, c gives ["a", ""]: the literal adds nothing, and the third
            // item's parameter follows other tokens, so it maps to no column.
            bool param = false, other = false;
            while (i < s.size()) {
                char c = s[i];
                // A quoted literal is skipped to its closing quote so that commas and parentheses
                // inside it do not end the item. The ++i at the bottom of the loop then steps past
                // that closing quote.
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
                } else if (c == '?' || c == ':' || c == '@' || c == '$') {
                    // Only the first parameter of an item can name the column. Any further
                    // parameters in the same item each add an empty entry, which keeps the
                    // positions aligned with the binding order.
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
            // A parameter followed by a literal or a parenthesis, as in "? || 'x'", is part of an
            // expression, so its column name is withdrawn.
            if (param && other && !out.empty()) out.back().clear();
            ++k;
            if (i < s.size() && s[i] == ',') ++i;
            else break;
        }
        return out;
    }
    // Each "col = expr" adds one entry per parameter in expr. Only a lone parameter maps to col.
    // For "UPDATE t SET a = ?, b = b + ? WHERE id = ?" the result is ["a", ""], and the WHERE
    // parameter gets no entry at all.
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
            bool plain = i < s.size() && (s[i] == '?' || s[i] == ':' || s[i] == '@' || s[i] == '$');
            size_t b = i;
            int depth = 0;
            int params = 0;
            while (i < s.size()) {
                char ch = s[i];
                if (ch == '\'') { ++i; while (i < s.size() && s[i] != '\'') ++i; }
                else if (ch == '(') ++depth;
                else if (ch == ')') --depth;
                else if (ch == ',' && depth == 0) break;
                else if (ch == '?' || ch == ':' || ch == '@' || ch == '$') ++params;
                else if (depth == 0 && (ch == 'W' || ch == 'w') &&
                         s.compare(i, 5, "WHERE") == 0) break;
                else if (depth == 0 && (ch == 'W' || ch == 'w') &&
                         ci_equal(std::string_view(s).substr(i, 5), "WHERE") &&
                         i > 0 && std::isspace(static_cast<unsigned char>(s[i - 1])))
                    break;
                ++i;
            }
            std::string expr = trim_copy(std::string_view(s).substr(b, i - b));
            // A named parameter such as ":p" passes this test, but "? + 1" or "(?)" does not, so
            // those get no column name.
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

// ---------------------------------------------------------------- Database::Impl

Database::Impl::~Impl() { close(); }

// Every engine entry point starts here, so any use after close, or before open, fails with the
// closed kind rather than touching a null connection.
void Database::Impl::require_open() const {
    if (!db) throw DbError(DbError::Kind::closed, "No database is open");
}

// The connection receives the address of the stored handler, not a copy. An empty handler
// uninstalls the hook.
void Database::Impl::install_progress() {
    if (db) db->set_progress_hook(progress ? &progress : nullptr);
}

// Returns the previous handler so a caller can restore it. When no database is open, the new
// handler is only stored, and create and open install it later.
Database::ProgressHandler Database::set_progress_handler(ProgressHandler handler) {
    ProgressHandler previous = std::move(impl_->progress);
    impl_->progress = std::move(handler);
    impl_->install_progress();
    return previous;
}

// The runner is only stored here. end_transaction uses it for the final COMMIT or ROLLBACK.
Database::OnePieceRunner Database::set_one_piece_runner(OnePieceRunner runner) {
    OnePieceRunner previous = std::move(impl_->one_piece);
    impl_->one_piece = std::move(runner);
    return previous;
}

// Without a runner, the statement goes through run_translated like any other. With a runner, the
// text runs directly on the connection inside the runner's callable, which bypasses
// run_translated's translation and version counters.
void Database::Impl::end_transaction(const char* sql) {
    require_open();
    if (!one_piece) {
        run_translated(sql, nullptr);
        return;
    }
    // The handler belongs to the waiting thread: it must not run on the
    // runner's, and the call has no steps for it anyway.
    db->set_progress_hook(nullptr);
    // A failure inside the callable is captured and rethrown here on the calling thread, after the
    // hook is back. The callable holds a reference to this local, so the runner must have finished
    // calling it before it returns.
    std::exception_ptr failed;
    try {
        one_piece([this, sql, &failed] {
            try {
                db->execute(sql);
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (...) {
        // The hook is reinstalled whether or not the runner itself throws, so the handler is never
        // left detached.
        install_progress();
        throw;
    }
    install_progress();
    if (failed) std::rethrow_exception(failed);
}

// The cache is keyed by exact SQL text. The returned pointer stays valid until drop_caches or
// close clears the map. An empty statement throws instead of caching a null cursor.
engine::Cursor* Database::Impl::cached(const std::string& sql) {
    require_open();
    auto it = stmt_cache.find(sql);
    if (it != stmt_cache.end()) return it->second.get();
    auto st = db->prepare(sql, true);
    if (!st) throw DbError(DbError::Kind::engine, "An empty statement");
    return stmt_cache.emplace(sql, std::move(st)).first->second.get();
}

// Clears all three caches and bumps schema_version, so holders of schema-dependent data can tell
// that their copy is stale.
void Database::Impl::drop_caches() {
    stmt_cache.clear();
    text_cache.clear();
    meta_cache.clear();
    ++schema_version;
}

// The result is empty when the SQL names no table or the table cannot be resolved. Lookup errors
// are swallowed so the statement still binds, just untyped. The result has one type per target,
// which may be fewer than the parameters; the readers treat any missing position as other.
std::vector<ColumnType> Database::Impl::parameter_types(const std::string& translated_sql) {
    std::string table;
    const std::vector<std::string> targets = parameter_targets(translated_sql, &table);
    if (table.empty()) return {};
    std::shared_ptr<TableMeta> m;
    try {
        m = meta(table);
    } catch (const DbError&) {
    }
    if (!m) return {};
    std::vector<ColumnType> types(targets.size(), ColumnType::other);
    for (size_t k = 0; k < targets.size(); ++k) {
        auto f = m->index.find(targets[k]);
        if (f != m->index.end()) types[k] = m->fields[static_cast<size_t>(f->second)].type;
    }
    return types;
}

// Cached under the unbracketed name, so "T" and "[T]" share one entry. An unknown table returns
// nullptr without caching it, so a table created later is still found. index maps each stored
// field name to its position in fields.
std::shared_ptr<TableMeta> Database::Impl::meta(std::string_view table) {
    require_open();
    std::string name = unbracket(table);
    auto it = meta_cache.find(name);
    if (it != meta_cache.end()) return it->second;
    auto m = std::make_shared<TableMeta>();
    m->name = db->stored_table_name(name);
    if (m->name.empty()) return nullptr;
    m->fields = db->columns(m->name);
    for (std::size_t k = 0; k < m->fields.size(); ++k) m->index.emplace(m->fields[k].name, static_cast<int>(k));
    meta_cache.emplace(name, m);
    return m;
}

// Statements prepared earlier lose their cursors before the connection is destroyed, so no cursor
// outlives it. Bumping generation separates those statements from any made after a later open.
void Database::Impl::close() {
    if (!db) return;
    drop_caches();
    for (Statement::Impl* s : statements) s->stmt.reset();
    statements.clear();
    depth = 0;
    db.reset();  // rolls back an unfinished transaction
    path.clear();
    ++generation;
}

namespace {
// The word must be followed by a non-alphanumeric character or by the end of the text: " drop
// table" matches DROP, while "DROPPED" does not. The match ignores case and leading whitespace.
bool starts_with_word(std::string_view sql, std::string_view w) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    return sql.size() - i >= w.size() && ci_equal(sql.substr(i, w.size()), w) &&
           (sql.size() - i == w.size() || !std::isalnum(static_cast<unsigned char>(sql[i + w.size()])));
}
// DROP counts as both removing rows and as DDL.
bool removes_rows(std::string_view sql) {
    return starts_with_word(sql, "DELETE") || starts_with_word(sql, "REPLACE") ||
           starts_with_word(sql, "DROP");
}
bool is_ddl(std::string_view sql) {
    return starts_with_word(sql, "CREATE") || starts_with_word(sql, "ALTER") ||
           starts_with_word(sql, "DROP");
}
}  // namespace

// Splits multi-statement text by the byte count that prepare reports, then binds, runs to
// completion and classifies each statement in turn. Every statement binds from params[0] again, so
// in "INSERT ... (?); UPDATE ... = ?" both parameters receive the first value.
void Database::Impl::run_translated(const std::string& sql, const Params* params) {
    require_open();
    std::string_view rest(sql);
    bool any_ddl = false;
    while (!rest.empty()) {
        std::size_t used = 0;
        std::unique_ptr<engine::Cursor> st = db->prepare(rest, false, &used);
        std::string_view text = rest.substr(0, used);
        // The min guards the view if the reported length ever exceeds what remains.
        rest.remove_prefix(std::min(used, rest.size()));
        if (!st) {
            // A null cursor that consumed nothing means no further statement can be parsed, so the
            // loop stops instead of spinning.
            if (used == 0) break;
            continue;  // blank or comment
        }
        if (is_ddl(text)) any_ddl = true;
        // The bump happens before the statement runs, so a failed DELETE still marks row shapes as
        // changed.
        if (removes_rows(text)) ++shape_version;
        if (params && st->parameter_count() > 0) {
            std::string table;
            std::vector<std::string> targets = parameter_targets(text, &table);
            std::shared_ptr<TableMeta> m;
            if (!table.empty()) {
                try { m = meta(table); } catch (const DbError&) { m = nullptr; }
            }
            // Extra values are ignored, and parameters without a value are left unbound.
            int n = std::min<int>(st->parameter_count(), static_cast<int>(params->size()));
            for (int k = 0; k < n; ++k) {
                ColumnType ct = ColumnType::other;
                if (m && static_cast<size_t>(k) < targets.size() && !targets[k].empty()) {
                    auto f = m->index.find(targets[k]);
                    if (f != m->index.end()) ct = m->fields[static_cast<size_t>(f->second)].type;
                }
                bind_value(*st, k + 1, (*params)[static_cast<size_t>(k)], ct);
            }
        }
        try {
            while (st->step()) {}
        } catch (...) {
            // The cursor is released before caches are dropped. If an earlier statement of the
            // same batch was DDL, its schema change has already happened, so the caches still go.
            st.reset();
            if (any_ddl) drop_caches();
            throw;
        }
        // Bumped for every statement that runs to completion, SELECTs included.
        ++data_version;
    }
    if (any_ddl) drop_caches();
}

// ---------------------------------------------------------------- Database

Database::Database() : impl_(std::make_shared<Impl>()) {}
Database::~Database() { impl_->close(); }

// Reads the first 20 bytes. The signature is the 15 characters at offset 4, so at least 19 bytes
// are needed; a shorter file is not a match.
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
// Success means the file opened for reading, so an existing but unreadable file counts as missing
// here.
bool file_exists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return static_cast<bool>(f);
}
}  // namespace

// Closing first means a failure below leaves no database open. A server URL is created without an
// existence check, while a file path must not already exist.
void Database::create(const std::string& path) {
    close();
    if (engine::is_server_url(path)) {
        impl_->db = std::make_unique<engine::PgConnection>(path, true);
        impl_->path = path;
        impl_->install_progress();
        return;
    }
    if (file_exists(path)) throw DbError(DbError::Kind::engine, "Database already exists: " + path);
    impl_->db = std::make_unique<engine::SqliteConnection>(path, true);
    impl_->path = path;
    impl_->install_progress();
}

// Checks run in order: the file must exist, must not be a Jet/ACE file, and only then is a
// connection made.
void Database::open(const std::string& path) {
    close();
    if (engine::is_server_url(path)) {
        impl_->db = std::make_unique<engine::PgConnection>(path, false);
        impl_->path = path;
        impl_->install_progress();
        return;
    }
    if (!file_exists(path)) throw DbError(DbError::Kind::engine, "Could not find file '" + path + "'.");
    if (is_jet_file(path)) throw DbError(DbError::Kind::jet_file, jet_file_message(path));
    impl_->db = std::make_unique<engine::SqliteConnection>(path, false);
    impl_->path = path;
    impl_->install_progress();
}

void Database::close() { impl_->close(); }
std::string Database::translate(std::string_view sql) { return engine::translate_for_sqlite(sql); }
bool Database::is_server_survey(std::string_view name) { return engine::is_server_url(name); }
bool Database::survey_exists(const std::string& name) {
    return engine::is_server_url(name) ? engine::server_survey_exists(name) : file_exists(name);
}
void Database::remove_survey(const std::string& name) {
    if (engine::is_server_url(name)) engine::drop_server_survey(name);
    else std::remove(name.c_str());
}
void Database::set_password_prompt(PasswordPrompt prompt) { engine::set_server_password_prompt(std::move(prompt)); }
bool Database::is_open() const { return impl_->db != nullptr; }
const std::string& Database::path() const { return impl_->path; }
// Only a local file connection has a handle. A server connection or a closed database gives
// nullptr.
sqlite3* Database::handle() {
    auto* sqlite = dynamic_cast<engine::SqliteConnection*>(impl_->db.get());
    return sqlite ? sqlite->handle() : nullptr;
}

long long Database::total_changes() const {
    impl_->require_open();
    return impl_->db->total_changes();
}

long long Database::last_insert_id() const {
    impl_->require_open();
    return impl_->db->last_insert_id();
}

// Unlike the other calls, this does not throw when no database is open; it does nothing.
void Database::interrupt() {
    if (impl_->db) impl_->db->interrupt();
}

void Database::define_function(const std::string& name, int arguments, Function body) {
    impl_->require_open();
    impl_->db->define_function(name, arguments, std::move(body));
}

// Keyed by the untranslated text. It returns nullptr for DDL, empty text, a prepare error, or
// anything other than whitespace and ';' after the first statement. Callers then fall back to
// run_translated or prepare, which run or report the statement themselves.
Database::Impl::TextStmt* Database::Impl::text_cached(std::string_view sql) {
    require_open();
    auto it = text_cache.find(std::string(sql));
    if (it != text_cache.end()) return &it->second;
    if (is_ddl(sql)) return nullptr;
    const std::string translated = translate(sql);
    std::unique_ptr<engine::Cursor> st;
    std::size_t used = 0;
    try {
        st = db->prepare(translated, true, &used);
    } catch (const DbError&) {
        return nullptr;
    }
    if (!st) return nullptr;
    for (std::size_t k = used; k < translated.size(); ++k)
        if (!std::isspace(static_cast<unsigned char>(translated[k])) && translated[k] != ';') return nullptr;
    TextStmt t;
    t.stmt = std::move(st);
    t.removes_rows = removes_rows(translated);
    t.param_types = parameter_types(translated);
    for (int i = 0, n = t.stmt->column_count(); i < n; ++i)
        t.column_types.push_back(column_type_of(t.stmt->column_declared_type(i)));
    // When the cache is full, it is emptied entirely before the new entry is added. Pointers
    // returned earlier become invalid, so callers use the result immediately and do not keep it.
    if (text_cache.size() >= 512) text_cache.clear();
    return &text_cache.emplace(std::string(sql), std::move(t)).first->second;
}

namespace {

// Binds the parameters of a cached statement and resets it when done.
struct CachedRun {
    // Ties one run of a cached statement to a scope. The constructor resets the statement and
    // clears leftover bindings from the previous run before binding. The destructor resets it
    // again, even on an exception, so no read cursor stays open between runs.
    Database::Impl& db;
    Database::Impl::TextStmt& t;
    CachedRun(Database::Impl& d, Database::Impl::TextStmt& s, const Params& params) : db(d), t(s) {
        t.stmt->reset();
        t.stmt->clear_bindings();
        int n = std::min<int>(t.stmt->parameter_count(), static_cast<int>(params.size()));
        for (int k = 0; k < n; ++k) {
            ColumnType ct = static_cast<size_t>(k) < t.param_types.size() ? t.param_types[static_cast<size_t>(k)]
                                                                         : ColumnType::other;
            bind_value(*t.stmt, k + 1, params[static_cast<size_t>(k)], ct);
        }
    }
    ~CachedRun() { t.stmt->reset(); }
    bool step() { return t.stmt->step(); }
    Value get(int i) const {
        ColumnType ct = static_cast<size_t>(i) < t.column_types.size() ? t.column_types[static_cast<size_t>(i)]
                                                                       : ColumnType::other;
        return read_value(*t.stmt, i, ct);
    }
};

}  // namespace

// On the cached path, row removal is counted before running, and data_version counts only
// statements that can write.
void Database::execute(std::string_view sql) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        if (t->removes_rows) ++impl_->shape_version;
        CachedRun run(*impl_, *t, {});
        while (run.step()) {}
        if (!t->stmt->read_only()) ++impl_->data_version;
        return;
    }
    impl_->run_translated(impl_->translate(sql), nullptr);
}

// Same as the plain form, with parameters typed by the cached param_types.
void Database::execute(std::string_view sql, const Params& params) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        if (t->removes_rows) ++impl_->shape_version;
        CachedRun run(*impl_, *t, params);
        while (run.step()) {}
        if (!t->stmt->read_only()) ++impl_->data_version;
        return;
    }
    impl_->run_translated(impl_->translate(sql), &params);
}

long long Database::changes() const {
    impl_->require_open();
    return impl_->db->changes();
}

// Each call prepares a new cursor; nothing is shared with the text cache. The Statement keeps the
// shared Impl and is registered in statements so close() can detach it. Its Impl destructor
// unregisters it.
Statement Database::prepare(std::string_view sql) {
    impl_->require_open();
    Statement s;
    s.impl_ = std::make_unique<Statement::Impl>();
    auto& si = *s.impl_;
    si.db = impl_;
    si.generation = impl_->generation;
    si.sql = impl_->translate(sql);
    si.stmt = impl_->db->prepare(si.sql, true);
    if (!si.stmt) throw DbError(DbError::Kind::engine, "An empty statement");
    si.param_types = impl_->parameter_types(si.sql);
    si.is_ddl = is_ddl(si.sql);
    impl_->statements.insert(&si);
    return s;
}

// Returns the first column of the first row, or an empty Value when there is no row. Any remaining
// rows are dropped when the run or statement is reset at scope exit.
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

// The cached path sizes rows from the statement's column count. The fallback reads the count on
// the first row. Either way, no rows gives an empty result.
std::vector<std::vector<Value>> Database::query(std::string_view sql, const Params& params) {
    if (Impl::TextStmt* t = impl_->text_cached(sql)) {
        CachedRun run(*impl_, *t, params);
        std::vector<std::vector<Value>> rows;
        const int n = t->stmt->column_count();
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
    // The outer level uses BEGIN, and each nested level uses a savepoint named after the current
    // depth: the third begin, at depth 2, creates korvel_2.
    std::string sql = impl_->depth == 0 ? "BEGIN" : fmt::format("SAVEPOINT korvel_{}", impl_->depth);
    impl_->run_translated(sql, nullptr);
    // Depth rises only after the statement succeeds, so a failed begin leaves the count unchanged.
    ++impl_->depth;
}

void Database::commit() {
    impl_->require_open();
    if (impl_->depth == 0) throw DbError(DbError::Kind::engine, "Commit without a transaction");
    // At depth 3 this releases korvel_2, the savepoint made by the begin at depth 2. Depth falls
    // only after success.
    if (impl_->depth == 1) impl_->end_transaction("COMMIT");
    else impl_->run_translated(fmt::format("RELEASE korvel_{}", impl_->depth - 1), nullptr);
    --impl_->depth;
}

void Database::rollback() {
    impl_->require_open();
    if (impl_->depth == 0) throw DbError(DbError::Kind::engine, "Rollback without a transaction");
    // Cached statements may hold read cursors; they are reset before the
    // rollback so it is not refused.
    for (auto& [sql, st] : impl_->stmt_cache) st->reset();
    for (auto& [sql, t] : impl_->text_cache) t.stmt->reset();
    std::string sql = impl_->depth == 1
                          ? std::string("ROLLBACK")
                          : fmt::format("ROLLBACK TO korvel_{0}; RELEASE korvel_{0}", impl_->depth - 1);
    // Unlike commit, depth falls before the statement runs, so the level counts as gone even if
    // the rollback throws.
    --impl_->depth;
    ++impl_->shape_version;  // rows deleted since the begin come back
    ++impl_->data_version;
    impl_->meta_cache.clear();  // a rolled-back ALTER changes the columns back
    ++impl_->schema_version;
    // Depth 0 here means the outer transaction was the one open, so the text is the plain
    // ROLLBACK. A savepoint rollback is two statements, and run_translated splits them.
    if (impl_->depth == 0) impl_->end_transaction(sql.c_str());
    else impl_->run_translated(sql, nullptr);
}

std::vector<IndexEntry> Database::indexes(std::string_view table) const {
    impl_->require_open();
    return impl_->db->indexes(table);
}

// Searches the indexes of every table, system tables included, and compares names ignoring case.
bool Database::index_exists(std::string_view name) const {
    impl_->require_open();
    for (const TableEntry& t : impl_->db->tables())
        for (const IndexEntry& i : impl_->db->indexes(t.name))
            if (ci_equal(i.name, name)) return true;
    return false;
}

// Runs through run_translated, so a CREATE statement drops the caches as DDL.
void Database::make_index(const IndexEntry& index) {
    impl_->require_open();
    impl_->run_translated(index.statement, nullptr);
}

// Both of these report no transaction, rather than throwing, when the database is closed.
bool Database::in_transaction() const { return impl_->db && impl_->depth > 0; }
int Database::transaction_depth() const { return impl_->db ? impl_->depth : 0; }

std::vector<TableEntry> Database::tables() const {
    impl_->require_open();
    return impl_->db->tables();
}

// System tables are skipped, and both names are trimmed and compared ignoring case.
bool Database::table_exists(std::string_view name) const {
    std::string want = trim_copy(unbracket(name));
    for (auto& t : tables())
        if (!t.system && ci_equal(trim_copy(t.name), want)) return true;
    return false;
}

// Served from the meta cache. An unknown table gives an empty list, and a closed database throws
// from meta.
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

// The cursor goes before the registration, so close() never sees a statement whose cursor is
// already freed.
Statement::Impl::~Impl() {
    stmt.reset();
    if (db) db->statements.erase(this);
}

// Always throws, with the closed kind.
void Statement::Impl::closed() {
    throw DbError(DbError::Kind::closed, "The statement's database is closed");
}

namespace {
// Parameter indexes are 1-based. Index 0 wraps to a huge k, so it, like any index past the list,
// gives other.
ColumnType param_type(const std::vector<ColumnType>& types, int index) {
    size_t k = static_cast<size_t>(index - 1);
    return k < types.size() ? types[k] : ColumnType::other;
}
}  // namespace

Statement& Statement::bind(int index, const Value& v) {
    bind_value(*impl_->live(), index, v, param_type(impl_->param_types, index));
    return *this;
}

// Rounds to float precision only when the target is a single column, the same rule bind_value
// applies.
Statement& Statement::bind(int index, double v) {
    if (param_type(impl_->param_types, index) == ColumnType::single)
        v = static_cast<double>(static_cast<float>(v));
    impl_->live()->bind_double(index, v);
    return *this;
}

Statement& Statement::bind(int index, long long v) {
    impl_->live()->bind_long(index, v);
    return *this;
}

Statement& Statement::bind(int index, std::string_view v) {
    impl_->live()->bind_text(index, v);
    return *this;
}

Statement& Statement::bind_null(int index) {
    impl_->live()->bind_null(index);
    return *this;
}

// parameter_index returns 0 for an unknown name, which becomes an error here rather than a bind at
// position 0.
Statement& Statement::bind(const std::string& name, const Value& v) {
    int i = parameter_index(name);
    if (i == 0) throw DbError(DbError::Kind::engine, "No parameter named " + name);
    return bind(i, v);
}

// Binds params[k] to parameter k + 1 in order, each typed by its target column.
Statement& Statement::bind_all(const Params& params) {
    for (size_t k = 0; k < params.size(); ++k) bind(static_cast<int>(k + 1), params[k]);
    return *this;
}

int Statement::parameter_index(const std::string& name) const { return impl_->live()->parameter_index(name); }

int Statement::parameter_count() const { return impl_->live()->parameter_count(); }

// The side effects apply once, when a run finishes: DDL drops every cache, row removals bump
// shape_version, and writable statements bump data_version.
bool Statement::step() {
    if (impl_->live()->step()) return true;
    if (impl_->is_ddl) impl_->db->drop_caches();
    if (removes_rows(impl_->sql)) ++impl_->db->shape_version;
    if (!impl_->stmt->read_only()) ++impl_->db->data_version;
    return false;
}

// Resets after running so the statement can be executed again. Bindings are kept.
void Statement::execute() {
    while (step()) {}
    impl_->stmt->reset();
}

void Statement::reset(bool clear_bindings) {
    impl_->live()->reset();
    impl_->result_typed.clear();  // a schema change may give the next run other columns
    if (clear_bindings) impl_->stmt->clear_bindings();
}

int Statement::column_count() const { return impl_->live()->column_count(); }

std::string Statement::column_name(int i) const { return impl_->live()->column_name(i); }

// A linear scan ignoring case. The first of several equal names wins, and -1 means not found.
int Statement::column_index(std::string_view name) const {
    int n = column_count();
    for (int i = 0; i < n; ++i)
        if (ci_equal(column_name(i), name)) return i;
    return -1;
}

bool Statement::is_null(int i) const { return impl_->live()->kind(i) == engine::Kind::null; }
// Goes through get, so a real in an integer column is rounded by as_long.
long long Statement::get_long(int i) const { return get(i).as_long(); }
// Reads the cursor directly, so unlike get it applies no single-column rounding.
double Statement::get_double(int i) const { return impl_->live()->get_double(i); }
std::string Statement::get_text(int i) const { return get(i).as_text(); }
bool Statement::is_text(int i) const { return impl_->live()->kind(i) == engine::Kind::text; }
// Integers and reals both report number.
Statement::Holds Statement::holds(int i) const {
    switch (impl_->live()->kind(i)) {
        case engine::Kind::null: return Holds::null;
        case engine::Kind::text: return Holds::text;
        case engine::Kind::blob: return Holds::blob;
        default: return Holds::number;
    }
}
std::string_view Statement::text_view(int i) const { return impl_->live()->get_text(i); }

// Declared types are looked up lazily and remembered per column: the first get(3) grows both
// vectors to four entries and types column 3. A negative index bypasses the cache and reads
// untyped. reset() clears the remembered flags.
Value Statement::get(int i) const {
    const engine::Cursor& st = *impl_->live();
    Impl& m = *impl_;
    const auto k = static_cast<std::size_t>(i);
    if (i < 0) return read_value(st, i, ColumnType::other);
    if (k >= m.result_typed.size()) {
        m.result_typed.resize(k + 1, 0);
        m.result_types.resize(k + 1, ColumnType::other);
    }
    if (!m.result_typed[k]) {
        m.result_types[k] = column_type_of(st.column_declared_type(i));
        m.result_typed[k] = 1;
    }
    return read_value(st, i, m.result_types[k]);
}

const std::string& Statement::sql() const { return impl_->sql; }

}  // namespace korvel
