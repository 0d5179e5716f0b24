#pragma once
// Crews importing into one survey on a server at the same moment: the steps
// that must not run side by side wait here, each until the other crew's
// transaction has ended, so that the checks after the wait see what the
// other stored. Each hold lasts until the transaction it was taken in ends.
// A survey file has one user, and there they do nothing.

#include <string>
#include <vector>

namespace korvel {

class Database;

// True for a survey others may be changing while this connection works in
// it (a survey on a server).
bool survey_shared(const Database& db);

// The rows every import rewrites at its end, for the survey as a whole (its
// window table, header record and survey header row): one import at a time
// writes them. True when the survey is shared: what was read of those rows
// before the hold may be out of date.
bool hold_survey_wide_rows(Database& db);

// A file being imported (by its name, wherever it lies) and a line being
// stored: a second crew with the same file or line waits for the first to
// commit, then meets its rows in its same-file and duplicate checks. True
// when the survey is shared.
bool hold_import_file(Database& db, const std::string& path);
bool hold_survey_line(Database& db, const std::string& line);

// A line reached out of that order (one given another name in the line
// header): held only when no other crew holds it, since waiting for it
// while holding lines taken before could leave two crews each waiting on
// the other. False when another crew holds it; true when it is held, was
// already held by this import, or the survey is not shared.
bool hold_survey_line_if_free(Database& db, const std::string& line);

// Several lines at once, in the one order every crew takes lines in (by
// name), so that two crews wanting some of the same lines never each hold
// one the other waits for. True when the survey is shared.
bool hold_survey_lines(Database& db, std::vector<std::string> lines);

}  // namespace korvel
