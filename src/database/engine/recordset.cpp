// Record sets: cursor handles on a table or on a query.
//
// Three forms, chosen when the set is opened:
//  - table: a table by name. Nothing is held; the current row is its rowid
//    and every move, count and find is a statement on the file.
//  - keyed: a SELECT from one table. On first use the rowids of its rows
//    are read in the query's order (8 bytes a row); the fields of the
//    current row are read by rowid, so edits by anyone are seen.
//  - rows: any other query (joins, DISTINCT, aggregates), or a snapshot. Read-only; its
//    rows are read once, on first use.

#include "database/engine/engine_impl.h"
#include "database/engine/pg_connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace korvel {

namespace {

// Position of a word at the top level of a statement (outside quotes,
// brackets and parentheses), from `from` on; npos when absent.
size_t find_top_word(const std::string& s, std::string_view word, size_t from = 0) {
    int depth = 0;
    for (size_t i = from; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\'') {
            ++i;
            while (i < s.size() && s[i] != '\'') ++i;
        } else if (c == '[') {
            while (i < s.size() && s[i] != ']') ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) ||
                                               s[i - 1] == '_')) &&
                   s.size() - i >= word.size() && ci_equal(std::string_view(s).substr(i, word.size()), word) &&
                   (i + word.size() == s.size() ||
                    !(std::isalnum(static_cast<unsigned char>(s[i + word.size()])) ||
                      s[i + word.size()] == '_'))) {
            return i;
        }
    }
    return std::string::npos;
}

bool has_aggregate(const std::string& list) {
    static const char* names[] = {"COUNT", "MIN", "MAX", "AVG", "SUM", "STDEV", "STDEVP", "TOTAL",
                                  "GROUP_CONCAT"};
    for (const char* n : names) {
        size_t p = 0;
        while ((p = find_top_word(list, n, p)) != std::string::npos) {
            size_t q = p + std::strlen(n);
            while (q < list.size() && list[q] == ' ') ++q;
            if (q < list.size() && list[q] == '(') return true;
            p = q;
        }
    }
    return false;
}

bool starts_with_select(std::string_view s) {
    std::string t = trim_copy(s);
    return t.size() >= 6 && ci_equal(std::string_view(t).substr(0, 6), "SELECT") &&
           (t.size() == 6 || !std::isalnum(static_cast<unsigned char>(t[6])));
}

std::string trim_semicolon(std::string s) {
    s = trim_copy(s);
    while (!s.empty() && (s.back() == ';' || std::isspace(static_cast<unsigned char>(s.back()))))
        s.pop_back();
    return s;
}

}  // namespace

struct Recordset::Impl {
    enum class Kind { table, keyed, rows };
    enum class Edit { none, adding, editing };

    std::shared_ptr<Database::Impl> db;
    long long generation = 0;
    Mode mode = Mode::updatable;
    Kind kind = Kind::table;

    std::string table;        // base table, unbracketed (table and keyed)
    std::string select_list;  // keyed: the text between SELECT and FROM
    std::string tail;         // keyed: the text after the table name
    std::string sql;          // rows: the whole query, translated
    Params params;

    // Columns of the set.
    long long schema_version = -1;
    std::shared_ptr<TableMeta> meta;
    std::vector<std::string> names;
    std::vector<ColumnType> types;
    std::vector<int> base;  // column of the base table fed by each field; -1 none
    CiIndex index;

    // Cursor.
    bool started = false;
    bool has_cur = false;
    bool bof_ = true, eof_ = true;
    bool deleted = false;  // the current row was just deleted
    long long key = 0;     // table: rowid of the current (or last) row
    // table: the position of the current row while no row before it can
    // have gone (see Database::Impl::shape_version); -1 when not known.
    long long tpos = -1;
    long long tpos_shape = -1;
    // table: the row count as of a data version.
    long long count_cache = -1;
    long long count_version = -1;
    long long pos = -1;    // keyed/rows: index of the current row
    std::vector<long long> keys;               // keyed
    std::vector<std::vector<Value>> rows;      // rows

    // The current row's fields.
    std::vector<Value> row;
    bool row_valid = false;

    // Row buffer.
    Edit edit = Edit::none;
    std::vector<Value> buffer;
    std::vector<char> dirty;
    long long edit_key = 0;
    long long last_modified = 0;
    bool has_last_modified = false;
    bool no_match = false;

