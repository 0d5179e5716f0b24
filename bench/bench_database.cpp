// Writing readings through the engine's record sets against raw prepared
// inserts into the same tables; the row-ID query and an indexed find on a
// table of a million readings.
//
//   bench_database [N ...]     default: 200000 1000000

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace korvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Uses steady_clock, which never jumps with changes to the system clock, so the difference is
// elapsed wall time in seconds as a double.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Processor time of this process: the machine is shared, so wall time
// alone says little about the code.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Folds whole seconds and nanoseconds into one value: tv_sec 2 and tv_nsec 500000000 give 2.5
    // s.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds for one timed run. main keeps the minimum wall and the minimum cpu separately, so the
// two best figures may come from different rounds.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Puts the process ID in the file name so two benchmark processes never share a file. The old file
// is removed first, so each run starts from empty tables, gets the data-type columns, and hands
// back a path ready to open.
fs::path fresh(const std::string& name) {
    fs::path p = fs::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    fs::remove(p);
    create_database_tables(p.string(), "Dipole-Dipole");
    Database db;
    db.open(p.string());
    add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
    return p;
}

// The fields an import writes for one reading, and for its mask row.
const char* const kReadingText[] = {"FieldMask", "SurveyLine", "ReadingDataType", "Attenuator", "Filter",
                                    "SoftwareVersion"};
// Order matters. long_value gives index 0 the running number i, so ID must stay first to get
// unique IDs. Index 6 (NLevel) must match the long_value(i, 6) written to the mask row. raw_run
// binds in this order too.
const char* const kReadingLong[] = {"ID", "HeaderID", "ReadingID", "BlockNumber", "NumberCycles",
                                    "ReadingSense", "NLevel", "ReadingChannel", "Gain", "ResolutionBits"};
// real_value and raw_run's single-precision rounding both go by the index here. Index 0
// (ReadingDateTime) and 4 to 8 (C1 to PlotPoint) stay double, and the rest are rounded. Index 8
// (PlotPoint) must match the mask row's real_value(i, 8).
const char* const kReadingReal[] = {"ReadingDateTime", "TransmitterCurrent", "ReadingVoltage", "BaseFrequency",
                                    "C1", "C2", "P1", "P2", "PlotPoint", "ContactResistance",
                                    "ApparentResistivity", "SelfPotential", "PrimaryVoltage",
                                    "TotalChargeability", "StandardDeviation", "Mx", "Mu", "M0", "M1",
                                    "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9"};
const char* const kMaskText[] = {"FieldMask", "SurveyLine", "Mask_A", "Mask_B", "Mask_C", "Mask_D"};

struct Row {
    std::string line;
    long long id;
};

// Repeats every 997 readings and shifts by column. For i = 1000 and k = 2: 3 * 0.37 + 2 * 1.13 =
// 3.37.
double real_value(long long i, int k) { return static_cast<double>(i % 997) * 0.37 + k * 1.13; }
// Column 0 returns i itself. Other columns give (i / 10 + k) % 1000; for i = 25 and k = 6 that is
// (2 + 6) % 1000 = 8.
long long long_value(long long i, int k) { return k == 0 ? i : (i / 10 + k) % 1000; }
// A new survey line every 20000 readings: i = 19999 gives "L100" and i = 20000 gives "L200".
std::string line_of(long long i) { return "L" + std::to_string(100 + (i / 20000) * 100); }

// Writes each reading and its mask row through Recordset add_new / set-by-name / update. Opening
// the file and both record sets happens before the clock starts, so only the writes are timed.
Timing adapter_run(long long n) {
    fs::path p = fresh("bench_adapter.mdb");
    Database db;
    db.open(p.string());
    Recordset readings(db, "Readings Data Table");
    Recordset flags(db, "SELECT * FROM [Mask Flag Table]");
    auto t = Clock::now();
    double c = cpu_seconds();
    // All n readings go into one transaction, as in raw_run, so both sides pay for a single
    // commit.
    db.begin();
    for (long long i = 1; i <= n; ++i) {
        const std::string line = line_of(i);
        readings.add_new();
        int k = 0;
        for (const char* f : kReadingLong) readings.set(f, long_value(i, k++));
        k = 0;
        for (const char* f : kReadingReal) readings.set(f, real_value(i, k++));
        // These six texts are the same values raw_run binds from its texts array in kReadingText
        // order. The two sides must write identical rows for the ratio to mean anything.
        readings.set("FieldMask", "RAWF");
        readings.set("SurveyLine", line);
        readings.set("ReadingDataType", "IP");
        readings.set("Attenuator", "1");
        readings.set("Filter", "50Hz");
        readings.set("SoftwareVersion", "V2.1");
        readings.update();
        flags.add_new();
        flags.set("ID", i);
        flags.set("PlotPoint", real_value(i, 8));
        flags.set("NLevel", long_value(i, 6));
        flags.set("FieldMask", "RAWF");
        flags.set("SurveyLine", line);
        for (const char* f : {"Mask_A", "Mask_B", "Mask_C", "Mask_D"}) flags.set(f, "RAWA");
        flags.update();
    }
    db.commit();
    // Time is taken before close, so neither side counts closing the connection or removing the
    // file.
    Timing s{seconds_since(t), cpu_seconds() - c};
    db.close();
    fs::remove(p);
    return s;
}

