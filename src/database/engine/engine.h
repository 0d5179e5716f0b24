#pragma once
// The survey database engine: one SQLite file per survey, reached through
// SQL written in the program's home dialect and through record sets.
//
//  - `Database` owns the connection. Every SQL text given to it (execute,
//    prepare, record sets, find criteria) is first put through `translate`,
//    so callers write the statements the program has always issued.
//  - `Statement` is a prepared statement for bulk work: bind, step, read
//    columns, reset, bind again.
//  - `Recordset` is a cursor handle on a table or on a query. It holds no
//    rows of a table: counting, finding, moving, adding and editing are SQL
//    statements on the file, so a standing record set on a million readings
//    costs nothing until it is used.
//  - `Value` is one field value: null, a whole number, a real or text.
//  - `DbError` carries the engine's own text; callers prefix their message.
//
// Column types keep the names they were declared with (LONG, INTEGER,
// SINGLE, DOUBLE, DATETIME, TEXT(n)), which lets the engine treat two of
// them specially:
//  - DATETIME holds a day number: REAL days since 1899-12-30, the fraction
//    being the time of day (see day_number / from_day_number).
//  - SINGLE holds values rounded through a 32-bit float on every write the
//    engine can attribute to the column (record set fields, and bound
//    parameters of "INSERT INTO t (cols) VALUES (?, ...)" and
//    "UPDATE t SET col = ?" statements), and on every read from a record set.
//
// As in the home dialect, text in double quotes is a string, not a name;
// names with blanks or signs go in brackets ("[S/N]").
//
// Values from files or from the user always enter SQL as bound parameters.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace korvel {

// ---------------------------------------------------------------- errors

class DbError : public std::runtime_error {
public:
    enum class Kind {
        engine,          // the engine refused a statement; what() is its text
        not_a_database,  // the file is not a database at all
        jet_file,        // the file is a database of the home platform (Jet/ACE .mdb)
        closed,          // no database is open, or the record set is not open
        no_current_row,  // a field was read or written with no current row
        read_only,       // an edit on a read-only record set
        no_such_field,   // a field name that the record set does not have
        cancelled,       // Esc stopped the statement while it ran
    };
    DbError(Kind kind, const std::string& text, int engine_code = 0)
        : std::runtime_error(text), kind_(kind), code_(engine_code) {}
    // What work stopped by Esc reports, whether the engine or a loop stopped it.
    static DbError cancelled_by_user() { return DbError(Kind::cancelled, "cancelled by the user (Esc)"); }
    explicit DbError(const std::string& text) : DbError(Kind::engine, text) {}
    Kind kind() const { return kind_; }
    int engine_code() const { return code_; }

private:
    Kind kind_;
    int code_;
};

// ---------------------------------------------------------------- values

class Value {
public:
    enum class Type { null, integer, real, text };

    Value() = default;                       // null
    Value(std::nullptr_t) {}                 // null
    Value(int v) : v_(static_cast<long long>(v)) {}
    Value(long v) : v_(static_cast<long long>(v)) {}
    Value(long long v) : v_(v) {}
    Value(bool v) : v_(static_cast<long long>(v ? 1 : 0)) {}
    Value(float v) : v_(static_cast<double>(v)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return v_.index() == 0; }

    // Conversions. Null gives 0 / 0.0 / "". A real is rounded to the
    // nearest whole number (halves to even) by as_long. Text is parsed as a
    // number (leading/trailing blanks allowed; not a number gives 0). A real
    // becomes text in its shortest exact form ("1.5", "3", "-99999").
    long long as_long() const;
    double as_double() const;
    std::string as_text() const;
    // The same, with a value to use when the field is null.
    long long as_long_or(long long if_null) const { return is_null() ? if_null : as_long(); }
    double as_double_or(double if_null) const { return is_null() ? if_null : as_double(); }
    std::string as_text_or(const std::string& if_null) const {
        return is_null() ? if_null : as_text();
    }

    // The text of a text value without a copy; empty for other types.
    std::string_view text_view() const {
        const std::string* s = std::get_if<std::string>(&v_);
        return s ? std::string_view(*s) : std::string_view();
    }