    // Field names seen by set(), by where the caller's text lies: a caller
    // filling rows names the same fields from the same literals each time.
    struct Memo {
        const char* text = nullptr;
        size_t size = 0;
        int field = -1;
    };
    std::array<Memo, 128> memo{};
    // The writer of the last row, with the fields it wrote.
    Statement* last_writer = nullptr;
    std::vector<char> last_dirty;
    bool last_adding = false;

    int memo_field(std::string_view name) {
        size_t slot = (reinterpret_cast<uintptr_t>(name.data()) >> 3) % memo.size();
        Memo& m = memo[slot];
        if (m.text == name.data() && m.size == name.size() && m.field >= 0 &&
            static_cast<size_t>(m.field) < names.size()) {
            const std::string& n = names[static_cast<size_t>(m.field)];
            if (n.size() == name.size() && std::memcmp(n.data(), name.data(), n.size()) == 0) return m.field;
        }
        auto it = index.find(name);
        if (it == index.end()) return -1;
        m = Memo{name.data(), name.size(), it->second};
        return it->second;
    }

    // Statements this set keeps prepared.
    Statement fetch;  // the current row by rowid
    std::unordered_map<std::string, Statement> writers;  // by field signature
    std::unordered_map<std::string, Statement> finders;  // by criterion

    // keyed: rowids meeting the last criterion.
    std::string match_sql;
    Params match_params;
    long long match_version = -1;
    std::unordered_set<long long> matches;
    std::vector<char> row_matches;  // rows: per row, for the last criterion

    engine::Connection* con() const {
        if (!db || !db->db || generation != db->generation)
            throw DbError(DbError::Kind::closed, "The record set is not open");
        return db->db.get();
    }

    // On a survey file the set composes its statements in the file's SQL
    // (the home dialect translated); on a server in the home dialect,
    // translated when prepared.
    bool server = false;

    std::string own_sql(std::string_view home) const {
        return server ? trim_semicolon(std::string(home)) : trim_semicolon(db->translate(home));
    }

    Statement prepare(const std::string& translated) {
        // Statements of the set are already in the file's SQL; prepare them as is.
        Statement s;
        con();
        s.impl_ = std::make_unique<Statement::Impl>();
        auto& si = *s.impl_;
        si.db = db;
        si.generation = db->generation;
        si.sql = server ? db->db->translate(translated) : translated;
        si.stmt = db->db->prepare(si.sql, true);
        if (!si.stmt) throw DbError(DbError::Kind::engine, "An empty statement");
        db->statements.insert(&si);
        return s;
    }

    static engine::Cursor* raw(Statement& s) { return s.impl_->live(); }

    void bind_params(engine::Cursor* st, const Params& p, int first = 1) {
        int n = st->parameter_count();
        for (size_t k = 0; k < p.size() && static_cast<int>(k) + first <= n; ++k)
            bind_value(*st, static_cast<int>(k) + first, p[k], ColumnType::other);
    }

    // Describe the columns (again, after the schema changed).
    void describe() {
        con();
        if (kind == Kind::rows) {
            schema_version = db->schema_version;
            return;
        }
        if (schema_version == db->schema_version && meta) return;
        writers.clear();
        finders.clear();
        last_writer = nullptr;
        memo.fill(Memo{});
        fetch = Statement();
        names.clear();
        types.clear();
        base.clear();
        index.clear();
        row_valid = false;
        if (kind != Kind::rows) {
            meta = db->meta(table);
            if (!meta) throw DbError(DbError::Kind::engine, "The table '" + table + "' does not exist");
        }
        if (kind == Kind::table) {
            for (auto& f : meta->fields) {
                index.emplace(f.name, static_cast<int>(names.size()));
                base.push_back(static_cast<int>(names.size()));
                names.push_back(f.name);
                types.push_back(f.type);
            }
            fetch = prepare("SELECT * FROM " + bracket(table) + " WHERE rowid = ?1");
        } else if (kind == Kind::keyed) {
            fetch = prepare("SELECT " + select_list + " FROM " + bracket(table) + " WHERE rowid = ?1");
            engine::Cursor* st = raw(fetch);
            int n = st->column_count();
            for (int i = 0; i < n; ++i) {
                std::string name = st->column_name(i);
                const std::string decl = st->column_declared_type(i);
                index.emplace(name, i);
                names.push_back(name);
                types.push_back(column_type_of(decl));
                auto f = meta->index.find(name);
                base.push_back(!decl.empty() && f != meta->index.end() ? f->second : -1);
            }
        }
        schema_version = db->schema_version;
    }

