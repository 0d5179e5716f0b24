// A survey copied between a file and a server, table by table.

#include "database/engine/survey_copy.h"

#include "database/engine/engine_impl.h"
#include "database/engine/pg_connection.h"
#include "database/engine/statement_yield.h"
#include "database/schema.h"
#include "shell/interaction.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace korvel {

namespace {

namespace fs = std::filesystem;

// Rows one insert statement carries into a file, within its engine's limit
// on parameters. A server takes one row per INSERT, which its engine sends
// on by COPY, many rows at a time.
constexpr long long kRowsPerInsert = 128;
constexpr long long kParametersPerInsert = 4000;
// Rows read from a server at a time: a survey of any size is copied in
// bounded memory.
constexpr int kRowsPerFetch = 4096;

// Turns of the event loop at most every 50 ms of work.
class Pacer {
public:
    bool due() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return false;
        last_ = now;
        return true;
    }

private:
    std::chrono::steady_clock::time_point last_{};
};

struct Stopped {};

engine::Connection& connection_of(Database& db) { return *db.impl_for_engine()->db; }

// A schema name for the server's SQL, whatever it holds.
std::string schema_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string percent_encoded(const std::string& s) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Where a copy onto a server is written before it takes the survey's name:
// a schema beside it (short enough that the server keeps every character).
std::string partial_schema(const std::string& survey) { return survey.substr(0, 50) + "_partial"; }

std::string server_address(const engine::ServerAddress& a, const std::string& survey) {
    return a.conninfo + (a.conninfo.find('?') == std::string::npos ? "?" : "&") + "survey=" + percent_encoded(survey);
}

void remove_file_quietly(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path + suffix, ec);
}

std::string column_list(const std::vector<FieldInfo>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + bracket(fields[i].name);
    return out;
}

// The target while it is written: a temporary file, or a schema beside the
// survey's on the server.
class Target {
public:
    Target(const std::string& target, bool overwrite) : target_(target), overwrite_(overwrite) {
        server_ = engine::is_server_url(target);
    }

    // Makes the empty target; false (nothing made) when the survey exists
    // and may not be replaced.
    bool create() {
        if (!server_) {
            std::error_code ec;
            exists_ = fs::exists(target_, ec);
            if (exists_ && !overwrite_) return false;
            temporary_ = target_ + ".partial";
            remove_file_quietly(temporary_);
            db_.create(temporary_);
            made_ = true;
            return true;
        }
        const engine::ServerAddress address = engine::parse_server_url(target_);
        if (address.survey.find('\0') != std::string::npos)
            throw DbError(DbError::Kind::engine, "The survey name holds a character a server cannot keep");
        survey_ = address.survey;
        partial_ = partial_schema(survey_);
        temporary_ = server_address(address, partial_);
        // What a copy stopped by a lost connection or a killed program left.
        try {
            Database left;
            left.open(temporary_);
            connection_of(left).execute("DROP SCHEMA " + schema_identifier(partial_) + " CASCADE");
        } catch (const DbError&) {
            // Nothing was left, or the server is out of reach: create says which.
        }
        db_.create(temporary_);
        made_ = true;
        std::unique_ptr<engine::Cursor> q =
            connection_of(db_).prepare("SELECT 1 FROM pg_namespace WHERE nspname = $1", false);
        q->bind_text(1, survey_);
        exists_ = q->step();
        q.reset();
        if (exists_ && !overwrite_) {
            discard();
            return false;
        }
        return true;
    }

    Database& db() { return db_; }

    // Gives the copy the target's name; the survey there before, if any, goes.
    void finish() {
        if (server_) {
            engine::Connection& c = connection_of(db_);
            if (exists_) c.execute("DROP SCHEMA " + schema_identifier(survey_) + " CASCADE");
            c.execute("ALTER SCHEMA " + schema_identifier(partial_) + " RENAME TO " + schema_identifier(survey_));
            db_.commit();
            db_.close();
            made_ = false;
            return;
        }
        db_.commit();
        db_.close();
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        if (ec) throw DbError(DbError::Kind::engine, "The copy could not take the name " + target_ + ": " + ec.message());
        made_ = false;
    }

