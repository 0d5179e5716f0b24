// GDP import benchmark: a generated GDP-16 time-domain raw file of N readings
// (100,000 by default; eight channels a block, 500 blocks a line) imported
// through the core as the scan form's "Import" runs it, against raw prepared
// inserts of the same rows (a block row per block, a reading and a mask-flag
// row per reading) in one transaction. Prints readings per second and the
// ratio.
//
//   bench_gdp_import [READINGS] [FOLDER]

#include "bench_support.h"
#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/gdp_import.h"
#include "import/import_store.h"
#include "processing/chargeability.h"
#include "shell/run_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

// Each block carries one reading per channel, so a line of 500 blocks holds 4000 readings.
constexpr int kChannels = 8;
constexpr int kBlocksPerLine = 500;

struct NewLines : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

using bench::make_database;
using bench::seconds_since;
// Line 2 of a block: mode, version, date, time, voltage, array.
std::string line2(long minute) {
    char buf[64];
    const long day = 1 + (minute / 1440) % 28, month = 1 + (minute / (1440 * 28)) % 12;
    std::snprintf(buf, sizeof buf, "TDIP3.2  97-%02ld-%02ld %02ld:%02ld:00   12.0V D-D", month, day,
                  (minute / 60) % 24, minute % 60);
    return buf;
}

// Writes the file; the number of readings written.
long write_gdp_file(const std::string& path, long readings) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    // id numbers every block, line headers included, printed as four digits modulo 10000. minute
    // advances once per block so no two blocks share a time.
    long written = 0, id = 1, minute = 0;
    // Each line starts with a header block (job line, one row per channel, firmware line),
    // followed by up to 500 data blocks.
    for (int line = 0; written < readings; ++line) {
        std::fprintf(f, "%04ld\r\n%s\r\nOPER JRS   TX:  T30  A-SP      25.0M\r\n", id++ % 10000, line2(minute++).c_str());
        std::fprintf(f, "JOB J123  LINE %8d N SPREAD  01\r\n", 100 + line);
        for (int c = 1; c <= kChannels; ++c)
            std::fprintf(f, "%d Ex      60Hz notch            45            1.5\r\n", c);
        std::fprintf(f, "EPROM V1.23A\r\n\r\n");
        // May stop partway through a line as soon as enough readings are written.
        for (int b = 0; b < kBlocksPerLine && written < readings; ++b) {
            const double tx = 100 + 25.0 * b;
            std::fprintf(f, "%04ld\r\n%s\r\nTx %8.1f Rx  %8.1f  IN   \r\n0.125Hz     64 Tx current: 2.500\r\n",
                         id++ % 10000, line2(minute++).c_str(), tx, tx + 50);
            for (int c = 1; c <= kChannels; ++c)
                std::fprintf(f, "%d Ex    %2d %9s %8s  150.2 003I     0.5  -12.3M  2.4K\r\n", c, c, "125.0M", "12.5");
            std::fprintf(f, "Decay windows (mV/V)\r\nWin\r\n");
            // 13 window rows, each holding the same value 20 - w for all eight channels.
            for (int w = 1; w <= 13; ++w) {
                for (int c = 0; c < kChannels; ++c) std::fprintf(f, "%s%.2f", c ? " " : "", 20.0 - w);
                std::fprintf(f, "\r\n");
            }
            std::fprintf(f, "\r\n");
            // written grows by 8 per block, so it is n rounded up to a multiple of 8. n = 100
            // gives 13 blocks and 104 readings, which is why main compares against written.
            written += kChannels;
        }
    }
    std::fclose(f);
    return written;
}