    // Reads what the set needs before its first use: the rowids or rows of
    // a query; the first row becomes current.
    void start() {
        con();
        if (started) {
            describe();
            return;
        }
        describe();
        started = true;
        if (kind == Kind::keyed) {
            Statement s = prepare("SELECT rowid FROM " + bracket(table) + " " + tail);
            engine::Cursor* st = raw(s);
            bind_params(st, params);
            keys.clear();
            while (st->step()) keys.push_back(st->get_long(0));
        } else if (kind == Kind::rows) {
            Statement s = prepare(sql);
            engine::Cursor* st = raw(s);
            bind_params(st, params);
            int n = st->column_count();
            names.clear();
            types.clear();
            base.clear();
            index.clear();
            for (int i = 0; i < n; ++i) {
                std::string name = st->column_name(i);
                index.emplace(name, i);
                names.push_back(name);
                types.push_back(column_type_of(st->column_declared_type(i)));
                base.push_back(-1);
            }
            rows.clear();
            while (st->step()) {
                std::vector<Value> r;
                r.reserve(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) r.push_back(read_value(*st, i, types[static_cast<size_t>(i)]));
                rows.push_back(std::move(r));
            }
        }
        first();
    }

    long long count_positional() const {
        return kind == Kind::keyed ? static_cast<long long>(keys.size())
                                   : static_cast<long long>(rows.size());
    }

    void set_none(bool at_end) {
        has_cur = false;
        row_valid = false;
        deleted = false;
        if (at_end) eof_ = true; else bof_ = true;
    }

    void set_pos(long long p) {
        pos = p;
        has_cur = true;
        bof_ = eof_ = false;
        deleted = false;
        row_valid = false;
    }

    void set_key(long long k, long long position = -1) {
        key = k;
        has_cur = true;
        bof_ = eof_ = false;
        deleted = false;
        row_valid = false;
        tpos = position;
        tpos_shape = db->shape_version;
    }

    bool tpos_known() const { return tpos >= 0 && tpos_shape == db->shape_version; }

    // One rowid from a statement on the table, or nothing.
    bool table_step(const std::string& sql_text, const Params& p, long long& out) {
        auto it = finders.find(sql_text);
        if (it == finders.end()) {
            if (finders.size() > 32) finders.clear();
            it = finders.emplace(sql_text, prepare(sql_text)).first;
        }
        engine::Cursor* st = raw(it->second);
        st->reset();
        st->clear_bindings();
        bind_params(st, p);
        const bool found = st->step();
        if (found) out = st->get_long(0);
        st->reset();
        return found;
    }

    void first() {
        cancel();
        if (kind == Kind::table) {
            long long k;
            if (table_step("SELECT rowid FROM " + bracket(table) + " ORDER BY rowid LIMIT 1", {}, k)) {
                set_key(k, 0);
            } else {
                set_none(true);
                bof_ = true;
            }
        } else {
            if (count_positional() > 0) {
                set_pos(0);
            } else {
                set_none(true);
                bof_ = true;
                pos = -1;
            }
        }
    }

    void last() {
        cancel();
        if (kind == Kind::table) {
            long long k;
            if (table_step("SELECT rowid FROM " + bracket(table) + " ORDER BY rowid DESC LIMIT 1", {}, k)) {
                set_key(k);
            } else {
                set_none(true);
                bof_ = true;
            }
        } else {
            long long n = count_positional();
            if (n > 0) {
                set_pos(n - 1);
            } else {
                set_none(true);
                bof_ = true;
            }
        }
    }

    void next() {
        cancel();
        if (eof_ && !has_cur) return;
        if (bof_ && !has_cur) {
            first();
            return;
        }
        if (kind == Kind::table) {
            long long k;
            if (table_step("SELECT rowid FROM " + bracket(table) +
                               " WHERE rowid > ?1 ORDER BY rowid LIMIT 1",
                           {Value(key)}, k))
                set_key(k, tpos_known() ? (deleted ? tpos : tpos + 1) : -1);
            else
                set_none(true);
        } else {
            long long p = deleted ? pos : pos + 1;
            if (p < count_positional()) {
                set_pos(p);
            } else {
                pos = count_positional();
                set_none(true);
            }
        }
    }

