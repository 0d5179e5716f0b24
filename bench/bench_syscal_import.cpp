// Syscal binary import benchmark: a binary of N measurements (100,000 by
// default) generated from the real file's records (each pass over them
// shifted along the line), imported through the core into a new survey of
// measurements at stated electrode positions, against two loads of the same
// rows by the engine alone (a block, reading and mask-flag row per
// measurement, prepared inserts in one transaction):
//   - the unindexed load: into the three tables with their indexes dropped,
//     left without them (the target: the import within 1.3 times it);
//   - the same load with those indexes built once after it, in its
//     transaction: the end state a survey needs and the import leaves, so
//     the least any import that leaves them can take.
// Each is timed ROUNDS times (3 by default) into a new file and the fastest
// is kept, on the wall clock and in processor time separately, so that a
// machine shared with other work disturbs the ratios less. The processor
// time of each index's build is printed beside them.
//
//   bench_syscal_import [MEASUREMENTS] [SOURCE.bin] [FOLDER] [ROUNDS]

#include "bench_support.h"
#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/electrode_measurements.h"
#include "import/import_store.h"
#include "import/syscal_format.h"
#include "import/syscal_import.h"
#include "processing/geometry.h"
#include "shell/run_state.h"
#include "syscal_download_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel;
using korvel::bench::seconds_since;

namespace {

// The real file's records of its own sequence (the leading ones the
// import takes), repeated as the shared writer makes them.
bool write_file(const std::string& source, const std::string& path, long n) {
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ElectrodeFile parsed;
    if (!parse_syscal_binary(bytes, parsed).empty() || parsed.measurements.empty()) return false;
    return bench::write_syscal_download(path, bytes, n, parsed.measurements.size());
}

// The same rows and columns with the engine alone: no file, no geometry,
// no checks, prepared inserts into tables without indexes.
struct RawLoad {
    double load = 0;    // the rows into unindexed tables, committed
    double indexed = 0; // the same load with the indexes built once after it, in its transaction
    double load_cpu = 0, indexed_cpu = 0;  // the processor time of each
    std::vector<std::pair<std::string, double>> index_cpu;  // each index's build, processor time
};

// This process's processor time: on a machine shared with other work the
// wall clock also counts the waits for a processor.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void raw_rows(Database& db, long n) {
    Statement block = db.prepare(
        "INSERT INTO [Readings Block Table] (HeaderID, ID, JobNumber, ReadingDateTime, SurveyLine, ReadingVoltage, "
        "TransmitterLocation, ReceiverLocation, BaseFrequency, BlockNumber, TransmitterCurrent) "
        "VALUES (?, ?, ' ', 40771.4, '0', -99999, ?, ?, 2000, ?, 0.325)");
    std::string columns = "ID, HeaderID, ReadingID, BlockNumber, FieldMask, ReadingDateTime, SurveyLine, "
                          "TransmitterCurrent, NumberCycles, ReadingVoltage, BaseFrequency, C1, C2, P1, P2, "
                          "PlotPoint, ReadingSense, NLevel, ContactResistance, ApparentResistivity, SelfPotential, "
                          "ReadingChannel, ReadingDataType, PrimaryVoltage, TotalChargeability, StandardDeviation, "
                          "Mx, Mu, C1Y, C1Z, C2Y, C2Z, P1Y, P1Z, P2Y, P2Z, Resistance, GeometricFactor, PseudoDepth, "
                          "FileApparentResistivity, RemoteElectrodes, Overload, Gapfiller, Quadripole, WindowTiming, "
                          "Sequence";
    std::string values = "?, ?, ?, ?, 'RAW', 40771.4, '0', 0.325, 3, -99999, 2000, ?, ?, ?, ?, ?, 1, ?, -99999, ?, "
                         "-59.4, 1, ' ', -1270.6, 1.52, 0.04, -99999, -99999, 0, 0, 0, 0, 0, 0, 0, 0, -3.9, -75.4, "
                         "0.76, ?, 0, 0, 0, ?, 1, '/'";
    for (int w = 0; w < 20; ++w) {
        columns += ", M" + std::to_string(w);
        values += ", ?";
    }
    // The decay checks a first import writes with each row.
    columns += ", DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent";
    values += ", ?, ?, ?, ?";
    Statement reading = db.prepare("INSERT INTO [Readings Data Table] (" + columns + ") VALUES (" + values + ")");
    Statement mask = db.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, "
        "Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, 'RAW', '0', ?, ?, 'RAW', 'RAW', 'RAW', "
        "'RAW', '    ', '    ', '    ', '    ', '    ')");
    for (long long id = 1; id <= n; ++id) {
        const double x = static_cast<double>(id % 48);
        block.reset();
        block.bind(1, id).bind(2, id).bind(3, x + 0.5).bind(4, x + 3.5).bind(5, id);
        block.execute();
        reading.reset();
        int p = 0;
        auto put = [&](auto v) { reading.bind(++p, v); };
        put(id), put(id), put(id), put(id);
        put(x), put(x + 1), put(x + 3), put(x + 4), put(x + 2);
        put(static_cast<long long>(2)), put(294.5), put(294.56), put(id - 1);
        for (int w = 0; w < 20; ++w) put(2.9 - 0.1 * w);
        put(4.5), put(12.25), put(9.5), put(0.51);
        reading.execute();
        mask.reset();
        mask.bind(1, id).bind(2, x + 2).bind(3, static_cast<long long>(2));
        mask.execute();
    }
}

