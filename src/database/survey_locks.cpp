#include "database/survey_locks.h"

#include "database/engine.h"
#include "shell/file_paths.h"
#include "shell/text_utils.h"

#include <algorithm>

namespace korvel {

namespace {

// A lock of the server's own, keyed by the survey (its schema), the kind of
// thing held and its name; released by the server when the transaction
// ends, whether by commit, rollback or a dropped connection.
constexpr const char* kLockKey = "(hashtext(current_schema() || ?), hashtext(?))";

bool hold(Database& db, const std::string& kind, const std::string& name) {
    if (!survey_shared(db)) return false;
    // Outside a transaction the lock would end with this one statement.
    if (!db.in_transaction()) return true;
    db.execute(std::string("SELECT pg_advisory_xact_lock") + kLockKey, {" " + kind, name});
    return true;
}

}  // namespace

bool survey_shared(const Database& db) { return Database::is_server_survey(db.path()); }

bool hold_survey_wide_rows(Database& db) { return hold(db, "survey-wide rows", ""); }

bool hold_import_file(Database& db, const std::string& path) {
    return hold(db, "file", to_upper(file_name(trim(path))));
}

bool hold_survey_line(Database& db, const std::string& line) { return hold(db, "line", trim(line)); }

bool hold_survey_line_if_free(Database& db, const std::string& line) {
    if (!survey_shared(db) || !db.in_transaction()) return true;
    return db.scalar_long(std::string("SELECT CASE WHEN pg_try_advisory_xact_lock") + kLockKey +
                              " THEN 1 ELSE 0 END",
                          {" line", trim(line)}) == 1;
}

bool hold_survey_lines(Database& db, std::vector<std::string> lines) {
    if (!survey_shared(db)) return false;
    for (std::string& line : lines) line = trim(line);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (const std::string& line : lines) hold(db, "line", line);
    return true;
}

}  // namespace korvel
