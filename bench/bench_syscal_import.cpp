// Syscal binary import benchmark: a binary of N measurements (100,000 by
// default) generated from the real file's records (each pass over them
// shifted along the line), imported through the core into a new survey of
// measurements at stated electrode positions, against two loads of the same
// rows by the engine alone: the very rows the first import stored, read back
// from it, a block, reading and mask-flag row per measurement, prepared
// inserts in one transaction binding only the values that change from row to
// row (made-up rows of constants are not the same rows: their records are
// smaller and they bind fewer values):
//   - the unindexed load: into the three tables with their indexes dropped,
//     left without them (the target: the import within 1.3 times it);
//   - the same load with those indexes built once after it, in its
//     transaction: the end state a survey needs and the import leaves, so
//     the least any import that leaves them can take.
// Each is timed ROUNDS times (3 by default) into a new file and the fastest
// is kept, on the wall clock and in processor time separately, so that a
// machine shared with other work disturbs the ratios less. The processor
// time of each index's build is printed beside them, and the time of the
// import's first step alone (the file read and parsed).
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
#include <bit>
#include <chrono>
#include <cstdint>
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

// The rows the import stored, kept to be loaded again by the engine alone:
// per table the columns the import gave a value, and of each row only the
// values that differ from the row before (a prepared statement keeps its
// bindings), so that the load binds no more than it must.
struct StoredRows {
    struct Cell {  // 16 bytes: a million measurements' cells fit in memory
        int parameter = 0;
        Value::Type type = Value::Type::null;
        std::uint64_t bits = 0;  // a real's bits, a whole number, or a text's place in texts
    };
    struct Table {
        std::string name;
        std::vector<std::string> columns;
        std::vector<Cell> cells;            // each row's changed values, one row after another
        std::vector<std::size_t> row_ends;  // where each row's cells end
    };
    std::vector<Table> tables;
    std::vector<std::string> texts;
};

StoredRows read_stored_rows(Database& db) {
    StoredRows out;
    for (const char* name : {"Readings Block Table", "Readings Data Table", "Mask Flag Table"}) {
        const std::vector<std::string> fields = db.fields(name);
        std::string list;
        for (const std::string& f : fields) list += (list.empty() ? "[" : ", [") + f + "]";
        Statement select = db.prepare("SELECT " + list + " FROM [" + std::string(name) + "] ORDER BY rowid");
        // Cells numbered by field first; renumbered to the used columns after.
        StoredRows::Table t;
        t.name = name;
        std::vector<Value> before(fields.size());
        std::vector<bool> used(fields.size(), false);
        while (select.step()) {
            for (std::size_t f = 0; f < fields.size(); ++f) {
                Value v = select.get(static_cast<int>(f));
                if (v == before[f]) continue;
                StoredRows::Cell c;
                c.parameter = static_cast<int>(f);
                c.type = v.type();
                if (c.type == Value::Type::real) c.bits = std::bit_cast<std::uint64_t>(v.as_double());
                if (c.type == Value::Type::integer) c.bits = static_cast<std::uint64_t>(v.as_long());
                if (c.type == Value::Type::text) {
                    c.bits = out.texts.size();
                    out.texts.push_back(v.as_text());
                }
                used[f] = used[f] || !v.is_null();
                t.cells.push_back(c);
                before[f] = std::move(v);
            }
            t.row_ends.push_back(t.cells.size());
        }
        std::vector<int> parameter(fields.size(), 0);
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (used[f]) {
                t.columns.push_back(fields[f]);
                parameter[f] = static_cast<int>(t.columns.size());
            }
        for (StoredRows::Cell& c : t.cells) c.parameter = parameter[static_cast<std::size_t>(c.parameter)];
        out.tables.push_back(std::move(t));
    }
    return out;
}

// The stored rows again with the engine alone: no file, no geometry, no
// checks, prepared inserts of the same columns and values in the same order,
// a block, reading and mask-flag row at a time as the import writes them.
struct RawLoad {
    double load = 0;    // the rows into unindexed tables, committed
    double indexed = 0; // the same load with the indexes built once after it, in its transaction
    double load_cpu = 0, indexed_cpu = 0;  // the processor time of each
    std::vector<std::pair<std::string, double>> index_cpu;  // each index's build, processor time
    bool same_rows = true;  // every table holds as many rows as the import stored
};

