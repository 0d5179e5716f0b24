// The table stream's writer.

#include "database/table_stream.h"

#include "database/schema.h"
#include "shell/interaction.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace korvel {

namespace {

// An identifier in double quotes, as the engine reads it whatever it holds.
std::string sql_name(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DbError(DbError::Kind::engine, std::string(what) + ": " + sqlite3_errmsg(db), rc);
}

void bind(sqlite3* db, sqlite3_stmt* st, int index, const Value& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
        case Value::Type::null: rc = sqlite3_bind_null(st, index); break;
        case Value::Type::integer: rc = sqlite3_bind_int64(st, index, v.as_long()); break;
        case Value::Type::real: rc = sqlite3_bind_double(st, index, v.as_double()); break;
        case Value::Type::text: {
            const std::string_view s = v.text_view();
            rc = sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
    }
    check(db, rc, "bind");
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
}

// Turns of the event loop at most every 50 ms of work, and progress with them.
class Pacer {
public:
    bool due(long long row) {
        if ((row & 255) != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return false;
        last_ = now;
        return true;
    }

private:
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

// ---------------------------------------------------------------- writer

std::string temporary_copy_path(const std::string& target_path) { return target_path + ".partial"; }

StreamResult write_table_stream(TableSource& source, const std::string& target_path, Interaction& ui,
                                const bool* stop, const std::string& caption) {
    StreamResult result;
    const std::string temporary = temporary_copy_path(target_path);
    remove_quietly(temporary);
    Database out;
    sqlite3_stmt* insert = nullptr;
    auto discard = [&](StreamResult::Status status, const std::string& error) {
        sqlite3_finalize(insert);
        insert = nullptr;
        try {
            out.close();
        } catch (...) {
            // The file goes whatever the engine says.
        }
        remove_quietly(temporary);
        result.status = status;
        result.error = error;
        result.notes = source.notes();
        ui.progress(0, 0, "");
        return result;
    };

    Pacer pacer;
    std::vector<std::string> index_notes;
    try {
        out.create(temporary);
        sqlite3* db = out.handle();
        out.begin();
        StreamTable table;
        std::vector<Value> row;
        while (source.next_table(table)) {
            if (table.columns.empty()) continue;  // nothing of it could be copied (its note says so)
            ++result.tables;
            std::string create = "CREATE TABLE " + sql_name(table.name) + " (";
            std::string names, marks;
            for (size_t i = 0; i < table.columns.size(); ++i) {
                if (i) {
                    create += ", ";
                    names += ", ";
                    marks += ", ";
                }
                create += sql_name(table.columns[i].name) + " " + table.columns[i].declared_type;
                names += sql_name(table.columns[i].name);
                marks += "?";
            }
            create += ")";
            check(db, sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), "create table");
            const std::string sql = "INSERT INTO " + sql_name(table.name) + " (" + names + ") VALUES (" + marks + ")";
            check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), "insert");

            const std::string what = caption + ": table " + table.name;
            const long long total = table.row_count > 0 ? table.row_count : 0;
            ui.progress(0, total, what);
            ui.status(what);
            long long done = 0;
            while (source.next_row(row)) {
                if (row.size() != table.columns.size())
                    throw DbError(DbError::Kind::engine, "a row of the table " + table.name + " has the wrong width");
                for (size_t i = 0; i < row.size(); ++i) bind(db, insert, static_cast<int>(i) + 1, row[i]);
                check(db, sqlite3_step(insert), "insert");
                sqlite3_reset(insert);
                ++done;
                if (pacer.due(done)) {
                    ui.progress(done, std::max(total, done), what);
                    ui.yield();
                    if (stop && *stop) return discard(StreamResult::Status::stopped, "");
                }
            }
            sqlite3_finalize(insert);
            insert = nullptr;
            result.rows += done;
            ui.progress(done, std::max(total, done), what);
            ui.yield();
            if (stop && *stop) return discard(StreamResult::Status::stopped, "");
            // A survey table gets the indexes the program looks its rows up by.
            if (const TableDefinition* known = schema_table(table.name)) {
                for (const std::string& index : known->indexes) {
                    try {
                        out.execute(index);
                    } catch (const DbError& e) {
                        index_notes.push_back("The table " + table.name + " was copied without the index of " +
                                              index + ": " + e.what());
                    }
                }
            }
        }
        out.commit();
        out.close();
        std::error_code ec;
        std::filesystem::rename(temporary, target_path, ec);
        if (ec) return discard(StreamResult::Status::failed, ec.message());
    } catch (const StreamStopped&) {
        return discard(StreamResult::Status::stopped, "");
    } catch (const DbError& e) {
        return discard(StreamResult::Status::failed, e.what());
    } catch (const std::exception& e) {
        return discard(StreamResult::Status::failed, e.what());
    }
    result.status = StreamResult::Status::done;
    result.notes = source.notes();
    result.notes.insert(result.notes.end(), index_notes.begin(), index_notes.end());
    ui.progress(0, 0, "");
    return result;
}

}  // namespace korvel
