// Import benchmark: a generated IPR-12 dump of N readings (100,000 by
// default) imported through the core into a new survey database, against
// raw prepared inserts of the same rows (block, reading and mask-flag row
// per reading) in one transaction into the indexed tables. Prints readings
// per second, the import's rate over the indexed raw inserts' rate, and the
// peak resident memory once the import is done (before the raw inserts).
//
//   bench_import [READINGS] [FOLDER]

#include "bench_support.h"
#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/import_store.h"
#include "import/ipr_import.h"
#include "ipr_dump_writer.h"
#include "shell/run_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace korvel;
using korvel::bench::make_database;
using korvel::bench::seconds_since;

namespace {

// Each line-header dialog the IPR import raises is answered with true at once, flags untouched, so
// the batch run never stops for a form.
struct NewLines : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// The same rows with constant values: what the engine alone costs. With
// `unindexed`, the indexes of the three tables are dropped first and built
// again after the rows, as the first import of a survey loads them: the
// fastest the engine itself can store the rows.
double raw_inserts(Database& db, long n, bool unindexed = false) {
    // The clock starts before the transaction opens, so dropping the indexes, preparing the three
    // statements and rebuilding the indexes all count in the time returned.
    const auto t0 = std::chrono::steady_clock::now();
    db.begin();
    std::vector<std::string> indexes;
    if (unindexed) {
        // `sql IS NOT NULL` leaves out the indexes SQLite makes itself for key and unique
        // constraints: they cannot be dropped and have no CREATE text to replay afterwards.
        for (const auto& row : db.query("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
                                        "AND tbl_name IN ('Readings Data Table', 'Readings Block Table', "
                                        "'Mask Flag Table')")) {
            // The names are bracketed because they may hold spaces; each index's CREATE text is
            // kept so it can be run again once the rows are in.
            db.execute("DROP INDEX [" + row[0].as_text() + "]");
            indexes.push_back(row[1].as_text());
        }
    }
    auto block = db.prepare(
        "INSERT INTO [Readings Block Table] (HeaderID, ID, JobNumber, ReadingDateTime, SurveyLine, "
        "ReadingVoltage, TransmitterLocation, ReceiverLocation, BaseFrequency, BlockNumber, "
        "TransmitterCurrent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The 47 columns of a reading row, in the order the `put` calls below bind them.
    std::string cols =
        "ID, HeaderID, ReadingID, BlockNumber, FieldMask, ReadingDateTime, SurveyLine, TransmitterCurrent, "
        "NumberCycles, ReadingVoltage, BaseFrequency, SoftwareVersion, C1, C2, P1, P2, PlotPoint, "
        "ReadingChannel, ReadingDataType, Gain, ResolutionBits, Attenuator, Filter, ReadingSense, NLevel, "
        "ApparentResistivity, SelfPotential, ContactResistance, PrimaryVoltage, TotalChargeability, "
        "StandardDeviation, Mx, Mu, M1, M2, M3, M4, M5, M6, M7, M8, M9, M10, M11, M12, M13, M14";
    std::string marks = "?";
    // One mark, then 46 more: 47 placeholders, one per column listed above.
    for (int i = 1; i < 47; ++i) marks += ", ?";
    auto reading = db.prepare("INSERT INTO [Readings Data Table] (" + cols + ") VALUES (" + marks + ")");
    auto mask = db.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, "
        "Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (long id = 1; id <= n; ++id) {
        // Positions cycle through 400 stations 12.5 apart: id 401 gives 1 × 12.5 = 12.5, id 400
        // gives 0; the level runs 1 to 6.
        const double plot = static_cast<double>(id % 400) * 12.5;
        const long long nl = 1 + id % 6;
        // Each row resets the statement before binding, so the one prepared insert serves all n
        // rows.
        block.reset();
        block.bind(1, id).bind(2, id).bind(3, "2417").bind(4, 35500.5).bind(5, "100N").bind(6, 0.0);
        block.bind(7, plot).bind(8, plot + 25).bind(9, 2000.0).bind(10, 1LL).bind(11, 1.5);
        block.execute();
        reading.reset();
        int i = 0;
        // `i` counts up from 1, so the order of `put` calls must follow the order of `cols`
        // exactly.
        auto put = [&reading, &i](auto v) { reading.bind(++i, v); };
        put(static_cast<long long>(id)), put(static_cast<long long>(id)), put(static_cast<long long>(id));
        put(1LL), put("RAW"), put(35500.5), put("100N"), put(1.5), put(8LL), put(0.0), put(2000.0), put(" ");
        put(plot), put(plot + 25), put(plot + 50), put(plot + 75), put(plot + 37.5), put(nl), put(" "), put(0LL);
        put(16LL), put(" "), put(" "), put(1LL), put(nl), put(150.2), put(-12.3), put(2.4), put(125.4), put(14.2);
        put(0.35), put(18.25), put(-99999.0);
        for (int k = 1; k <= 14; ++k) put(20.0 - k);
        reading.execute();
        mask.reset();
        // The mask row repeats the reading's line, position (plot + 37.5) and level, tying it to
        // the reading with the same ID.
        mask.bind(1, id).bind(2, "RAW").bind(3, "100N").bind(4, plot + 37.5).bind(5, nl);
        for (int c = 6; c <= 9; ++c) mask.bind(c, "RAW");
        for (int c = 10; c <= 14; ++c) mask.bind(c, "    ");
        mask.execute();
    }
    // The indexes are rebuilt inside the same transaction, so the commit stores rows and indexes
    // together.
    for (const std::string& sql : indexes) db.execute(sql);
    db.commit();
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes strtol return 0, which the check below rejects.
    long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "korvel_bench_import";
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_import [READINGS] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string dump = (folder / "bench.dmp").string();
    bench::DumpShape shape;
    shape.readings = n;
    // The writer returns the number of readings it wrote; anything short of n is treated as a
    // failed write.
    if (bench::write_ipr_dump(dump, shape) != n) {
        std::fprintf(stderr, "bench_import: cannot write %s\n", dump.c_str());
        return 1;
    }

    // Through the core, as the import frame runs it.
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
    im.import_file_path = dump;
    // Default answers with quiet output, so nothing is printed or asked during the timed import.
    BatchInteraction ui(BatchAnswers{}, "bench_import");
    ui.set_quiet(true);
    NewLines hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    // Only import_ipr_file is timed; writing the dump and creating the database come before the
    // clock starts.
    const auto t0 = std::chrono::steady_clock::now();
    const int status = import_ipr_file(ctx);
    const double t_import = seconds_since(t0);
    // Sampled here, the peak covers everything up to the end of the import but none of the raw
    // inserts that follow.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    // The import counts as a success only if every generated reading ends up as a row.
    const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    db.close();
    if (status < 0 || stored != n) {
        std::fprintf(stderr, "bench_import: import failed (status %d, %lld readings stored)\n", status, stored);
        return 1;
    }

    // Each raw run gets its own new database, so both start from the same empty indexed tables the
    // import started from.
    Database raw;
    make_database(raw, (folder / "raw.mdb").string());
    const double t_raw = raw_inserts(raw, n);
    raw.close();
    Database unindexed;
    make_database(unindexed, (folder / "unindexed.mdb").string());
    const double t_unindexed = raw_inserts(unindexed, n, true);
    unindexed.close();

    std::printf("readings               %ld\n", n);
    std::printf("import                 %.3f s  %.0f readings/s\n", t_import, n / t_import);
    std::printf("indexed raw inserts    %.3f s  %.0f readings/s\n", t_raw, n / t_raw);
    std::printf("unindexed raw inserts, indexes built after  %.3f s  %.0f readings/s\n", t_unindexed,
                n / t_unindexed);
    // Rates are n / time, so the ratio of rates is t_raw / t_import: raw inserts taking 2 s
    // against an import of 1 s print 2.00.
    std::printf("import rate / indexed raw rate  %.2f (target >= 2)\n", t_raw / t_import);
    std::printf("unindexed raw rate / indexed raw rate  %.2f (the engine's own gain from loading unindexed)\n",
                t_raw / t_unindexed);
    std::printf("peak memory (import)   %.0f MB\n", peak_mb);
    // Reached only after every step succeeded; the earlier returns leave the folder and its files
    // in place.
    fs::remove_all(folder);
    return 0;
}