    void previous() {
        cancel();
        if (bof_ && !has_cur) return;
        if (eof_ && !has_cur) {
            last();
            return;
        }
        if (kind == Kind::table) {
            long long k;
            if (table_step("SELECT rowid FROM " + bracket(table) +
                               " WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1",
                           {Value(key)}, k))
                set_key(k, tpos_known() && tpos > 0 ? tpos - 1 : -1);
            else
                set_none(false);
        } else {
            long long p = pos - 1;
            if (p >= 0 && p < count_positional()) {
                set_pos(p);
            } else {
                pos = -1;
                set_none(false);
            }
        }
    }

    void cancel() {
        edit = Edit::none;
    }

    long long current_key() const {
        return kind == Kind::table ? key : keys[static_cast<size_t>(pos)];
    }

    void require_current() {
        if (!has_cur || deleted) throw DbError(DbError::Kind::no_current_row, "No current record.");
    }

    // The fields of the current row.
    const std::vector<Value>& current() {
        require_current();
        describe();
        if (row_valid) return row;
        if (kind == Kind::rows) {
            row = rows[static_cast<size_t>(pos)];
        } else {
            engine::Cursor* st = raw(fetch);
            st->reset();
            st->bind_long(1, current_key());
            row.assign(names.size(), Value());
            if (st->step()) {
                for (size_t i = 0; i < names.size(); ++i)
                    row[i] = read_value(*st, static_cast<int>(i), types[i]);
            }
            st->reset();
        }
        row_valid = true;
        return row;
    }

    int field(std::string_view name) {
        describe();
        if (kind == Kind::rows) start();
        auto it = index.find(name);
        if (it == index.end())
            throw DbError(DbError::Kind::no_such_field,
                          "Item not found in this collection: " + std::string(name));
        return it->second;
    }

    void require_updatable() {
        if (mode != Mode::updatable || kind == Kind::rows)
            throw DbError(DbError::Kind::read_only, "Cannot update. Database or object is read-only.");
    }