    // Same type and same content (an integer 1 is not equal to a real 1.0).
    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::monostate, long long, double, std::string> v_;
};

// Positional parameters for "?" (in order of appearance) or "?N".
using Params = std::vector<Value>;

// DATETIME day numbers: days since 1899-12-30, fraction = time of day.
double day_number(int year, int month, int day, int hour = 0, int minute = 0,
                  double second = 0.0);
struct DateTimeParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};
DateTimeParts from_day_number(double days);  // to the nearest second
// The text form of a date-time that "Cstr(<date-time column>)" compares
// with: the program's general date form (format_general_date,
// shell/date_time.h), "dd/mm/yyyy hh:nn:ss", the date alone at midnight.
std::string date_time_text(double days);

// The type a column was declared with.
enum class ColumnType { integer_long, integer_short, single, double_, datetime, text, other };
ColumnType column_type_of(std::string_view declared_type);

struct FieldInfo {
    std::string name;
    std::string declared_type;  // as written in CREATE/ALTER, e.g. "TEXT(32)"
    ColumnType type = ColumnType::other;
};

// An index the program made, with the engine's own statement that makes
// it again (not in the home dialect: see Database::make_index).
struct IndexEntry {
    std::string name;
    std::string statement;
    bool unique = false;
    std::vector<std::string> columns;  // the indexed columns, in order
};

struct TableEntry {
    std::string name;
    bool system = false;  // an engine-internal object, not one of the survey tables
};

class Statement;
class Recordset;

// One call of a function the program defines for the statements of a
// command (Database::define_function): its arguments and its result.
class FunctionCall {
public:
    virtual int argument_count() const = 0;
    virtual bool is_null(int i) const = 0;
    virtual Value::Type type(int i) const = 0;
    virtual double number(int i) const = 0;
    virtual long long whole(int i) const = 0;
    // Valid until the call returns.
    virtual std::string_view text(int i) const = 0;
    virtual void result(double v) = 0;
    virtual void result(long long v) = 0;
    virtual void result_null() = 0;
    // The argument, unchanged, as the result.
    virtual void result_argument(int i) = 0;

protected:
    ~FunctionCall() = default;
};

// ---------------------------------------------------------------- database

class Database {
public:
    Database();
    ~Database();  // closes the file
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Creates a new, empty database file. The file must not exist yet
    // (DbError otherwise). The new database is left open.
    // A server address (postgresql://user@host:port/database?survey=NAME,
    // see is_server_survey) names a survey on a PostgreSQL server instead:
    // create makes its schema, open connects to it; everything else works
    // on it as on a file.
    void create(const std::string& path);
    // Opens an existing database file for reading and writing.
    //  - a missing file: DbError(engine);
    //  - a database of the home platform (Jet/ACE signature): DbError(jet_file),
    //    the file is neither changed nor kept open;
    //  - any other file that is not a database: DbError(not_a_database),
    //    the file is neither changed nor kept open.
    void open(const std::string& path);
    // Rolls back an unfinished transaction, closes the file. Record sets
    // opened on this database become closed. Safe to call when closed.
    void close();
    bool is_open() const;
    const std::string& path() const;

    // True for a name that is a survey on a server, not a file.
    static bool is_server_survey(std::string_view name);
    // Whether the survey is there: the file, or the survey's schema on its
    // server (a server that cannot be reached: DbError).
    static bool survey_exists(const std::string& name);
    // Removes a survey: deletes the file, or drops the survey's schema with
    // every table in it. Nothing may have it open.
    static void remove_survey(const std::string& name);
    // What asks for a server password that neither ~/.pgpass nor
    // PGPASSWORD holds; it returns nothing when the user declines. The
    // program never keeps the answer.
    using PasswordPrompt = std::function<std::optional<std::string>(const std::string& address)>;
    static void set_password_prompt(PasswordPrompt prompt);

