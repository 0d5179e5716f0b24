#pragma once
// The survey tables the header and line tests work on, in a fresh
// database file under the temporary folder.

#include "database/engine.h"
#include "database/schema.h"

#include <filesystem>
#include <unistd.h>
#include <string>

namespace korvel::testing {

// The program's own schema for a time-domain survey, with its data-type columns.
inline void create_survey_tables(Database& db, bool gradient = false) {
    const std::string array = gradient ? "Gradient Array" : "Dipole-Dipole";
    create_schema(db, array);
    add_data_type_columns(db, "Time Domain", array);
}

// A new database file with the survey tables; the file is removed first.
inline std::string fresh_survey_file(const std::string& name, Database& db, bool gradient = false) {
    // One name per process: several checkouts run their tests at once.
    const auto path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
    std::filesystem::remove(path);
    db.create(path);
    create_survey_tables(db, gradient);
    return path;
}

}  // namespace korvel::testing