    // The statement that writes the dirty fields (an INSERT or an UPDATE by
    // rowid); an empty statement when nothing is to be written.
    Statement make_writer() {
        std::string cols, vals;
        int n = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            if (!dirty[i]) continue;
            if (base[i] < 0)
                throw DbError(DbError::Kind::read_only, "Field '" + names[i] + "' cannot be updated");
            const std::string& col = meta->fields[static_cast<size_t>(base[i])].name;
            ++n;
            if (edit == Edit::adding) {
                cols += (cols.empty() ? "" : ",") + bracket(col);
                vals += (vals.empty() ? "?" : ",?") + std::to_string(n);
            } else {
                cols += (cols.empty() ? "" : ",") + bracket(col) + "=?" + std::to_string(n);
            }
        }
        if (edit == Edit::adding)
            return prepare(n == 0 ? "INSERT INTO " + bracket(table) + " DEFAULT VALUES"
                                  : "INSERT INTO " + bracket(table) + " (" + cols + ") VALUES (" + vals + ")");
        if (n == 0) return Statement();
        return prepare("UPDATE " + bracket(table) + " SET " + cols + " WHERE rowid=?" + std::to_string(n + 1));
    }

    void write() {
        require_updatable();
        describe();
        // A row that writes the same fields as the last one reuses the last
        // writer without building its key.
        Statement* writer = nullptr;
        const bool adding = edit == Edit::adding;
        if (last_writer && last_adding == adding && last_dirty == dirty) {
            writer = last_writer;
        } else {
            std::string sig(dirty.begin(), dirty.end());
            sig.insert(0, adding ? "A" : "E");
            auto it = writers.find(sig);
            if (it == writers.end()) it = writers.emplace(sig, make_writer()).first;
            writer = &it->second;
            last_writer = writer;
            last_dirty = dirty;
            last_adding = adding;
        }
        if (!writer->impl_) return;  // nothing changed
        engine::Cursor* st = raw(*writer);
        st->reset();
        int n = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            if (!dirty[i]) continue;
            bind_value(*st, ++n, buffer[i], types[i]);
        }
        if (!adding) st->bind_long(n + 1, edit_key);
        while (st->step()) {}
        st->reset();
        const bool counted = count_version == db->data_version;
        ++db->data_version;
        if (counted) {
            // A new row is one more; an edit changes no count.
            count_cache += adding ? 1 : 0;
            count_version = db->data_version;
        }
        if (adding) {
            last_modified = db->db->last_insert_id();
            if (kind == Kind::keyed) keys.push_back(last_modified);
        } else {
            last_modified = edit_key;
        }
        has_last_modified = true;
        row_valid = false;
    }

    // keyed: does the criterion hold for this rowid (criterion evaluated on
    // the query's own columns)?
    void compute_matches(const std::string& crit, const Params& crit_params) {
        if (match_sql == crit && match_params == crit_params && match_version == db->data_version)
            return;
        matches.clear();
        row_matches.clear();
        if (kind == Kind::keyed) {
            std::string q = "SELECT korvel_key FROM (SELECT " + bracket(table) +
                            ".rowid AS korvel_key, " + select_list + " FROM " + bracket(table) +
                            " " + tail + ") WHERE (" + renumber(crit, static_cast<int>(params.size())) + ")";
            Statement s = prepare(q);
            engine::Cursor* st = raw(s);
            Params all = params;
            all.insert(all.end(), crit_params.begin(), crit_params.end());
            bind_params(st, all);
            while (st->step()) matches.insert(st->get_long(0));
        } else {
            std::string cols;
            for (size_t i = 0; i < names.size(); ++i)
                cols += (i ? ", ?" : "?") + std::to_string(i + 1) + " AS " + bracket(names[i]);
            std::string q = "SELECT 1 FROM (SELECT " + cols + ") WHERE (" +
                            renumber(crit, static_cast<int>(names.size())) + ")";
            Statement s = prepare(q);
            engine::Cursor* st = raw(s);
            row_matches.assign(rows.size(), 0);
            for (size_t r = 0; r < rows.size(); ++r) {
                st->reset();
                for (size_t i = 0; i < names.size(); ++i)
                    bind_value(*st, static_cast<int>(i + 1), rows[r][i], ColumnType::other);
                bind_params(st, crit_params, static_cast<int>(names.size()) + 1);
                if (st->step()) row_matches[r] = 1;
            }
        }
        match_sql = crit;
        match_params = crit_params;
        match_version = db->data_version;
    }

    bool positional_matches(long long p) const {
        if (kind == Kind::keyed) return matches.count(keys[static_cast<size_t>(p)]) > 0;
        return row_matches[static_cast<size_t>(p)] != 0;
    }

    // direction: +1 forward, -1 backward; from: first position to test.
    bool find(std::string_view criterion, const Params& p, bool from_start, int direction) {
        start();
        cancel();
        std::string crit = own_sql(criterion);
        if (kind == Kind::table) {
            long long k;
            bool found;
            std::string t = bracket(table);
            if (from_start) {
                found = table_step("SELECT rowid FROM " + t + " WHERE (" + crit + ") ORDER BY rowid " +
                                       (direction > 0 ? "" : "DESC ") + "LIMIT 1",
                                   p, k);
            } else {
                bool none = !has_cur && !deleted;
                if (none && ((direction > 0 && bof_) || (direction < 0 && eof_))) {
                    return find(criterion, p, true, direction);
                }
                if (none) {
                    no_match = true;
                    return false;
                }
                Params all{Value(key)};
                all.insert(all.end(), p.begin(), p.end());
                // The criterion's own "?" parameters follow ?1.
                found = table_step("SELECT rowid FROM " + t + " WHERE rowid " + (direction > 0 ? ">" : "<") +
                                       " ?1 AND (" + renumber(crit, 1) + ") ORDER BY rowid " +
                                       (direction > 0 ? "" : "DESC ") + "LIMIT 1",
                                   all, k);
            }
            no_match = !found;
            if (found) set_key(k);
            return found;
        }
        compute_matches(crit, p);
        long long n = count_positional();
        long long s;
        if (from_start) s = direction > 0 ? 0 : n - 1;
        else if (!has_cur && !deleted) s = direction > 0 ? (bof_ ? 0 : n) : (eof_ ? n - 1 : -1);
        else s = direction > 0 ? (deleted ? pos : pos + 1) : pos - 1;
        for (long long q = s; q >= 0 && q < n; q += direction) {
            if (positional_matches(q)) {
                set_pos(q);
                no_match = false;
                return true;
            }
        }
        no_match = true;
        return false;
    }

    // Numbers the parameters of a criterion after the `used` ones of the
    // statement around it.
    static std::string renumber(const std::string& crit, int used) {
        std::string out;
        int n = used;
        for (size_t i = 0; i < crit.size(); ++i) {
            char c = crit[i];
            if (c == '\'') {
                size_t j = crit.find('\'', i + 1);
                if (j == std::string::npos) j = crit.size() - 1;
                out.append(crit, i, j - i + 1);
                i = j;
                continue;
            }
            if (c == '[') {
                size_t j = crit.find(']', i + 1);
                if (j == std::string::npos) j = crit.size() - 1;
                out.append(crit, i, j - i + 1);
                i = j;
                continue;
            }
            if (c == '?') {
                size_t j = i + 1;
                while (j < crit.size() && std::isdigit(static_cast<unsigned char>(crit[j]))) ++j;
                if (j == i + 1) {
                    out += "?" + std::to_string(++n);
                } else {
                    // "?N" of the criterion is its N-th parameter: shifted past ours.
                    int k = std::atoi(crit.c_str() + i + 1) + used;
                    n = std::max(n, k);
                    out += "?" + std::to_string(k);
                    i = j - 1;
                }
                continue;
            }
            out += c;
        }
        return out;
    }
};