// Treats SQLITE_DONE and SQLITE_ROW as success because sqlite3_step returns them for a finished
// insert. Any other code prints SQLite's message and ends the whole process.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

Timing raw_run(long long n) {
    fs::path p = fresh("bench_raw.mdb");
    sqlite3* db = nullptr;
    // Opens without SQLITE_OPEN_CREATE, so the file must already exist; fresh has just made it
    // with its tables.
    check(sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // The same page cache as the engine's connection.
    check(sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr), db);
    std::string cols, vals;
    int count = 0;
    // Builds the bracketed column list and the "?" list in step. count decides whether a comma
    // goes first, so three columns give "[a],[b],[c]" and "?,?,?".
    auto add = [&](const char* c) {
        cols += (count ? "," : "") + std::string("[") + c + "]";
        vals += count ? ",?" : "?";
        ++count;
    };
    for (const char* f : kReadingLong) add(f);
    for (const char* f : kReadingReal) add(f);
    // The columns follow the order longs, reals, texts; the binding loop below must keep that same
    // order.
    for (const char* f : kReadingText) add(f);
    std::string sql = "INSERT INTO [Readings Data Table] (" + cols + ") VALUES (" + vals + ")";
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr), db);
    sqlite3_stmt* mask = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO [Mask Flag Table] (ID, PlotPoint, NLevel, FieldMask, SurveyLine, "
                             "Mask_A, Mask_B, Mask_C, Mask_D) VALUES (?,?,?,?,?,?,?,?,?)",
                             -1, &mask, nullptr),
          db);
    auto t = Clock::now();
    double c = cpu_seconds();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    // The nullptr stands in the SurveyLine slot (second in kReadingText) and is replaced each row
    // by the current line. The other entries must stay in kReadingText order.
    const char* texts[] = {"RAWF", nullptr, "IP", "1", "50Hz", "V2.1"};
    for (long long i = 1; i <= n; ++i) {
        const std::string line = line_of(i);
        int b = 1;
        int k = 0;
        // b is the 1-based parameter index. It runs on across all three groups, ending one past
        // the last column.
        for (size_t j = 0; j < std::size(kReadingLong); ++j) sqlite3_bind_int64(ins, b++, long_value(i, k++));
        k = 0;
        for (size_t j = 0; j < std::size(kReadingReal); ++j) {
            double v = real_value(i, k);
            // SINGLE columns hold single precision, as the engine stores them.
            if (k != 0 && (k < 4 || k > 8)) v = static_cast<double>(static_cast<float>(v));
            sqlite3_bind_double(ins, b++, v);
            ++k;
        }
        for (const char* s : texts) {
            // Literals live for the whole program, so SQLITE_STATIC avoids a copy. line is
            // destroyed at the end of the iteration while its binding stays on the statement after
            // reset, so SQLITE_TRANSIENT makes SQLite keep its own copy.
            if (s) sqlite3_bind_text(ins, b++, s, -1, SQLITE_STATIC);
            else sqlite3_bind_text(ins, b++, line.c_str(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(ins), db);
        // Reset lets the one prepared statement run again for the next row; the bindings are
        // overwritten before the next step.
        sqlite3_reset(ins);
        sqlite3_bind_int64(mask, 1, i);
        sqlite3_bind_double(mask, 2, real_value(i, 8));
        sqlite3_bind_int64(mask, 3, long_value(i, 6));
        sqlite3_bind_text(mask, 4, "RAWF", -1, SQLITE_STATIC);
        sqlite3_bind_text(mask, 5, line.c_str(), static_cast<int>(line.size()), SQLITE_TRANSIENT);
        // Parameters 6 to 9 are Mask_A to Mask_D, matching the "RAWA" the adapter side sets.
        for (int m = 6; m <= 9; ++m) sqlite3_bind_text(mask, m, "RAWA", -1, SQLITE_STATIC);
        check(sqlite3_step(mask), db);
        sqlite3_reset(mask);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    Timing s{seconds_since(t), cpu_seconds() - c};
    // Both statements are finalized before sqlite3_close, which fails with SQLITE_BUSY while
    // statements are still open.
    sqlite3_finalize(ins);
    sqlite3_finalize(mask);
    sqlite3_close(db);
    fs::remove(p);
    return s;
}

// Average microseconds of f over reps calls.
template <class F>
double micros(int reps, F&& f) {
    // The loop overhead is counted too. f gets the call index so each call can choose a different
    // key; 2000 calls in 0.01 s give 5 us.
    auto t = Clock::now();
    for (int i = 0; i < reps; ++i) f(i);
    return seconds_since(t) * 1e6 / reps;
}

// Fills only four columns through one prepared statement in one transaction. It then times four
// calls against that table: next_id, find_first with a literal, find_first with a bound value, and
// record_count.
void lookups(long long n) {
    fs::path p = fresh("bench_lookup.mdb");
    Database db;
    db.open(p.string());
    Statement ins = db.prepare("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel) VALUES (?, ?, ?, ?)");
    db.begin();
    for (long long i = 1; i <= n; ++i) {
        ins.bind(1, i).bind(2, line_of(i)).bind(3, real_value(i, 8)).bind(4, long_value(i, 6));
        ins.execute();
        ins.reset();
    }
    db.commit();
    long long last = 0;
    // The table does not change between calls, so each call returns the same next ID; the last one
    // is printed.
    double id_us = micros(2000, [&](int) { last = next_id(db, "Readings Data Table"); });
    Recordset readings(db, "Readings Data Table");
    long long found = 0;
    double find_us = micros(2000, [&](int r) {
        // A prime stride scatters the probes across the table. For n = 1000000 and r = 200:
        // 1583800 % 1000000 + 1 = 583801. IDs always fall in 1..n, so every probe targets a stored
        // row.
        long long id = 1 + (static_cast<long long>(r) * 7919) % n;
        // Results are summed into found and printed, so the calls' results are used rather than
        // dropped.
        found += readings.find_first("ID = " + std::to_string(id));
    });
    double find_param_us = micros(2000, [&](int r) {
        // A different prime stride gives this loop its own sequence of IDs instead of repeating
        // the previous loop's probes.
        long long id = 1 + (static_cast<long long>(r) * 104729) % n;
        found += readings.find_first("ID = ?", {Value(id)});
    });
    // Adds 1 whenever the table reports a nonzero row count.
    double count_us = micros(20, [&](int) { found += readings.record_count() > 0; });
    std::printf("table of %lld readings: next_id %.1f us (=%lld), find_first \"ID = n\" %.1f us, "
                "find_first \"ID = ?\" %.1f us, record_count %.0f us (%lld found)\n",
                n, id_us, last, find_us, find_param_us, count_us, found);
    db.close();
    fs::remove(p);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long long> sizes;
    // Each argument is read with atoll, which gives 0 for text that is not a number.
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {200000, 1000000};
    for (long long n : sizes) {
        // Best of two runs each, taken in turns, so neither side profits
        // from the order or from a quiet moment of the shared machine.
        Timing a{1e30, 1e30}, r{1e30, 1e30};
        for (int round = 0; round < 2; ++round) {
            Timing ta = adapter_run(n);
            Timing tr = raw_run(n);
            a = {std::min(a.wall, ta.wall), std::min(a.cpu, ta.cpu)};
            r = {std::min(r.wall, tr.wall), std::min(r.cpu, tr.cpu)};
        }
        // The rate counts readings only; each reading also wrote one mask row inside the same
        // time.
        std::printf("N = %lld readings + mask rows: adapter %.0f rows/s (%.2f s wall, %.2f s cpu), "
                    "raw %.0f rows/s (%.2f s wall, %.2f s cpu); adapter/raw wall %.2f, cpu %.2f\n",
                    n, n / a.wall, a.wall, a.cpu, n / r.wall, r.wall, r.cpu, a.wall / r.wall, a.cpu / r.cpu);
        // Flushed after each size, so each size's result line appears as soon as it is measured,
        // even when output goes to a pipe or file.
        std::fflush(stdout);
    }
    // Lookups run once, on the last size given: 1000000 by default.
    lookups(sizes.back());
    return 0;
}