    // Takes away whatever the copy made; the target stays as it was.
    void discard() {
        if (!made_) return;
        made_ = false;
        try {
            if (db_.is_open() && db_.in_transaction()) db_.rollback();
        } catch (const DbError&) {
            // Closing rolls back what the rollback could not.
        }
        if (server_) {
            try {
                if (db_.is_open()) connection_of(db_).execute("DROP SCHEMA " + schema_identifier(partial_) + " CASCADE");
            } catch (const DbError&) {
                // A lost connection: the next copy to this survey removes it.
            }
        }
        try {
            db_.close();
        } catch (...) {
            // The file goes whatever the engine says.
        }
        if (!server_) remove_file_quietly(temporary_);
    }

    ~Target() { discard(); }

private:
    std::string target_;
    bool overwrite_;
    bool server_ = false;
    bool exists_ = false;
    bool made_ = false;
    std::string survey_, partial_, temporary_;
    Database db_;
};

// One field of a source row as it is stored, until its batch of rows is
// written.
struct Field {
    engine::Kind kind = engine::Kind::null;
    long long whole = 0;
    double real = 0.0;
    std::string bytes;

    static Field of(const engine::Cursor& from, int column) {
        Field f;
        f.kind = from.kind(column);
        switch (f.kind) {
            case engine::Kind::null: break;
            case engine::Kind::integer: f.whole = from.get_long(column); break;
            case engine::Kind::real: f.real = from.get_double(column); break;
            case engine::Kind::text: f.bytes = std::string(from.get_text(column)); break;
            case engine::Kind::blob: f.bytes = from.get_blob(column); break;
        }
        return f;
    }
    void bind(engine::Cursor& to, int parameter) const {
        switch (kind) {
            case engine::Kind::null: to.bind_null(parameter); break;
            case engine::Kind::integer: to.bind_long(parameter, whole); break;
            case engine::Kind::real: to.bind_double(parameter, real); break;
            case engine::Kind::text: to.bind_text(parameter, bytes); break;
            case engine::Kind::blob: to.bind_blob(parameter, bytes); break;
        }
    }
};

class Copier {
public:
    Copier(Database& source, Database& target, Interaction& ui, const bool* stop, SurveyCopyResult& result)
        : source_(source), target_(target), ui_(ui), stop_(stop), result_(result) {}

    void copy_tables() {
        std::vector<std::string> names;
        for (const TableEntry& t : source_.tables())
            if (!t.system) names.push_back(t.name);
        if (names.empty()) throw DbError(DbError::Kind::engine, "The survey " + source_.path() + " holds no tables");
        for (size_t k = 0; k < names.size(); ++k) copy_table(names[k], k + 1, names.size());
    }

private:
    void turn(long long done, long long total, const std::string& caption) {
        ui_.progress(done, total, caption);
        ui_.yield();
        if (stop_ && *stop_) throw Stopped{};
    }

    void copy_table(const std::string& table, size_t number, size_t tables) {
        try {
            copy_rows(table, number, tables);
        } catch (const DbError& e) {
            if (e.kind() == DbError::Kind::cancelled) throw;
            throw DbError(e.kind(), "The table " + table + " could not be copied: " + e.what(), e.engine_code());
        }
    }