    // True when the file begins with the signature of a home-platform
    // database (bytes 4..19 "Standard Jet DB" or "Standard ACE DB").
    static bool is_jet_file(const std::string& path);
    // The refusal text for such a file.
    static std::string jet_file_message(const std::string& path);

    // Runs DDL/DML in the home dialect (translated) to completion; several
    // statements separated by ";" are allowed when no parameters are given.
    void execute(std::string_view sql);
    void execute(std::string_view sql, const Params& params);
    // Rows changed by the last INSERT/UPDATE/DELETE.
    long long changes() const;

    // A prepared statement (home dialect, translated).
    Statement prepare(std::string_view sql);

    // First column of the first row; null when there is no row.
    Value scalar(std::string_view sql, const Params& params = {});
    long long scalar_long(std::string_view sql, const Params& params = {},
                          long long if_null = 0);
    double scalar_double(std::string_view sql, const Params& params = {},
                         double if_null = 0.0);
    // Every row of a query, each as its values in column order (for short
    // results: lists of lines, distinct values, aggregates).
    std::vector<std::vector<Value>> query(std::string_view sql, const Params& params = {});

    // Transactions. Nested begins are savepoints; rollback discards
    // everything since the matching begin. Closing the database rolls back
    // an unfinished transaction.
    void begin();
    void commit();
    void rollback();
    bool in_transaction() const;
    int transaction_depth() const;

    // The tables of the file, survey tables and engine objects alike.
    std::vector<TableEntry> tables() const;
    // True when a non-system table of that name exists (names compared
    // trimmed and without regard to case).
    bool table_exists(std::string_view name) const;
    // Column names of a table in their order; empty when there is no table.
    std::vector<std::string> fields(std::string_view table) const;
    std::vector<FieldInfo> field_info(std::string_view table) const;
    // The indexes the program made on a table, in the order they were made.
    std::vector<IndexEntry> indexes(std::string_view table) const;
    // True when an index of that name exists (names compared without regard to case).
    bool index_exists(std::string_view name) const;
    // Makes an index again from its entry; DROP INDEX [name] removes one.
    void make_index(const IndexEntry& index);

    // The translation of one statement from the home dialect.
    static std::string translate(std::string_view sql);

    // The SQLite connection of a survey file, for the engine's own tests and
    // benchmarks; null when the survey is not a file.
    sqlite3* handle();

    // Rows changed by every statement since the survey was opened.
    long long total_changes() const;
    // The row ID given to the last row added.
    long long last_insert_id() const;
    // Stops the statement running now; called from a defined function.
    void interrupt();
    // A function of the program for the statements run on this connection,
    // until removed (an empty body removes it) or the survey closes.
    using Function = std::function<void(FunctionCall&)>;
    void define_function(const std::string& name, int arguments, Function body);

    // Called every few thousand engine steps while any statement runs, on
    // this connection and on any the object opens later; returning true
    // stops the statement, which then fails with a DbError of kind
    // cancelled. Returns the handler it replaces (empty: none).
    using ProgressHandler = std::function<bool()>;
    ProgressHandler set_progress_handler(ProgressHandler handler);

    // A commit or rollback of the outermost transaction is one engine call
    // the progress handler never sees. When a runner is set, that call is
    // handed to it (it may run the call on another thread and wait, so the
    // window can repaint meanwhile); the runner returns once the call has
    // run. Until then nothing may use this connection. Returns the runner
    // it replaces.
    using OnePieceRunner = std::function<void(const std::function<void()>& call)>;
    OnePieceRunner set_one_piece_runner(OnePieceRunner runner);

    struct Impl;
    std::shared_ptr<Impl> impl_for_engine() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- statement

class Statement {
public:
    Statement();
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;

    // Parameters are numbered from 1. Names include their prefix (":line").
    // A double bound to a parameter that feeds a SINGLE column is rounded
    // through float.
    Statement& bind(int index, const Value& v);
    Statement& bind(int index, double v);
    Statement& bind(int index, long long v);
    Statement& bind(int index, int v) { return bind(index, static_cast<long long>(v)); }
    Statement& bind(int index, long v) { return bind(index, static_cast<long long>(v)); }
    Statement& bind(int index, std::string_view v);
    Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Statement& bind_null(int index);
    Statement& bind(const std::string& name, const Value& v);
    Statement& bind_all(const Params& params);  // 1..n
    int parameter_index(const std::string& name) const;  // 0 when unknown
    int parameter_count() const;