RawLoad raw_load(Database& db, long n) {
    std::vector<std::pair<std::string, std::string>> indexes;  // name, statement
    for (const auto& row : db.query("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND "
                                    "tbl_name IN ('Readings Block Table', 'Readings Data Table', 'Mask Flag Table')")) {
        db.execute("DROP INDEX [" + row[0].as_text() + "]");
        indexes.emplace_back(row[0].as_text(), row[1].as_text());
    }
    RawLoad r;
    {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_seconds();
        db.begin();
        raw_rows(db, n);
        db.commit();
        r.load = seconds_since(t0);
        r.load_cpu = cpu_seconds() - c0;
    }
    // Again into emptied tables, the indexes built after the rows.
    for (const char* t : {"Readings Block Table", "Readings Data Table", "Mask Flag Table"})
        db.execute(std::string("DELETE FROM [") + t + "]");
    db.execute("VACUUM");
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    db.begin();
    raw_rows(db, n);
    for (const auto& [name, sql] : indexes) {
        const double i0 = cpu_seconds();
        db.execute(sql);
        r.index_cpu.emplace_back(name, cpu_seconds() - i0);
    }
    db.commit();
    r.indexed = seconds_since(t0);
    r.indexed_cpu = cpu_seconds() - c0;
    return r;
}

struct ImportTimes {
    double wall = 0, cpu = 0;
};

// One import of the file into a new survey; false (with its messages
// printed) when it does not store every measurement.
bool import_once(const fs::path& folder, const std::string& file, long n, ImportTimes& t) {
    Database db;
    bench::make_database(db, (folder / "import.mdb").string(), kStatedPositionsArray);
    bench::ImportRun r(db, kSyscalReceiver, 0.0f, "bench_syscal_import");
    r.run.survey_array_type = kStatedPositionsArray;
    r.im.import_file_path = file;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    const int status = import_syscal_file(r.ctx);
    t.wall = seconds_since(t0);
    t.cpu = cpu_seconds() - c0;
    const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    db.close();
    if (status >= 0 && stored == n) return true;
    std::fprintf(stderr, "bench_syscal_import: import failed (status %d, %lld stored)\n", status, stored);
    for (const auto& m : r.ui.messages()) std::fprintf(stderr, "  %s\n", m.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const std::string source = argc > 2 ? argv[2] : std::string(KORVEL_SOURCE_DIR "/../shared/receivers/syscal_normal.bin");
    const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "korvel_bench_syscal";
    const long rounds = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 3;
    if (n <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_syscal_import [MEASUREMENTS] [SOURCE.bin] [FOLDER] [ROUNDS]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string file = (folder / "bench.bin").string();
    if (!write_file(source, file, n)) {
        std::fprintf(stderr, "bench_syscal_import: cannot make %s from %s\n", file.c_str(), source.c_str());
        return 1;
    }

    // The rounds alternate import and reference, so that a stretch of
    // load on the machine falls on both.
    ImportTimes best;
    RawLoad raw;
    for (long round = 0; round < rounds; ++round) {
        ImportTimes t;
        if (!import_once(folder, file, n, t)) return 1;
        Database db;
        bench::make_database(db, (folder / "raw.mdb").string(), kStatedPositionsArray);
        const RawLoad r = raw_load(db, n);
        db.close();
        if (round == 0) {
            best = t;
            raw = r;
            continue;
        }
        best.wall = std::min(best.wall, t.wall);
        best.cpu = std::min(best.cpu, t.cpu);
        raw.load = std::min(raw.load, r.load);
        raw.indexed = std::min(raw.indexed, r.indexed);
        raw.load_cpu = std::min(raw.load_cpu, r.load_cpu);
        raw.indexed_cpu = std::min(raw.indexed_cpu, r.indexed_cpu);
        for (std::size_t k = 0; k < raw.index_cpu.size() && k < r.index_cpu.size(); ++k)
            raw.index_cpu[k].second = std::min(raw.index_cpu[k].second, r.index_cpu[k].second);
    }

    double index_total = 0;
    for (const auto& [name, cpu] : raw.index_cpu) index_total += cpu;
    std::printf("measurements        %ld (fastest of %ld rounds)\n", n, rounds);
    std::printf("                    wall clock            processor time\n");
    std::printf("import              %.3f s %7.0f /s   %.3f s\n", best.wall, n / best.wall, best.cpu);
    std::printf("unindexed load      %.3f s %7.0f /s   %.3f s   (the same rows, tables without indexes)\n",
                raw.load, n / raw.load, raw.load_cpu);
    std::printf("load + index build  %.3f s %7.0f /s   %.3f s   (the same, its %zu indexes built after)\n",
                raw.indexed, n / raw.indexed, raw.indexed_cpu, raw.index_cpu.size());
    std::printf("import / unindexed load             %.2f       %.2f   (target 1.3)\n", best.wall / raw.load,
                best.cpu / raw.load_cpu);
    std::printf("import / (load + index build)       %.2f       %.2f\n", best.wall / raw.indexed,
                best.cpu / raw.indexed_cpu);
    std::printf("(load + index build) / unindexed    %.2f       %.2f   (the least an import leaving the indexes "
                "can reach)\n",
                raw.indexed / raw.load, raw.indexed_cpu / raw.load_cpu);
    std::printf("index builds, processor time: %.3f s, %.2f of the unindexed load\n", index_total,
                index_total / raw.load_cpu);
    for (const auto& [name, cpu] : raw.index_cpu) std::printf("  %-22s %.3f s\n", name.c_str(), cpu);
    fs::remove_all(folder);
    return 0;
}
