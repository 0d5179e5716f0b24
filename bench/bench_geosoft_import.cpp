// Geosoft DAT import benchmark: a generated DAT file of N readings (100,000
// by default, in the layout the program's own Geosoft output writes)
// imported through the core into a new survey database, against raw
// prepared inserts of the same rows (block, reading and mask-flag row per
// reading) in one transaction. Prints readings per second and the ratio.
//
//   bench_geosoft_import [READINGS] [FOLDER]

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/geosoft_import.h"
#include "import/import_store.h"
#include "shell/run_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

constexpr int kWindows = 10;

struct NewLines : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// Removes any old file, then creates the database with the Dipole-Dipole schema and the
// time-domain columns; import and baseline each start from this.
void make_database(Database& db, const std::string& path) {
    fs::remove(path);
    db.create(path);
    create_schema(db, "Dipole-Dipole");
    add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reading i: station i / 6, level 1 + i % 6, a = 25.
struct Position {
    double c1, c2, p1, p2, plot;
    long n;
};
// For i = 13: n = 1 + 13 % 6 = 2, c1 = (13 / 6) * 25 = 50, c2 = 75, p1 = 75 + 50 = 125, p2 = 150,
// and plot = (75 + 125) / 2 = 100.
Position position(long i) {
    Position p;
    p.n = 1 + i % 6;
    p.c1 = static_cast<double>(i / 6) * 25.0;
    p.c2 = p.c1 + 25;
    p.p1 = p.c2 + 25.0 * static_cast<double>(p.n);
    p.p2 = p.p1 + 25;
    p.plot = (p.c2 + p.p1) / 2;
    return p;
}

// Writes a title line, a line header with the window times, a column header, then one fixed-width
// row per reading. The result is false if the file cannot be opened or fclose reports an error.
bool write_dat(const std::string& path, long n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "IP DATA FROM : bench.mdb (KORVEL  V1.0) 13/12/2026 MASK : None\n");
    std::fprintf(f, "LINE:100N ARRAY:DPDP DIPOLE:25 UNITS:M T=40");
    // Follows T=40 with the ten window times 20, 30, ..., 110.
    for (int w = 0; w < kWindows; ++w) std::fprintf(f, ",%d", 20 + 10 * w);
    std::fprintf(f, "\n        F1        F2        M1        M2     PltPt    Nlevel        RES");
    for (int w = 0; w < kWindows; ++w) std::fprintf(f, "%11s", ("IP" + std::to_string(w)).c_str());
    std::fprintf(f, "         VP          I\n");
    for (long i = 0; i < n; ++i) {
        const Position p = position(i);
        // The widths match the header: 10 characters for positions and level, 11 for resistivity,
        // windows, VP and I.
        std::fprintf(f, "%10.1f%10.1f%10.1f%10.1f%10.1f%10ld%11.2f", p.c1, p.c2, p.p1, p.p2, p.plot, p.n, 150.25);
        // Windows IP0 to IP9 hold 20.000 down to 11.000, the same values raw_inserts puts into M0
        // to M9.
        for (int w = 0; w < kWindows; ++w) std::fprintf(f, "%11.3f", 20.0 - w);
        std::fprintf(f, "%11.2f%11.2f\n", 125.4, 1.5);
    }
    return std::fclose(f) == 0;
}

