// Geosoft pseudosection import benchmark: a resistivity and a chargeability
// file of N cells each (10 levels per station) imported into a new, empty
// survey, for N and 2N cells. The first file creates a reading per cell,
// the second writes its value into the reading found there. Prints each
// time and the ratio of 2N to N cells: about 2 when the import grows with
// the cells, about 4 when each cell costs a scan of the readings stored.
//
//   bench_geosoft_pseudosection_import [CELLS] [FOLDER]     (CELLS 10,000 by default)

#include "bench_support.h"
#include "import/geosoft_import.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

constexpr int kLevels = 10;

bool write_pseudosection(const std::string& path, const char* quantity, long cells, double base) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "IP DATA FROM : bench.mdb (KORVEL  V1.0) 13/12/2026 DATA : Mean %s UNITS : x\n", quantity);
    std::fprintf(f, "LINE:100N ARRAY:DPDP DIPOLE:25 UNITS:M MASK : None\n       stn      filt");
    for (int n = 1; n <= kLevels; ++n) std::fprintf(f, "%s%d", n <= 9 ? "       n=" : "      n=", n);
    std::fprintf(f, "\n");
    for (long s = 0; s < cells / kLevels; ++s) {
        std::fprintf(f, "%10.1f         *", 12.5 * static_cast<double>(s));
        for (int n = 1; n <= kLevels; ++n) std::fprintf(f, "%10.2f", base + n);
        std::fprintf(f, "\n");
    }
    return std::fclose(f) == 0;
}

// Seconds to import the two files of `cells` cells into a new survey; < 0 on failure.
double import_seconds(const fs::path& folder, long cells) {
    const std::string res = (folder / "L100.RES").string(), chg = (folder / "L100.CHG").string();
    if (!write_pseudosection(res, "Apparent Resistivity", cells, 100) ||
        !write_pseudosection(chg, "Total Chargeability", cells, 5))
        return -1;
    Database db;
    bench::make_database(db, (folder / "import.mdb").string());
    bench::ImportRun r(db, "IPR-12", 25, "bench_geosoft_pseudosection_import");
    r.im.import_file_path = res;
    r.im.remaining_selection = {chg};
    const auto t0 = std::chrono::steady_clock::now();
    const int status = import_geosoft_files(r.ctx);
    const double seconds = bench::seconds_since(t0);
    const long long stored =
        db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE TotalChargeability > 5");
    db.close();
    if (status < 0 || stored != cells / kLevels * kLevels) {
        std::fprintf(stderr, "import of %ld cells failed (status %d, %lld readings with both values)\n", cells,
                     status, stored);
        return -1;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const long cells = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "korvel_bench_geosoft_pseudosection";
    if (cells < kLevels) {
        std::fprintf(stderr, "usage: bench_geosoft_pseudosection_import [CELLS] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const double t1 = import_seconds(folder, cells);
    const double t2 = t1 < 0 ? -1 : import_seconds(folder, 2 * cells);
    fs::remove_all(folder);
    if (t2 < 0) return 1;
    std::printf("cells per file      %ld      %ld\n", cells, 2 * cells);
    std::printf("import              %.3f s  %.3f s\n", t1, t2);
    std::printf("%ld / %ld cells     %.2f\n", 2 * cells, cells, t2 / t1);
    return 0;
}
