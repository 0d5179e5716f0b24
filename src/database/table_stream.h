#pragma once
// A stream of tables, each with its columns and rows, written into a new
// survey file. The conversion of a home-platform database reads its tables
// through mdbtools into this stream (jet_convert.h).
//
// The writer never leaves a half-written file: the copy goes to a temporary
// file in the target's folder inside one transaction and takes the target's
// name only when every table is in. Esc (RunState::abort_requested or the
// `stop` flag), a source that fails part way, or an engine error (a full
// disk) remove the temporary file and leave any existing target as it was.

#include "database/engine.h"

#include <string>
#include <vector>

namespace korvel {

class Interaction;

// One column of a streamed table: its name and the type it is declared
// with in the new file (the survey schema's names: LONG, INTEGER, SINGLE,
// DOUBLE, DATETIME, TEXT(n), TEXT for long text, YESNO).
struct StreamColumn {
    std::string name;
    std::string declared_type;
};

struct StreamTable {
    std::string name;
    std::vector<StreamColumn> columns;
    long long row_count = -1;  // rows the source expects to give; -1 when unknown
};

// Thrown by a source told to stop while it waited for its input (Esc).
struct StreamStopped {};

// The reading side. A source that finds its input damaged throws
// DbError(kind engine) with the reason; the writer then keeps nothing.
class TableSource {
public:
    virtual ~TableSource() = default;
    // The next table, or false after the last.
    virtual bool next_table(StreamTable& table) = 0;
    // The next row of the current table, one value per column; false after its last row.
    virtual bool next_row(std::vector<Value>& values) = 0;
    // Notes on what was left out (columns that cannot be copied), in order.
    virtual std::vector<std::string> notes() const { return {}; }
};

struct StreamResult {
    enum class Status { done, stopped, failed };
    Status status = Status::failed;
    std::string error;               // why it failed (the source's or the engine's text)
    long long tables = 0;
    long long rows = 0;
    std::vector<std::string> notes;  // the source's notes
};

// Writes every table of `source` into a new file at `target_path` (an
// existing file there is replaced only when the whole copy succeeded).
// Tables named like the survey schema's get its indexes. Progress goes to
// ui.progress by table and row ("<caption>: table <name>"), with a turn of
// the event loop at a bounded rate; `*stop` set during a turn stops the copy.
StreamResult write_table_stream(TableSource& source, const std::string& target_path, Interaction& ui,
                                const bool* stop = nullptr, const std::string& caption = "Copying");

// The name of the temporary file a copy to `target_path` is written into
// first (in the same folder, so the final rename does not cross disks).
std::string temporary_copy_path(const std::string& target_path);

}  // namespace korvel
