#pragma once
// The text of the processing log window, from [Processing Details].

#include <array>
#include <string>

namespace korvel {

class Database;

// The text of the processing log window.
std::string processing_log_text(Database& db);

// The one [Processing Details] row of an operation: found by its name and
// overwritten, or added with the next free ID.
void record_processing(Database& db, const std::string& operation,
                       const std::array<std::string, 8>& parameters, double when);

// The log's rows of the commands that change a survey's readings or its
// description without recalculating: each file imported (a row per file,
// by its name), the thresholds applied, the survey header edited.
void record_import(Database& db, const std::string& file_path, long readings, double when);
void record_thresholds_applied(Database& db, const std::string& threshold_file, const std::string& description,
                               double when);
void record_header_edit(Database& db, double when);

}  // namespace korvel
