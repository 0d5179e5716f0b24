#pragma once
// Internals shared by the engine's source files; not for other subsystems.

#include "database/engine/connection.h"
#include "database/engine/engine.h"

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvel {

// ASCII lower case: names of tables and columns are ASCII.
inline unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Case-insensitive hashing and comparison, for column and table names.
struct CiHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        size_t h = 1469598103934665603ull;
        for (unsigned char c : s) {
            h ^= static_cast<size_t>(ascii_lower(c));
            h *= 1099511628211ull;
        }
        return h;
    }
};
struct CiEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (ascii_lower(static_cast<unsigned char>(a[i])) !=
                ascii_lower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};
using CiIndex = std::unordered_map<std::string, int, CiHash, CiEqual>;

bool ci_equal(std::string_view a, std::string_view b);
std::string trim_copy(std::string_view s);
// "[Readings Data Table]" -> "Readings Data Table"; other names unchanged.
std::string unbracket(std::string_view name);
// Name quoted for SQL: "[name]".
std::string bracket(std::string_view name);

struct TableMeta {
    std::string name;  // as stored
    std::vector<FieldInfo> fields;
    CiIndex index;     // field name -> position
};

struct Database::Impl {
    // The engine's connection; null while no survey is open.
    std::unique_ptr<engine::Connection> db;
    std::string path;
    int depth = 0;
    long long generation = 0;  // changes on every close, so handles notice
    long long data_version = 0;  // changes on every write made through the engine
    long long schema_version = 0;  // changes whenever table descriptions are forgotten
    // Changes whenever rows may have gone from the middle of a table (a
    // DELETE, a rollback); positions of rows in rowid order stay valid
    // across any other write, as new rows always come last.
    long long shape_version = 0;
    std::unordered_map<std::string, std::unique_ptr<engine::Cursor>> stmt_cache;
    Database::ProgressHandler progress;  // see Database::set_progress_handler
    void install_progress();
    Database::OnePieceRunner one_piece;  // see Database::set_one_piece_runner
    // COMMIT or ROLLBACK of the outermost transaction, through the runner.
    void end_transaction(const char* sql);
    std::unordered_map<std::string, std::shared_ptr<TableMeta>, CiHash, CiEqual> meta_cache;
    // Single statements by the caller's text (translated and prepared once):
    // execute, scalar and query in a loop cost one bind and one step.
    struct TextStmt {
        std::unique_ptr<engine::Cursor> stmt;
        std::vector<ColumnType> param_types;
        std::vector<ColumnType> column_types;
        bool removes_rows = false;
    };
    std::unordered_map<std::string, TextStmt> text_cache;
    // The cached statement for this text; nullptr for DDL, several
    // statements, or text that does not prepare (the caller then takes the
    // uncached path, which reports the error).
    TextStmt* text_cached(std::string_view sql);
    // Statements handed out by prepare(); finalized when the file closes.
    std::unordered_set<Statement::Impl*> statements;

    ~Impl();
    void require_open() const;
    // The home dialect in the open engine's SQL.
    std::string translate(std::string_view sql) const {
        require_open();
        return db->translate(sql);
    }
    // A prepared statement (in the engine's SQL) from the cache.
    engine::Cursor* cached(const std::string& sql);
    void drop_caches();
    // Description of a table; null when it does not exist.
    std::shared_ptr<TableMeta> meta(std::string_view table);
    // The column type each parameter of a translated statement is bound to
    // (SINGLE columns round through float); empty when its table is unknown.
    std::vector<ColumnType> parameter_types(const std::string& translated_sql);
    void close();
    void run_translated(const std::string& sql, const Params* params);
};

struct Statement::Impl {
    std::shared_ptr<Database::Impl> db;
    long long generation = 0;
    std::unique_ptr<engine::Cursor> stmt;
    std::string sql;
    std::vector<ColumnType> param_types;  // column type fed by each parameter
    // Declared type of each result column, looked up once per run of the
    // statement (a bulk read asks for it on every row).
    mutable std::vector<ColumnType> result_types;
    mutable std::vector<char> result_typed;
    bool is_ddl = false;
    ~Impl();
    // The statement, while its database is open: checked on every field a
    // bulk reader asks for, so the check stays inline and the throw apart.
    engine::Cursor* live() const {
        if (!stmt || !db || !db->db || generation != db->generation) [[unlikely]]
            closed();
        return stmt.get();
    }
    [[noreturn]] static void closed();
};

// Binds a value; a real bound to a SINGLE column is rounded through float.
void bind_value(engine::Cursor& st, int index, const Value& v, ColumnType target);
// Reads a column as a Value, converted for the column's declared type.
Value read_value(const engine::Cursor& st, int i, ColumnType type);
// Reads a column as a Value in its stored type.
Value read_raw(const engine::Cursor& st, int i);

// Parameter positions of an INSERT's column list or an UPDATE's SET list,
// as the column each parameter feeds (empty names where unknown).
std::vector<std::string> parameter_targets(std::string_view translated_sql, std::string* table);

}  // namespace korvel
