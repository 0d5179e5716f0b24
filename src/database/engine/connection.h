#pragma once
// What the engine adapter asks of a database engine: a connection that
// prepares statements in the engine's own SQL and runs them, and a cursor
// over one prepared statement. Database, Statement and Recordset are built
// on these alone; each engine implements them beside this file, with its
// dialect (the translation of the program's statements) and its versions
// of the program's SQL functions.

#include "database/engine/engine.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::engine {

// What a result field holds.
enum class Kind { null, integer, real, text, blob };

// One prepared statement. Parameters are numbered from 1, result columns
// from 0. Errors are thrown as DbError; a statement stopped by the progress
// hook or by interrupt() fails with DbError::cancelled_by_user().
class Cursor {
public:
    virtual ~Cursor() = default;

    virtual void bind_null(int index) = 0;
    virtual void bind_long(int index, long long v) = 0;
    virtual void bind_double(int index, double v) = 0;
    virtual void bind_text(int index, std::string_view v) = 0;
    // Bytes kept as they are (a blob), whatever they hold.
    virtual void bind_blob(int index, std::string_view bytes) = 0;
    virtual void clear_bindings() = 0;
    virtual int parameter_count() const = 0;
    // Index of a named parameter (with its prefix, ":line"); 0 when unknown.
    virtual int parameter_index(const std::string& name) const = 0;

    // True when a row is available; false when the statement has finished.
    virtual bool step() = 0;
    // Ready to run again; bindings are kept.
    virtual void reset() = 0;
    // True when the statement cannot write.
    virtual bool read_only() const = 0;

    virtual int column_count() const = 0;
    virtual std::string column_name(int i) const = 0;
    // The type the column was declared with in its table; empty for an
    // expression.
    virtual std::string column_declared_type(int i) const = 0;
    virtual Kind kind(int i) const = 0;
    virtual long long get_long(int i) const = 0;
    virtual double get_double(int i) const = 0;
    // The field as text (a number in its text form); valid until the next
    // step or reset.
    virtual std::string_view get_text(int i) const = 0;
    // The bytes of a blob field.
    virtual std::string get_blob(int i) const { return std::string(get_text(i)); }
};

class Connection {
public:
    virtual ~Connection() = default;

    // Prepares the first statement of sql (the engine's own SQL). consumed,
    // when given, receives how many characters the statement took, so that
    // several statements run one after the other; the result is null when
    // only blanks or comments were left. persistent: kept for many runs.
    virtual std::unique_ptr<Cursor> prepare(std::string_view sql, bool persistent,
                                            std::size_t* consumed = nullptr) = 0;
    // Prepares a query whose rows are read `rows_per_chunk` at a time rather
    // than all at once, so that a result of any size is read in bounded
    // memory; other statements may run on the connection between its rows.
    // An engine that steps row by row anyway prepares it as usual. Only a
    // query is read so.
    virtual std::unique_ptr<Cursor> prepare_chunked(std::string_view sql, int rows_per_chunk) {
        (void)rows_per_chunk;
        std::unique_ptr<Cursor> cursor = prepare(sql, false);
        if (cursor && !cursor->read_only())
            throw DbError(DbError::Kind::engine, "Only a query is read in chunks: " + std::string(sql));
        return cursor;
    }
    // Prepares a write run for many rows of one piece of work (BulkWrite):
    // the engine may hold its rows and write them together, before any other
    // statement runs or at write_held_rows(); a run then reports no count of
    // its own. An engine that writes each row as it runs prepares it as usual.
    virtual std::unique_ptr<Cursor> prepare_bulk_write(std::string_view sql) { return prepare(sql, true); }
    // Writes the rows such writes hold, now.
    virtual void write_held_rows() {}
    // Runs SQL without parameters to completion (several statements allowed).
    virtual void execute(std::string_view sql) = 0;

    // Rows changed by the last INSERT/UPDATE/DELETE, and by every statement
    // since the connection opened.
    virtual long long changes() const = 0;
    virtual long long total_changes() const = 0;
    // The row ID given to the last row added.
    virtual long long last_insert_id() const = 0;
    // True while the engine holds an open transaction.
    virtual bool in_transaction() const = 0;

    virtual std::vector<TableEntry> tables() = 0;
    // The table's name as stored (names compared trimmed, without regard to
    // case); empty when there is no such table.
    virtual std::string stored_table_name(std::string_view name) = 0;
    virtual std::vector<FieldInfo> columns(const std::string& stored_name) = 0;
    // The indexes the program made on a table (by its name as given), each
    // with the engine's own statement that makes it again.
    virtual std::vector<IndexEntry> indexes(std::string_view table) = 0;

    // The hook the statement yield uses: called often while a statement
    // runs; true stops the statement. Null: none. The function must outlive
    // its installation.
    virtual void set_progress_hook(const std::function<bool()>* hook) = 0;
    // Stops the statement running now (from inside a defined function).
    virtual void interrupt() = 0;

    using Function = Database::Function;
    // Defines (or, with an empty body, removes) a function of the program for
    // the statements run on this connection.
    virtual void define_function(const std::string& name, int arguments, Function body) = 0;

    // The translation of one text in the program's home dialect.
    virtual std::string translate(std::string_view home_sql) const = 0;
};

}  // namespace korvel::engine
