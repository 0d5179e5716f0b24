#pragma once
// One write statement run for many rows of one piece of work, such as the
// mask codes of every reading that a threshold set changes:
//
//   BulkWrite write(db, "UPDATE [Mask Flag Table] SET Mask_A = ?, Mask_B = ? WHERE rowid = ?");
//   for (...) write.bind(1, a).bind(2, b).bind(3, rowid).execute();
//   write.finish();
//
// A survey file writes each row as it runs. A survey on a server would pay
// a round trip for each row, so there the rows of "UPDATE t SET c = ?, ...
// WHERE key = ?" are held and sent together (by COPY, then one UPDATE ...
// FROM) when finish() is called, when many are held, or before any other
// statement runs on the connection: every later statement sees them, and a
// rollback drops them with everything else. Each run therefore reports no
// count of its own (the caller must not need one); the survey's total of
// changed rows is exact once the rows are written. Use it inside a
// transaction: outside one, each row is written as it runs.

#include "database/engine/engine.h"

#include <memory>
#include <string_view>

namespace korvel {

class BulkWrite {
public:
    // sql in the home dialect, as for Database::prepare.
    BulkWrite(Database& db, std::string_view sql);
    ~BulkWrite();
    BulkWrite(const BulkWrite&) = delete;
    BulkWrite& operator=(const BulkWrite&) = delete;

    // Parameters are numbered from 1; a double bound to a SINGLE column is
    // rounded through float, as by Statement.
    BulkWrite& bind(int index, std::string_view v);
    BulkWrite& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    BulkWrite& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    BulkWrite& bind(int index, long long v);
    BulkWrite& bind(int index, double v);
    BulkWrite& bind(int index, const Value& v);
    // Runs the statement with the values bound (which are then cleared).
    void execute();
    // Writes every row still held; a failure (or Esc, DbError of kind
    // cancelled) is the write's.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
