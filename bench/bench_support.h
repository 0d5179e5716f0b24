#pragma once
// What the import benchmarks share: a new survey database, the clock, and
// the figures they print.

#include "database/engine.h"
#include "database/schema.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace korvel::bench {

inline void make_database(Database& db, const std::string& path, const std::string& array = "Dipole-Dipole") {
    std::filesystem::remove(path);
    db.create(path);
    create_schema(db, array);
    add_data_type_columns(db, "Time Domain", array);
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Readings per second of the import and of the raw inserts, and their ratio.
inline void print_import_figures(long n, double t_import, double t_raw) {
    std::printf("readings            %ld\n", n);
    std::printf("import              %.3f s  %.0f readings/s\n", t_import, n / t_import);
    std::printf("raw inserts         %.3f s  %.0f readings/s\n", t_raw, n / t_raw);
    std::printf("import / raw        %.2f\n", t_import / t_raw);
}

}  // namespace korvel::bench