    // True when a row is available; false when the statement has finished.
    bool step();
    // Runs to completion (DML).
    void execute();
    // Ready to run again; bindings are kept unless clear is true.
    void reset(bool clear_bindings = false);

    int column_count() const;
    std::string column_name(int i) const;  // columns numbered from 0
    int column_index(std::string_view name) const;  // -1 when absent
    bool is_null(int i) const;
    long long get_long(int i) const;
    double get_double(int i) const;
    std::string get_text(int i) const;
    Value get(int i) const;
    // Fast paths for bulk readers: whether the field holds text, and its
    // text without a copy (valid until the next step or reset).
    bool is_text(int i) const;
    std::string_view text_view(int i) const;
    // What the field holds, asked once: a bulk reader branches on it.
    enum class Holds { null, number, text, blob };
    Holds holds(int i) const;

    const std::string& sql() const;

private:
    friend class Database;
    friend class Recordset;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- record set

class Recordset {
public:
    // snapshot: read-only, its rows read in one statement on first use;
    // for a small table read whole (the line list), which a server would
    // otherwise answer one row at a time.
    enum class Mode { updatable, read_only, snapshot };

    Recordset();  // not open
    // source: a table name (bracketed or not) or SQL text (starting with
    // SELECT), in the home dialect. Rows come in the order the SQL gives;
    // a table gives its rows in the order they were added.
    // A query is updatable when it reads from one table without DISTINCT,
    // GROUP BY or aggregates; any other query is read-only.
    Recordset(Database& db, std::string_view source, Mode mode = Mode::updatable);
    Recordset(Database& db, std::string_view sql, const Params& params,
              Mode mode = Mode::updatable);
    ~Recordset();
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    bool is_open() const;
    void close();
    // Runs the query again (rows of a query are read on first use; this
    // forgets them); positions on the first row.
    void requery();

    // Cursor. After opening, the first row is current; an empty set has bof
    // and eof both true. move_next past the last row sets eof; move_previous
    // before the first sets bof.
    void move_first();
    void move_last();
    void move_next();
    void move_previous();
    bool bof();
    bool eof();
    // Exact at all times.
    long long record_count();
    // Zero-based position of the current row; -1 when there is none.
    long long absolute_position();
    void set_absolute_position(long long position);

    // Finds the first/next/previous/last row meeting a criterion in WHERE
    // syntax (home dialect; "?" parameters bound from params). On a match
    // that row becomes current and the result is true; otherwise the
    // current row is unchanged, no_match() is true and the result is false.
    bool find_first(std::string_view criterion, const Params& params = {});
    bool find_next(std::string_view criterion, const Params& params = {});
    bool find_previous(std::string_view criterion, const Params& params = {});
    bool find_last(std::string_view criterion, const Params& params = {});
    bool no_match() const;

    // add_new/edit open a row buffer; set() fills it; update() writes it.
    // After update of a new row the current row is unchanged (as before
    // add_new); move_to_last_modified() makes the written row current.
    // delete_current() removes the current row; the cursor then sits
    // between its neighbours until the next move.
    void add_new();
    void edit();
    void update();
    void cancel_update();
    void delete_current();
    void move_to_last_modified();
    bool editing() const;

    // Field of the current row (or of the open row buffer) by name; names
    // compared without regard to case.
    Value get(std::string_view field);
    long long get_long(std::string_view field, long long if_null = 0);
    double get_double(std::string_view field, double if_null = 0.0);
    std::string get_text(std::string_view field, const std::string& if_null = "");
    bool is_null(std::string_view field);
    // Sets a field of the open row buffer (after add_new or edit).
    void set(std::string_view field, const Value& v);

    std::vector<std::string> field_names();
    bool has_field(std::string_view field);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