    void copy_rows(const std::string& table, size_t number, size_t tables) {
        const std::vector<FieldInfo> fields = source_.field_info(table);
        if (fields.empty()) return;
        const std::string caption =
            "Copying table " + table + " (" + std::to_string(number) + " of " + std::to_string(tables) + ")";
        ui_.status(caption);
        const long long total = source_.scalar_long("SELECT COUNT(*) FROM " + bracket(table));
        turn(0, total, caption);

        std::string create = "CREATE TABLE " + bracket(table) + " (";
        for (size_t i = 0; i < fields.size(); ++i)
            create += (i ? ", " : "") + bracket(fields[i].name) + " " + fields[i].declared_type;
        target_.execute(create + ")");

        const long long width = static_cast<long long>(fields.size());
        const long long batch = Database::is_server_survey(target_.path())
                                    ? 1
                                    : std::max(1LL, std::min(kRowsPerInsert, kParametersPerInsert / width));
        engine::Connection& in = connection_of(source_);
        engine::Connection& out = connection_of(target_);
        // Rows go over in the order they were stored, which a server's scan
        // need not keep.
        std::unique_ptr<engine::Cursor> read = in.prepare_chunked(
            in.translate("SELECT " + column_list(fields) + " FROM " + bracket(table) + " ORDER BY rowid"), kRowsPerFetch);
        auto insert_for = [&](long long rows) {
            std::string marks = "(";
            for (long long i = 0; i < width; ++i) marks += i ? ", ?" : "?";
            marks += ")";
            std::string sql = "INSERT INTO " + bracket(table) + " (" + column_list(fields) + ") VALUES " + marks;
            for (long long r = 1; r < rows; ++r) sql += ", " + marks;
            return out.prepare(out.translate(sql), true);
        };
        std::unique_ptr<engine::Cursor> many = batch > 1 ? insert_for(batch) : nullptr;
        std::unique_ptr<engine::Cursor> one = insert_for(1);

        Pacer pacer;
        long long done = 0;
        std::vector<Field> rows;
        rows.reserve(static_cast<size_t>(batch * width));
        while (read->step()) {
            for (int i = 0; i < width; ++i) rows.push_back(Field::of(*read, i));
            ++done;
            if (static_cast<long long>(rows.size()) == batch * width) {
                write_rows(many ? *many : *one, rows);
                rows.clear();
            }
            if (pacer.due()) turn(done, std::max(total, done), caption);
        }
        read.reset();
        // The rows short of a whole batch, one statement each.
        for (size_t at = 0; at < rows.size(); at += static_cast<size_t>(width))
            write_rows(*one, std::vector<Field>(rows.begin() + static_cast<long>(at),
                                                rows.begin() + static_cast<long>(at) + width));
        // Counting the target's rows sends any it still holds (a server
        // batches a run of inserts), so a refused row is this table's
        // failure, and proves every row arrived.
        const long long arrived = target_.scalar_long("SELECT COUNT(*) FROM " + bracket(table));
        if (arrived != done)
            throw DbError(DbError::Kind::engine, std::to_string(arrived) + " of " + std::to_string(done) + " rows arrived");
        result_.rows += done;
        ++result_.tables;
        turn(done, std::max(total, done), caption);
        add_known_indexes(table);
    }

    static void write_rows(engine::Cursor& insert, const std::vector<Field>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) fields[i].bind(insert, static_cast<int>(i) + 1);
        insert.step();
        insert.reset();
    }

    // A table the program knows gets the indexes it looks its rows up by.
    // Rows an index refuses (a survey file that never had it) do not stop
    // the copy: the table is copied as it was.
    void add_known_indexes(const std::string& table) {
        const TableDefinition* known = schema_table(table);
        if (!known) return;
        for (const std::string& index : known->indexes) {
            target_.begin();
            try {
                target_.execute(index);
                target_.commit();
            } catch (const DbError& e) {
                if (e.kind() == DbError::Kind::cancelled) throw;
                target_.rollback();
            }
        }
    }

    Database& source_;
    Database& target_;
    Interaction& ui_;
    const bool* stop_;
    SurveyCopyResult& result_;
};

}  // namespace

SurveyCopyResult copy_survey(const std::string& source, const std::string& target, bool overwrite,
                             Interaction& ui, const bool* stop) {
    SurveyCopyResult result;
    if (trim_copy(source) == trim_copy(target)) {
        result.error = "A survey cannot be copied onto itself: " + target;
        return result;
    }
    Database from;
    try {
        from.open(source);
    } catch (const DbError& e) {
        result.error = "The survey " + source + " could not be opened: " + e.what();
        return result;
    }
    Target to(target, overwrite);
    try {
        if (!to.create()) {
            result.status = SurveyCopyResult::Status::target_exists;
            result.error = "The survey " + target + " exists already";
            return result;
        }
        StatementYield source_alive(from, ui, stop);
        StatementYield target_alive(to.db(), ui, stop);
        // Crews may import into a survey on a server while it is copied: the
        // copy reads every table as it stood at one moment.
        const bool snapshot = Database::is_server_survey(source);
        if (snapshot) connection_of(from).execute("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        to.db().begin();
        Copier(from, to.db(), ui, stop, result).copy_tables();
        to.finish();
        if (snapshot) connection_of(from).execute("COMMIT");
        result.status = SurveyCopyResult::Status::done;
    } catch (const Stopped&) {
        to.discard();
        result.status = SurveyCopyResult::Status::stopped;
    } catch (const DbError& e) {
        to.discard();
        result.status =
            e.kind() == DbError::Kind::cancelled ? SurveyCopyResult::Status::stopped : SurveyCopyResult::Status::failed;
        if (result.status == SurveyCopyResult::Status::failed) result.error = e.what();
    } catch (const std::exception& e) {
        to.discard();
        result.error = e.what();
    }
    ui.progress(0, 0, "");
    if (result.status != SurveyCopyResult::Status::done) {
        result.tables = 0;
        result.rows = 0;
    }
    return result;
}

}  // namespace korvel