Recordset::Recordset() = default;
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

Recordset::Recordset(Database& db, std::string_view source, Mode mode)
    : Recordset(db, source, Params{}, mode) {}

Recordset::Recordset(Database& db, std::string_view source, const Params& params, Mode mode)
    : impl_(std::make_unique<Impl>()) {
    auto& m = *impl_;
    m.db = db.impl_for_engine();
    m.generation = m.db->generation;
    m.con();
    m.mode = mode;
    m.params = params;
    m.server = engine::is_server_url(m.db->path);
    if (!starts_with_select(source)) {
        m.kind = Impl::Kind::table;
        m.table = unbracket(source);
        m.meta = m.db->meta(m.table);
        if (!m.meta)
            throw DbError(DbError::Kind::engine,
                          "The Microsoft Jet database engine cannot find the input table or query '" +
                              m.table + "'.");
        return;
    }
    std::string sql = m.own_sql(source);
    // One table, no DISTINCT/GROUP BY/aggregates: keyed, and updatable.
    size_t from = mode == Mode::snapshot ? std::string::npos : find_top_word(sql, "FROM");
    bool keyed = false;
    if (from != std::string::npos) {
        std::string list = trim_copy(std::string_view(sql).substr(6, from - 6));
        std::string rest = trim_copy(std::string_view(sql).substr(from + 4));
        std::string name;
        size_t after = 0;
        if (!rest.empty() && rest[0] == '[') {
            after = rest.find(']');
            if (after != std::string::npos) {
                name = rest.substr(1, after - 1);
                ++after;
            }
        } else {
            while (after < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[after])) ||
                                           rest[after] == '_'))
                ++after;
            name = rest.substr(0, after);
        }
        std::string tail = after == std::string::npos ? "" : trim_copy(std::string_view(rest).substr(after));
        bool simple_tail = tail.empty() || find_top_word(tail, "WHERE") == 0 ||
                           find_top_word(tail, "ORDER") == 0;
        bool grouped = find_top_word(tail, "GROUP") != std::string::npos ||
                       find_top_word(tail, "UNION") != std::string::npos ||
                       find_top_word(tail, "JOIN") != std::string::npos;
        bool distinct = find_top_word(list, "DISTINCT") == 0 || find_top_word(list, "TOP") == 0 ||
                        find_top_word(list, "ALL") == 0;
        if (!name.empty() && simple_tail && !grouped && !distinct && !has_aggregate(list) &&
            m.db->meta(name)) {
            keyed = true;
            if (list == "*" && tail.empty() && params.empty()) {
                // The whole table in its own order: the same as the table by name.
                m.kind = Impl::Kind::table;
                m.table = name;
                m.meta = m.db->meta(name);
                return;
            }
            m.kind = Impl::Kind::keyed;
            m.table = name;
            m.select_list = list;
            m.tail = tail;
        }
    }
    if (!keyed) {
        m.kind = Impl::Kind::rows;
        m.sql = sql;
    }
    // The query is checked now, so a bad statement fails where it is
    // opened; its rows are read on first use.
    if (m.kind == Impl::Kind::keyed) {
        m.describe();
        m.prepare("SELECT rowid FROM " + bracket(m.table) + " " + m.tail);
    } else {
        m.prepare(m.sql);
    }
}