// This process's processor time: on a machine shared with other work the
// wall clock also counts the waits for a processor.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void raw_rows(Database& db, const StoredRows& rows) {
    std::vector<Statement> inserts;
    std::size_t count = 0;
    for (const StoredRows::Table& t : rows.tables) {
        std::string columns, marks;
        for (const std::string& c : t.columns) {
            columns += (columns.empty() ? "[" : ", [") + c + "]";
            marks += marks.empty() ? "?" : ", ?";
        }
        inserts.push_back(db.prepare("INSERT INTO [" + t.name + "] (" + columns + ") VALUES (" + marks + ")"));
        count = std::max(count, t.row_ends.size());
    }
    std::vector<std::size_t> next(rows.tables.size(), 0);  // each table's next cell
    for (std::size_t r = 0; r < count; ++r)
        for (std::size_t k = 0; k < rows.tables.size(); ++k) {
            const StoredRows::Table& t = rows.tables[k];
            if (r >= t.row_ends.size()) continue;
            Statement& s = inserts[k];
            s.reset();
            for (; next[k] < t.row_ends[r]; ++next[k]) {
                const StoredRows::Cell& c = t.cells[next[k]];
                switch (c.type) {
                case Value::Type::null: s.bind_null(c.parameter); break;
                case Value::Type::integer: s.bind(c.parameter, static_cast<long long>(c.bits)); break;
                case Value::Type::real: s.bind(c.parameter, std::bit_cast<double>(c.bits)); break;
                case Value::Type::text: s.bind(c.parameter, rows.texts[c.bits]); break;
                }
            }
            s.execute();
        }
}

RawLoad raw_load(Database& db, const StoredRows& rows) {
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
        raw_rows(db, rows);
        db.commit();
        r.load = seconds_since(t0);
        r.load_cpu = cpu_seconds() - c0;
    }
    for (const StoredRows::Table& t : rows.tables)
        r.same_rows = r.same_rows && db.scalar_long("SELECT COUNT(*) FROM [" + t.name + "]") ==
                                         static_cast<long long>(t.row_ends.size());
    // Again into emptied tables, the indexes built after the rows.
    for (const char* t : {"Readings Block Table", "Readings Data Table", "Mask Flag Table"})
        db.execute(std::string("DELETE FROM [") + t + "]");
    db.execute("VACUUM");
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    db.begin();
    raw_rows(db, rows);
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
bool import_once(const fs::path& folder, const std::string& file, long n, ImportTimes& t, StoredRows* rows) {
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
    if (rows && status >= 0) *rows = read_stored_rows(db);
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
    // The first import's rows are the ones every reference load stores.
    ImportTimes best;
    RawLoad raw;
    StoredRows rows;
    double parse_cpu = 0;
    for (long round = 0; round < rounds; ++round) {
        ImportTimes t;
        if (!import_once(folder, file, n, t, round == 0 ? &rows : nullptr)) return 1;
        // The import's first step alone: the file read and parsed.
        const double p0 = cpu_seconds();
        ElectrodeFile parsed;
        if (!read_syscal_file(file, parsed).empty()) return 1;
        const double parse = cpu_seconds() - p0;
        parse_cpu = round == 0 ? parse : std::min(parse_cpu, parse);
        Database db;
        bench::make_database(db, (folder / "raw.mdb").string(), kStatedPositionsArray);
        const RawLoad r = raw_load(db, rows);
        db.close();
        if (!r.same_rows) {
            std::fprintf(stderr, "bench_syscal_import: the reference load did not store the import's rows\n");
            return 1;
        }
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
    std::printf("  of it, the file read and parsed       %.3f s\n", parse_cpu);
    std::printf("unindexed load      %.3f s %7.0f /s   %.3f s   (the import's rows, tables without indexes)\n",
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
