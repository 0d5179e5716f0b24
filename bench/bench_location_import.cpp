// Location import benchmark: a generated location file of N points (100,000
// by default: Geosoft LINE blocks of easting, northing, station, elevation)
// imported through the core into a new gradient survey, against raw
// prepared inserts of the same rows in one transaction; then the same file
// imported again (every point found and overwritten). Prints points per
// second (processor time) and the ratio, the best of two alternating rounds
// each.
//
//   bench_location_import [POINTS] [FOLDER]

#include "bench_support.h"

#include "import/batch_interaction.h"
#include "locations/location_import.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

constexpr long kStationsPerLine = 1000;

// This process's processor time: the figures do not swing with the other
// work of a shared machine (the databases are in memory, so nothing waits
// on the disk).
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Point i: line 1000 + 10 (i / 1000), station 25 (i % 1000) on a grid
// turned 30 degrees on the map.
struct Point {
    double line, station, easting, northing, elevation;
};
Point point(long i) {
    Point p;
    p.line = 1000.0 + 10.0 * static_cast<double>(i / kStationsPerLine);
    p.station = 25.0 * static_cast<double>(i % kStationsPerLine);
    p.easting = 500000.0 + 0.866 * p.station + 0.5 * p.line;
    p.northing = 7000000.0 - 0.5 * p.station + 0.866 * p.line;
    p.elevation = 300.0 + static_cast<double>(i % 17);
    return p;
}

bool write_points(const std::string& path, long n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "/ easting northing station elevation\r\n");
    for (long i = 0; i < n; ++i) {
        const Point p = point(i);
        if (i % kStationsPerLine == 0) std::fprintf(f, "LINE %.0fN\r\n", p.line);
        std::fprintf(f, "%.2f %.2f %.1f %.1f\r\n", p.easting, p.northing, p.station, p.elevation);
    }
    return std::fclose(f) == 0;
}

double raw_inserts(Database& db, long n) {
    const double t0 = cpu_seconds();
    db.begin();
    Statement insert = db.prepare(
        "INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) VALUES (?, ?, ?, ?, ?, ?)");
    for (long i = 0; i < n; ++i) {
        const Point p = point(i);
        insert.reset();
        insert.bind_all({static_cast<long long>(i + 1), p.station, p.line, p.easting, p.northing, p.elevation});
        insert.execute();
    }
    db.commit();
    return cpu_seconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    // By default in memory where it can be: the disk's flush at commit would
    // otherwise dwarf both sides.
    const fs::path scratch = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : scratch / "korvel_bench_locations";
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_location_import [POINTS] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string file = (folder / "points.xyz").string();
    if (!write_points(file, n)) {
        std::fprintf(stderr, "bench_location_import: cannot write %s\n", file.c_str());
        return 1;
    }

    // Each side runs twice, alternating, and keeps its best.
    BatchInteraction ui(BatchAnswers{}, "bench_location_import");
    ui.set_quiet(true);
    LocationImportSettings s;
    s.file = file;
    double t_import = 1e30, t_raw = 1e30, t_again = 0;
    for (int round = 0; round < 2; ++round) {
        Database raw;
        bench::make_database(raw, (folder / "raw.mdb").string(), "Gradient Array");
        t_raw = std::min(t_raw, raw_inserts(raw, n));
        raw.close();

        Database db;
        bench::make_database(db, (folder / "import.mdb").string(), "Gradient Array");
        double t0 = cpu_seconds();
        const long long stored = import_locations(db, s, ui);
        t_import = std::min(t_import, cpu_seconds() - t0);
        t0 = cpu_seconds();
        const long long again = import_locations(db, s, ui);
        t_again = cpu_seconds() - t0;
        const long long rows = db.scalar_long("SELECT COUNT(*) FROM [Locations Table]");
        db.close();
        if (stored != n || again != n || rows != n) {
            std::fprintf(stderr, "bench_location_import: import failed (%lld, then %lld stored, %lld rows)\n",
                         stored, again, rows);
            return 1;
        }
    }

    std::printf("points              %ld\n", n);
    std::printf("import              %.3f s  %.0f points/s\n", t_import, n / t_import);
    std::printf("raw inserts         %.3f s  %.0f points/s\n", t_raw, n / t_raw);
    std::printf("import / raw        %.2f\n", t_import / t_raw);
    std::printf("re-import (updates) %.3f s  %.0f points/s\n", t_again, n / t_again);
    fs::remove_all(folder);
    return 0;
}