bool Recordset::is_open() const {
    return impl_ && impl_->db && impl_->db->db && impl_->generation == impl_->db->generation;
}

void Recordset::close() { impl_.reset(); }

namespace {
Recordset::Impl& live(const std::unique_ptr<Recordset::Impl>& p) {
    if (!p) throw DbError(DbError::Kind::closed, "The record set is not open");
    p->con();
    return *p;
}
}  // namespace

void Recordset::requery() {
    auto& m = live(impl_);
    m.started = false;
    m.edit = Impl::Edit::none;
    m.match_version = -1;
    m.start();
}

void Recordset::move_first() { auto& m = live(impl_); m.start(); m.first(); }
void Recordset::move_last() { auto& m = live(impl_); m.start(); m.last(); }
void Recordset::move_next() { auto& m = live(impl_); m.start(); m.next(); }
void Recordset::move_previous() { auto& m = live(impl_); m.start(); m.previous(); }
bool Recordset::bof() { auto& m = live(impl_); m.start(); return m.bof_; }
bool Recordset::eof() { auto& m = live(impl_); m.start(); return m.eof_; }

long long Recordset::record_count() {
    auto& m = live(impl_);
    m.start();
    if (m.kind != Impl::Kind::table) return m.count_positional();
    // Counted again only when something was written since.
    if (m.count_version == m.db->data_version) return m.count_cache;
    Statement& s = m.finders.try_emplace("count", m.prepare("SELECT COUNT(*) FROM " + bracket(m.table)))
                       .first->second;
    engine::Cursor* st = Impl::raw(s);
    st->reset();
    long long n = st->step() ? st->get_long(0) : 0;
    st->reset();
    m.count_cache = n;
    m.count_version = m.db->data_version;
    return n;
}

long long Recordset::absolute_position() {
    auto& m = live(impl_);
    m.start();
    if (!m.has_cur) return -1;
    if (m.kind != Impl::Kind::table) return m.pos;
    if (m.tpos_known()) return m.tpos;
    Statement& s = m.finders
                       .try_emplace("position", m.prepare("SELECT COUNT(*) FROM " + bracket(m.table) +
                                                          " WHERE rowid < ?1"))
                       .first->second;
    engine::Cursor* st = Impl::raw(s);
    st->reset();
    st->bind_long(1, m.key);
    long long n = st->step() ? st->get_long(0) : 0;
    st->reset();
    m.tpos = n;
    m.tpos_shape = m.db->shape_version;
    return n;
}

void Recordset::set_absolute_position(long long position) {
    auto& m = live(impl_);
    m.start();
    m.cancel();
    if (position < 0) throw DbError(DbError::Kind::engine, "Invalid argument.");
    if (m.kind != Impl::Kind::table) {
        if (position >= m.count_positional()) throw DbError(DbError::Kind::engine, "Invalid argument.");
        m.set_pos(position);
        return;
    }
    long long k;
    if (!m.table_step("SELECT rowid FROM " + bracket(m.table) + " ORDER BY rowid LIMIT 1 OFFSET ?1",
                      {Value(position)}, k))
        throw DbError(DbError::Kind::engine, "Invalid argument.");
    m.set_key(k, position);
}

bool Recordset::find_first(std::string_view c, const Params& p) { return live(impl_).find(c, p, true, 1); }
bool Recordset::find_next(std::string_view c, const Params& p) { return live(impl_).find(c, p, false, 1); }
bool Recordset::find_previous(std::string_view c, const Params& p) { return live(impl_).find(c, p, false, -1); }
bool Recordset::find_last(std::string_view c, const Params& p) { return live(impl_).find(c, p, true, -1); }
bool Recordset::no_match() const { return impl_ && impl_->no_match; }

