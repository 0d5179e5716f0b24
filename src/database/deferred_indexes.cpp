#include "database/deferred_indexes.h"

#include "database/engine.h"

namespace korvel {

namespace {

const char* const kLoadedTables[] = {"Readings Data Table", "Readings Block Table", "Mask Flag Table"};

}  // namespace

bool DeferredIndexes::defer(Database& db) {
    if (active()) return true;
    if (!db.in_transaction()) return false;
    for (const char* table : kLoadedTables)
        if (db.scalar_long(std::string("SELECT EXISTS (SELECT 1 FROM [") + table + "])") != 0) return false;
    std::vector<std::pair<std::string, std::string>> indexes;  // name, statement
    for (const char* table : kLoadedTables)
        for (const auto& row : db.query("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? "
                                        "AND sql IS NOT NULL ORDER BY rowid",
                                        {Value(table)}))
            indexes.emplace_back(row[0].as_text(), row[1].as_text());
    for (const auto& [name, sql] : indexes) {
        db.execute("DROP INDEX [" + name + "]");
        dropped_.push_back(sql);
    }
    return active();
}

void DeferredIndexes::forget() { dropped_.clear(); }

void DeferredIndexes::build(Database& db) {
    // Each statement leaves the list as it runs, so a failure part way
    // (the rollback that follows restores them all) is not retried.
    std::vector<std::string> pending;
    pending.swap(dropped_);
    for (const auto& sql : pending) db.execute(sql);
}

}  // namespace korvel
