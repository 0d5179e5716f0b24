// ELREC import benchmark: a generated one-record-per-line ELREC file of N
// readings (100,000 by default) stored through the core into a new survey
// database, against raw prepared inserts of the same rows (header, block,
// reading and mask-flag row per reading) in one transaction. Prints
// readings per second and the ratio.
//
//   bench_elrec_import [READINGS] [FOLDER]

#include "bench_support.h"
#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/elrec_import.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "shell/run_state.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace korvel;
using korvel::bench::make_database;
using korvel::bench::seconds_since;

namespace {

// 400 stations times 5 levels make 2000 readings per line.
constexpr int kStations = 400, kLevels = 5;

// Overrides only line_header_dialog, returning true without changing the flags, so new lines get
// no interactive form.
struct NewLines : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// Lines of 400 stations with five N levels each, a = 25.
long write_file(const std::string& path, long n) {
    // Returns 0 when the file cannot be opened; main compares the result with n to notice this.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    for (long i = 0; i < n; ++i) {
        const long line = i / (kStations * kLevels);
        const long station = (i / kLevels) % kStations;
        const long level = 1 + i % kLevels;
        const long tx = station * 25, rx = tx + level * 25;
        std::fprintf(f, "%ld TX1 0 %.3f 500 150.5 %ld %ld 25 %ldN -4.5 2000 0.4 1.2 6.5", 1 + level,
                     100.0 / static_cast<double>(level) + static_cast<double>(i % 7) * 0.125, tx, rx, 100 + line);
        // Ten window values from 10.00 down to 5.50 in steps of 0.5, matching raw_inserts'
        // m[1..10].
        for (int k = 0; k < 10; ++k) std::fprintf(f, " %.2f", 10.0 - k * 0.5);
        std::fputs(" 20 30 40 50 60 80 100 120 160 200 40 1000 12\r\n", f);
    }
    std::fclose(f);
    return n;
}

// The same rows through the shared row statements, with no file, no
// checks and no look-ups: what the engine alone costs.
double raw_inserts(Database& db, long n) {
    // The clock starts before the transaction and the row writers are built, so their setup is
    // counted.
    const auto t0 = std::chrono::steady_clock::now();
    db.begin();
    // The rows go into the indexed tables, as the baseline always has.
    RunState run;
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    im.bulk.allowed = false;
    BatchInteraction ui(BatchAnswers{}, "bench_elrec_import");
    ui.set_quiet(true);
    ImportHooks hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    ReadingRowWriter rows(ctx, 1, 10, false);
    HeaderRowWriter headers(db, 1);
    // Index 0 stays 0 and slots 11 to 20 stay 0; slots 1 to 10 get 10.0 down to 5.5, the same
    // windows the file carries.
    std::array<float, 21> m{};
    for (int k = 1; k <= 10; ++k) m[static_cast<size_t>(k)] = 10.0f - static_cast<float>(k - 1) * 0.5f;
    for (long id = 1; id <= n; ++id) {
        // Uses the same line and station formulas as write_file with i = id - 1, so ids 1 to 2000
        // go to "100N" and the next 2000 to "101N".
        const std::string line = std::to_string(100 + (id - 1) / (kStations * kLevels)) + "N";
        const double plot = static_cast<double>((id - 1) / kLevels % kStations) * 25;
        HeaderRow header;
        header.id = id;
        header.when = 46000.0;
        header.transmitter_id = "TX1";
        header.line = line;
        header.block_number = id;
        headers.insert(header);
        StoredReading s;
        // Every ID in this reading, its block and its header takes the running id, so each reading
        // has its own header and block row.
        s.id = s.block.id = s.block.header_id = s.reading_header_id = id;
        s.block.when = 46000.0;
        s.block.line = line;
        s.block.transmitter_location = plot;
        s.block.receiver_location = plot + 50;
        s.block.base_frequency = 2000;
        s.block.block_number = s.reading_block_number = id;
        s.block.current = 0.5;
        s.cycles = 12;
        s.c1 = plot - 25, s.c2 = plot, s.p1 = plot + 50, s.p2 = plot + 75, s.plot_point = plot + 25;
        s.channel = 2;
        s.n_level = 1 + (id - 1) % kLevels;
        s.apparent_resistivity = 150.5, s.sp = -4.5, s.contact_resistance = 1.2, s.vp = 50.125;
        s.total_m = 7.0, s.std_dev = 0.4;
        // s.m points into m, which lives for the whole loop.
        s.m = m.data();
        rows.insert_block(s.block);
        rows.insert_reading(s);
    }
    db.commit();
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // strtol gives 0 for a non-number, and that is turned away as a usage error just below.
    long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "korvel_bench_elrec";
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_elrec_import [READINGS] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string file = (folder / "bench.asc").string();
    // A file that could not be opened makes write_file return 0, which never equals a positive n.
    if (write_file(file, n) != n) {
        std::fprintf(stderr, "bench_elrec_import: cannot write %s\n", file.c_str());
        return 1;
    }

    // Through the core, as the store button runs it.
    Database db;
    make_database(db, (folder / "import.mdb").string());
    RunState run;
    run.survey_receiver_model = "ELREC 6";
    run.survey_data_type = "Time Domain";
    run.survey_array_type = "Dipole-Dipole";
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    im.survey_a_spacing = 25;
    im.import_file_path = file;
    BatchInteraction ui(BatchAnswers{}, "bench_elrec_import");
    ui.set_quiet(true);
    NewLines hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    const auto t0 = std::chrono::steady_clock::now();
    // The clock covers parsing the file and storing the rows, the whole import.
    const int status = import_elrec_file(ctx, ElrecMode::store);
    const double t_import = seconds_since(t0);
    const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    db.close();
    // The import counts as failed if it returns a negative status or stores a count other than n.
    // The messages the quiet interaction collected are printed to show why.
    if (status < 0 || stored != n) {
        std::fprintf(stderr, "bench_elrec_import: import failed (status %d, %lld readings stored)\n", status, stored);
        for (const auto& m : ui.messages()) std::fprintf(stderr, "  %s\n", m.c_str());
        return 1;
    }

    Database raw;
    make_database(raw, (folder / "raw.mdb").string());
    // The baseline writes into its own new database, so neither side starts with rows from the
    // other.
    const double t_raw = raw_inserts(raw, n);
    raw.close();

    bench::print_import_figures(n, t_import, t_raw);
    // Removes the whole folder, including a folder named on the command line, together with
    // anything else it holds.
    fs::remove_all(folder);
    return 0;
}