void Recordset::add_new() {
    auto& m = live(impl_);
    m.start();
    m.require_updatable();
    m.edit = Impl::Edit::adding;
    if (m.buffer.size() != m.names.size() || m.dirty.size() != m.names.size()) {
        m.buffer.assign(m.names.size(), Value());
        m.dirty.assign(m.names.size(), 0);
        return;
    }
    // Only the fields the last row set hold anything.
    for (size_t i = 0; i < m.buffer.size(); ++i)
        if (m.dirty[i] || !m.buffer[i].is_null()) {
            m.buffer[i] = Value();
            m.dirty[i] = 0;
        }
}

void Recordset::edit() {
    auto& m = live(impl_);
    m.start();
    m.require_updatable();
    m.buffer = m.current();
    m.dirty.assign(m.names.size(), 0);
    m.edit_key = m.current_key();
    m.edit = Impl::Edit::editing;
}

void Recordset::update() {
    auto& m = live(impl_);
    if (m.edit == Impl::Edit::none)
        throw DbError(DbError::Kind::engine, "Update or CancelUpdate without AddNew or Edit.");
    m.write();
    m.edit = Impl::Edit::none;
}

void Recordset::cancel_update() {
    if (impl_) impl_->edit = Impl::Edit::none;
}

void Recordset::delete_current() {
    auto& m = live(impl_);
    m.start();
    m.require_updatable();
    m.require_current();
    m.cancel();
    long long k = m.current_key();
    Statement& s = m.finders
                       .try_emplace("delete", m.prepare("DELETE FROM " + bracket(m.table) +
                                                        " WHERE rowid = ?1"))
                       .first->second;
    engine::Cursor* st = Impl::raw(s);
    st->reset();
    st->bind_long(1, k);
    while (st->step()) {}
    st->reset();
    const bool counted = m.count_version == m.db->data_version;
    const bool placed = m.kind == Impl::Kind::table && m.tpos_known();
    ++m.db->data_version;
    ++m.db->shape_version;
    if (counted) {
        m.count_cache -= 1;
        m.count_version = m.db->data_version;
    }
    // The rows after this one move up by one: the next row takes its place.
    if (placed) m.tpos_shape = m.db->shape_version;
    if (m.kind == Impl::Kind::keyed) m.keys.erase(m.keys.begin() + static_cast<long>(m.pos));
    m.deleted = true;
    m.row_valid = false;
}

void Recordset::move_to_last_modified() {
    auto& m = live(impl_);
    m.start();
    if (!m.has_last_modified) throw DbError(DbError::Kind::no_current_row, "No current record.");
    m.cancel();
    if (m.kind == Impl::Kind::table) {
        m.set_key(m.last_modified);
    } else {
        auto it = std::find(m.keys.begin(), m.keys.end(), m.last_modified);
        if (it == m.keys.end()) throw DbError(DbError::Kind::no_current_row, "No current record.");
        m.set_pos(it - m.keys.begin());
    }
}

bool Recordset::editing() const { return impl_ && impl_->edit != Impl::Edit::none; }

Value Recordset::get(std::string_view name) {
    auto& m = live(impl_);
    m.start();
    int i = m.field(name);
    if (m.edit != Impl::Edit::none) return m.buffer[static_cast<size_t>(i)];
    return m.current()[static_cast<size_t>(i)];
}

long long Recordset::get_long(std::string_view f, long long if_null) { return get(f).as_long_or(if_null); }
double Recordset::get_double(std::string_view f, double if_null) { return get(f).as_double_or(if_null); }
std::string Recordset::get_text(std::string_view f, const std::string& if_null) {
    return get(f).as_text_or(if_null);
}
bool Recordset::is_null(std::string_view f) { return get(f).is_null(); }

void Recordset::set(std::string_view name, const Value& v) {
    if (!impl_ || impl_->edit == Impl::Edit::none)
        throw DbError(DbError::Kind::engine, "Update or CancelUpdate without AddNew or Edit.");
    auto& m = *impl_;
    int f = m.memo_field(name);
    if (f < 0) f = m.field(name);  // throws with the field's name
    size_t i = static_cast<size_t>(f);
    m.buffer[i] = v;
    m.dirty[i] = 1;
}

std::vector<std::string> Recordset::field_names() {
    auto& m = live(impl_);
    m.start();
    return m.names;
}

bool Recordset::has_field(std::string_view f) {
    auto& m = live(impl_);
    m.start();
    return m.index.count(f) > 0;
}

}  // namespace korvel
