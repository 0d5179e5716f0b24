#pragma once
// The PostgreSQL engine: a survey is one schema of a server database,
// named postgresql://user@host:port/database?survey=NAME (libpq's own URI
// parameters pass through, e.g. ?host=/run/folder&survey=NAME).
//
// How the survey tables sit on the server:
//  - names are folded to lower case (a bracketed name becomes a quoted
//    lower-case one), so that every spelling the program uses finds it;
//    the name as created and its declared type (LONG, SINGLE, TEXT(32) ...)
//    are kept as the comment of the table and of each column;
//  - LONG and INTEGER are bigint, SINGLE, DOUBLE and DATETIME double
//    precision (a day number, as in a survey file), TEXT(n) text;
//  - the program's SQL functions are created in the survey's schema with
//    it, and again when the engine's version of them changes.
// Statements are sent asynchronously: while the server works the progress
// hook is called every few milliseconds, and a hook that says stop cancels
// the statement on the server (PQcancel).

#include "database/engine/connection.h"
#include "database/engine/pg_function_walk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace korvel::engine {

// The hidden column of every survey table on the server that stands for a
// file's row ID: record sets and the program's "rowid" use it. A result
// column of this name is not shown to the program.
inline constexpr const char* kServerRowKey = "korvel_rowid";

// True for a text naming a survey on a server rather than a file.
bool is_server_url(std::string_view name);

struct ServerAddress {
    std::string conninfo;  // what libpq connects with: the URL without survey=
    std::string survey;    // the schema
};
// Splits a survey URL. A URL without survey=, or one holding a password
// (passwords come from ~/.pgpass, PGPASSWORD or the prompt), is refused
// with a DbError saying so.
ServerAddress parse_server_url(const std::string& url);

// Whether the survey's schema is on its server; and its removal, with
// every table in it.
bool server_survey_exists(const std::string& url);
void drop_server_survey(const std::string& url);

// "UPDATE t SET a = $1, b = $2 WHERE k = $3" taken apart, for a bulk
// write whose rows are held and written together.
struct HeldUpdateForm {
    std::string table;                 // as the statement names it
    std::string key;                   // the column the WHERE clause compares
    std::vector<std::string> columns;  // the columns SET assigns
    std::vector<int> parameters;       // the key's $n, then each column's
};
// The form of a statement; none when it is of another form.
std::optional<HeldUpdateForm> held_update_form(std::string_view sql);

class PgConnection final : public Connection {
public:
    // Connects; create: makes the survey's schema (it must not exist yet),
    // otherwise the schema must exist.
    PgConnection(const std::string& url, bool create);
    ~PgConnection() override;

    std::unique_ptr<Cursor> prepare(std::string_view sql, bool persistent, std::size_t* consumed = nullptr) override;
    // A server-side cursor (DECLARE ... FETCH n) inside the caller's
    // transaction, or one of its own while its rows are read.
    std::unique_ptr<Cursor> prepare_chunked(std::string_view sql, int rows_per_chunk) override;
    // Rows of "UPDATE t SET c = $1, ... WHERE key = $n" are held (see
    // hold_update); a statement of another form is prepared as usual.
    std::unique_ptr<Cursor> prepare_bulk_write(std::string_view sql) override;
    void write_held_rows() override { flush_copy(); }
    void execute(std::string_view sql) override;
    long long changes() const override { return changes_; }
    long long total_changes() const override { return total_changes_; }
    long long last_insert_id() const override;
    bool in_transaction() const override;
    std::vector<TableEntry> tables() override;
    std::vector<IndexEntry> indexes(std::string_view table) override;
    std::string stored_table_name(std::string_view name) override;
    std::vector<FieldInfo> columns(const std::string& stored_name) override;
    void set_progress_hook(const std::function<bool()>* hook) override { hook_ = hook; }
    void interrupt() override;
    void define_function(const std::string& name, int arguments, Function body) override;
    std::string translate(std::string_view home_sql) const override;

    // Runs one statement and waits for it, turning the progress hook; the
    // result is checked (DbError on failure). send starts it on the wire.
    // guarded: inside a transaction the statement runs in a savepoint of its
    // own, so that its failure leaves the transaction as it was.
    pg_result* run(const std::function<int(pg_conn*)>& send, const std::string& sql, bool guarded = false);
    // The declared type of a column of a table, by the table's OID and the
    // column's number; empty when unknown.
    std::string declared_type(unsigned int table_oid, int column);
    // A new name for a prepared statement.
    std::string next_statement_name();
    // The connection, for a statement sent straight to it: rows being sent
    // in the background are sent first.
    pg_conn* handle() const {
        const_cast<PgConnection*>(this)->settle();
        return conn_;
    }
    // Records the rows a finished statement changed.
    void note_changes(pg_result* result);
    [[noreturn]] void fail(pg_result* result, const std::string& sql) const;
    // Rows of bulk INSERTs are held and sent by COPY (see copy_row); true
    // while that serves the rows of `copy`: inside a transaction, for work
    // that adds many rows between its other statements.
    bool copying(const std::string& copy) const;
    // Holds one row (COPY's text form, ending in a newline) for `copy`.
    void copy_row(const std::string& copy, std::string_view line);
    // Sends the rows held: those of bulk INSERTs, and those of a bulk UPDATE,
    // and waits until the server has them (or refused them: DbError).
    // in_background: the INSERTs' rows are sent while the program goes on
    // making the next ones; a refusal is thrown by the next statement.
    void flush_copy(bool in_background = false);
    // True while rows may be held: inside a transaction that has not failed.
    bool holds_rows() const;
    // Holds one row of a bulk UPDATE of `form` (statement `sql`): its key's
    // text, and the row in COPY's text form, key first. They go to a
    // temporary table by COPY and are written by one UPDATE ... FROM; a
    // key held already, or another statement's row, writes the rows held
    // first, so that each row ends as the last run left it.
    void hold_update(const std::string& sql, const HeldUpdateForm& form, const std::string& key,
                     std::string_view line);
    // True once interrupt() asked the statement under way to stop.
    bool cancel_requested() const { return cancel_requested_; }
    void set_changes(long long n) { changes_ = n; }

private:
    void ensure_functions();
    pg_result* run_once(const std::function<int(pg_conn*)>& send, const std::string& sql);
    // A short statement of the engine's own, run at once.
    void simple(const char* sql);