// The same rows with the values the import stores: what the engine alone costs.
double raw_inserts(Database& db, long n) {
    // Unlike the GDP benchmark, each reading has its own block row here, keyed by the same id.
    const auto t0 = std::chrono::steady_clock::now();
    db.begin();
    auto block = db.prepare(
        "INSERT INTO [Readings Block Table] (HeaderID, ID, JobNumber, ReadingDateTime, SurveyLine, "
        "ReadingVoltage, TransmitterLocation, ReceiverLocation, BaseFrequency, TransmitterCurrent, "
        "BlockNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::string cols =
        "ID, HeaderID, ReadingID, BlockNumber, FieldMask, ReadingDateTime, SurveyLine, TransmitterCurrent, "
        "NumberCycles, ReadingVoltage, BaseFrequency, SoftwareVersion, C1, C2, P1, P2, PlotPoint, "
        "ReadingChannel, ReadingDataType, Gain, Attenuator, Filter, ReadingSense, NLevel, "
        "ApparentResistivity, SelfPotential, ContactResistance, ResolutionBits, PrimaryVoltage, "
        "TotalChargeability, StandardDeviation, Mx, Mu";
    // count starts at the 33 fixed columns and gains one for each of M0 to M20, ending at 54.
    // marks then gets exactly that many placeholders.
    int count = 33;
    for (int w = 0; w <= 20; ++w, ++count) cols += ", M" + std::to_string(w);
    std::string marks = "?";
    for (int i = 1; i < count; ++i) marks += ", ?";
    auto reading = db.prepare("INSERT INTO [Readings Data Table] (" + cols + ") VALUES (" + marks + ")");
    auto mask = db.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, "
        "Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (long id = 1; id <= n; ++id) {
        // ids start at 1 but positions at 0, so reading id gets the same row as line id - 1 of the
        // file.
        const Position p = position(id - 1);
        block.reset();
        block.bind(1, id).bind(2, id).bind(3, " ").bind(4, 46000.5).bind(5, "100N").bind(6, -99999.0);
        block.bind(7, p.c1).bind(8, p.p1).bind(9, 2000.0).bind(10, 1.5).bind(11, -99999LL);
        block.execute();
        reading.reset();
        int i = 0;
        auto put = [&reading, &i](auto v) { reading.bind(++i, v); };
        // 54 binds in all, from here through the window loop, in the order of cols.
        put(static_cast<long long>(id)), put(static_cast<long long>(id)), put(static_cast<long long>(id));
        put(-99999LL), put("RAW"), put(46000.5), put("100N"), put(1.5), put(0LL), put(-99999.0), put(2000.0);
        put(" "), put(p.c1), put(p.c2), put(p.p1), put(p.p2), put(p.plot), put(-99999LL), put(" "), put(0LL);
        put(" "), put(" "), put(1LL), put(static_cast<long long>(p.n)), put(150.2), put(-99999.0), put(-99999.0);
        put(0LL), put(125.4), put(14.2), put(-99999.0), put(-99999.0), put(18.25);
        // M0 to M9 get 20.0 down to 11.0, and M10 to M20 get -99999.0.
        for (int w = 0; w <= 20; ++w) put(w < kWindows ? 20.0 - w : -99999.0);
        reading.execute();
        mask.reset();
        mask.bind(1, id).bind(2, "RAW").bind(3, "100N").bind(4, p.plot).bind(5, static_cast<long long>(p.n));
        for (int c = 6; c <= 9; ++c) mask.bind(c, "RAW");
        // Mask_U to Mask_UD get four spaces, while Mask_A to Mask_D get "RAW".
        for (int c = 10; c <= 14; ++c) mask.bind(c, "    ");
        mask.execute();
    }
    db.commit();
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "korvel_bench_geosoft";
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_geosoft_import [READINGS] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string dat = (folder / "bench.dat").string();
    if (!write_dat(dat, n)) {
        std::fprintf(stderr, "bench_geosoft_import: cannot write %s\n", dat.c_str());
        return 1;
    }

    Database db;
    make_database(db, (folder / "import.mdb").string());
    RunState run;
    run.survey_receiver_model = "IPR-12";
    run.survey_data_type = "Time Domain";
    run.survey_array_type = "Dipole-Dipole";
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    im.survey_a_spacing = 25;
    im.import_file_path = dat;
    BatchInteraction ui(BatchAnswers{}, "bench_geosoft_import");
    ui.set_quiet(true);
    NewLines hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    const auto t0 = std::chrono::steady_clock::now();
    const int status = import_geosoft_files(ctx);
    const double t_import = seconds_since(t0);
    const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    db.close();
    // write_dat writes exactly n rows, so a correct import stores exactly n readings.
    if (status < 0 || stored != n) {
        std::fprintf(stderr, "bench_geosoft_import: import failed (status %d, %lld readings stored)\n", status, stored);
        return 1;
    }

    Database raw;
    make_database(raw, (folder / "raw.mdb").string());
    const double t_raw = raw_inserts(raw, n);
    raw.close();

    std::printf("readings            %ld\n", n);
    std::printf("import              %.3f s  %.0f readings/s\n", t_import, n / t_import);
    std::printf("raw inserts         %.3f s  %.0f readings/s\n", t_raw, n / t_raw);
    // Above 1 means the import took longer than the bare inserts of the same rows.
    std::printf("import / raw        %.2f\n", t_import / t_raw);
    // Removes the whole folder, including one named on the command line, together with anything
    // else in it.
    fs::remove_all(folder);
    return 0;
}