// The same rows with constant values: what the engine alone costs.
double raw_inserts(Database& db, long n) {
    const auto t0 = std::chrono::steady_clock::now();
    db.begin();
    auto block = db.prepare(
        "INSERT INTO [Readings Block Table] (HeaderID, ID, JobNumber, ReadingDateTime, SurveyLine, "
        "ReadingVoltage, TransmitterLocation, ReceiverLocation, BaseFrequency, TransmitterCurrent, BlockNumber) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::string cols =
        "ID, HeaderID, ReadingID, BlockNumber, FieldMask, ReadingDateTime, SurveyLine, TransmitterCurrent, "
        "NumberCycles, ReadingVoltage, C1, C2, P1, P2, PlotPoint, ReadingChannel, ReadingDataType, Gain, "
        "Attenuator, Filter, SoftwareVersion, ReadingSense, NLevel, ApparentResistivity, SelfPotential, "
        "ContactResistance, BaseFrequency, ResolutionBits, StandardDeviation, PrimaryVoltage, Mx, Mu, "
        "TotalChargeability, M1, M2, M3, M4, M5, M6, M7, M8, M9, M10, M11, M12, M13";
    std::string marks = "?";
    for (int i = 1; i < 46; ++i) marks += ", ?";
    auto reading = db.prepare("INSERT INTO [Readings Data Table] (" + cols + ") VALUES (" + marks + ")");
    auto mask = bench::prepare_mask_insert(db);
    for (long id = 1; id <= n; ++id) {
        // Readings 1 to 8 share block 1, 9 to 16 block 2, and so on.
        const long long block_id = 1 + (id - 1) / kChannels;
        const double plot = static_cast<double>(block_id % 400) * 12.5;
        const long long nl = 1 + (id - 1) % kChannels;
        // A block row is written only for the first channel of each block: one block row per eight
        // readings.
        if ((id - 1) % kChannels == 0) {
            block.reset();
            block.bind(1, 1LL).bind(2, block_id).bind(3, "J123").bind(4, 35500.5 + id).bind(5, "100N").bind(6, 12.0);
            block.bind(7, plot).bind(8, plot + 50).bind(9, 2000.0).bind(10, 2.5).bind(11, block_id);
            block.execute();
        }
        reading.reset();
        int i = 0;
        // Binds to 1-based parameters in call order. The generic lambda picks bind's overload from
        // the argument type, hence the explicit LL and double literals.
        auto put = [&reading, &i](auto v) { reading.bind(++i, v); };
        // 46 calls in all, from here through the window loop, one for each column in cols and each
        // "?" in marks. Adding a column means adding a put at the same place.
        put(static_cast<long long>(id)), put(1LL), put(block_id), put(block_id), put("RAW"), put(35500.5 + id);
        put("100N"), put(2.5), put(64LL), put(12.0), put(plot), put(plot + 25), put(plot + 50), put(plot + 75);
        put(plot + 37.5), put(nl), put("Ex"), put(3LL), put("IN"), put("60Hz notch"), put("3.2"), put(1LL), put(nl);
        put(150.2), put(-0.0123), put(2.4), put(2000.0), put(0LL), put(0.5), put(125.0), put(12.5), put(-99999.0);
        put(14.2);
        for (int k = 1; k <= 13; ++k) put(20.0 - k);
        reading.execute();
        bench::insert_raw_mask(mask, id, "100N", plot + 37.5, nl);
    }
    db.commit();
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "korvel_bench_gdp_import";
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_gdp_import [READINGS] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string raw_file = (folder / "bench.raw").string();
    // Returns -1 when the file cannot be opened, which the check below catches as fewer than n.
    const long written = write_gdp_file(raw_file, n);
    if (written < n) {
        std::fprintf(stderr, "bench_gdp_import: cannot write %s\n", raw_file.c_str());
        return 1;
    }

    Database db;
    make_database(db, (folder / "import.mdb").string());
    RunState run;
    run.survey_receiver_model = "GDP-16";
    run.survey_data_type = "Time Domain";
    run.survey_array_type = "Dipole-Dipole";
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    im.survey_a_spacing = 25;
    im.import_file_path = raw_file;
    BatchInteraction ui(BatchAnswers{}, "bench_gdp_import");
    ui.set_quiet(true);
    NewLines hooks;
    ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
    // Loading the file into its blocks is part of the import's cost.
    const auto t0 = std::chrono::steady_clock::now();
    GdpScanSession session;
    int status = load_gdp_session(session, raw_file, 0, ui);
    // The import runs only if loading the file into the session succeeded; otherwise the negative
    // load status is reported.
    if (status >= 0) status = gdp_import_command(ctx, session);
    const double t_import = seconds_since(t0);
    const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    db.close();
    // Compared with written, not n, because the file holds whole blocks of eight.
    if (status < 0 || stored != written) {
        std::fprintf(stderr, "bench_gdp_import: import failed (status %d, %lld readings stored)\n", status, stored);
        return 1;
    }

    Database raw;
    make_database(raw, (folder / "raw.mdb").string());
    // The baseline gets written rows, so both sides store the same number of readings.
    const double t_raw = raw_inserts(raw, written);
    raw.close();

    bench::print_import_figures(written, t_import, t_raw);
    fs::remove_all(folder);
    return 0;
}