    pg_conn* conn_ = nullptr;
    std::string survey_;
    const std::function<bool()>* hook_ = nullptr;
    bool cancel_requested_ = false;
    bool running_ = false;  // a statement is on the server
    // Rows held for COPY, one run per table: a reader that adds a block,
    // its reading and the reading's mask row by turns still sends each
    // table's rows in one piece. The run of the latest row is sent last,
    // so that lastval() is of that row's table.
    struct HeldCopy {
        std::string sql, rows;
        long long count = 0;
    };
    std::vector<HeldCopy> copies_;
    std::size_t latest_copy_ = 0;
    std::size_t copy_bytes_ = 0;
    // Per COPY, how many times in a row it sent two rows or fewer.
    std::unordered_map<std::string, int> small_copies_;
    // Why the last sending of held rows failed, until the transaction is
    // rolled back: a caller that recovers from its own statement's failure
    // must not take the rows' refusal for it and go on to "current
    // transaction is aborted"; every later statement reports the refusal.
    std::optional<DbError> copy_failed_;
    void drop_held_copies();
    // Sends one table's held rows by COPY; stop() is asked between pieces,
    // and true ends the COPY, which the server then refuses whole.
    void send_copy(const HeldCopy& copy, const std::function<bool()>& stop);
    // Held rows sent by COPY on a thread of their own while the program
    // goes on: the server stores one batch while the next is being made.
    // Nothing else touches the connection until settle() has waited for it.
    std::future<std::optional<DbError>> sending_;
    std::atomic<bool> stop_sending_{false};
    pg_cancel* sending_cancel_ = nullptr;
    std::optional<DbError> sent_failure_;  // the batch's refusal, not yet reported
    void send_in_background(std::vector<HeldCopy> batch, std::size_t latest);
    // Waits for the batch being sent, turning the progress hook (one that
    // says stop ends it); its refusal is kept for finish_sending().
    void settle();
    // Asks the batch being sent to stop (Esc, a rollback): its COPY is then
    // refused whole.
    void stop_background_sending();
    // A statement may run while rows are held for COPY when it is a plain
    // read or write that names none of their tables nor a sequence's last
    // value; make_way() sends the held rows first when it may not.
    bool runs_before_held_rows(const std::string& sql) const;
    void make_way(const std::string& sql);
    bool passed_held_rows_ = false;  // a statement ran ahead of the rows held
    // settle(), then the batch's refusal thrown, and kept for every later
    // statement while the transaction it broke lasts (copy_failed_).

    void finish_sending();
    // Whether the progress hook says stop (Esc); a hook that fails does.
    bool hook_says_stop();
    // The keys of a bulk UPDATE's rows held, as 64-bit hashes in one open
    // table: a million of them are freed in one step, not one by one (which
    // held the window over 100 ms). Two keys of one hash only make the rows
    // held go sooner.
    class KeyHashes {
    public:
        bool holds(std::string_view key) const;
        void add(std::string_view key);

    private:
        static std::uint64_t hash_of(std::string_view key);
        std::vector<std::uint64_t> slots_;  // 0: empty
        std::size_t used_ = 0;
    };
    // The rows of one bulk UPDATE, held.
    struct HeldUpdate {
        std::string sql;  // the statement whose rows they are
        HeldUpdateForm form;
        std::string rows;
        long long count = 0;
        KeyHashes keys;
    };
    std::optional<HeldUpdate> held_update_;
    // The temporary table of each bulk UPDATE's rows, by its statement.
    std::unordered_map<std::string, int> held_tables_;
    void write_held_update();
    PgFunctions functions_;
    long long changes_ = 0;
    long long total_changes_ = 0;
    long long statements_ = 0;
    // Declared types by table OID, read when first asked and forgotten
    // after DDL.
    std::unordered_map<unsigned int, std::map<int, std::string>> declared_;
};

// What asks the user for a server password when neither ~/.pgpass nor
// PGPASSWORD gives one (none: the connection fails with the server's text).
void set_server_password_prompt(std::function<std::optional<std::string>(const std::string& url)> prompt);

// A table or column name as it sits on the server: quoted, lower case.
std::string server_name(std::string_view name);

// The home dialect in PostgreSQL's SQL.
std::string translate_for_postgresql(std::string_view home_sql);
// The statements that create the program's SQL functions in the current
// schema, and the version they carry.
const char* pg_function_definitions();
extern const char* const kPgFunctionsVersion;

}  // namespace korvel::engine
