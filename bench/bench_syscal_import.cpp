// Syscal binary import benchmark: a binary of N measurements (100,000 by
// default) generated from the real file's records (each pass over them
// shifted along the line), imported through the core into a new survey of
// measurements at stated electrode positions, against the engine's own
// load of the same rows (block, reading and mask-flag row per measurement,
// prepared inserts in one transaction, into tables without indexes).
// Prints measurements per second and the ratio (target: at most 1.3).
//
//   bench_syscal_import [MEASUREMENTS] [SOURCE.bin] [FOLDER]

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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel;
using korvel::bench::seconds_since;

namespace {

// The real file's records of its own sequence, repeated with their x
// shifted by 50 m a pass and their numbers running on.
bool write_file(const std::string& source, const std::string& path, long n) {
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ElectrodeFile parsed;
    if (!parse_syscal_binary(bytes, parsed).empty() || parsed.measurements.empty()) return false;
    const std::size_t records = parsed.measurements.size();  // the leading, valid ones
    std::string out = bytes.substr(0, kSyscalHeaderBytes);
    out.reserve(kSyscalHeaderBytes + static_cast<std::size_t>(n) * kSyscalRecordBytes);
    for (long i = 0; i < n; ++i) {
        std::string r = bytes.substr(kSyscalHeaderBytes + (static_cast<std::size_t>(i) % records) * kSyscalRecordBytes,
                                     kSyscalRecordBytes);
        const float shift = 50.0f * static_cast<float>(static_cast<std::size_t>(i) / records);
        for (int k = 0; k < 4; ++k) {
            float x = 0;
            std::memcpy(&x, r.data() + 16 + 4 * k, 4);
            x += shift;
            std::memcpy(r.data() + 16 + 4 * k, &x, 4);
        }
        const auto number = static_cast<std::uint16_t>(i & 0xffff);
        std::memcpy(r.data() + 250, &number, 2);
        out += r;
    }
    std::ofstream(path, std::ios::binary) << out;
    return true;
}

// The same rows with the engine alone: no file, no geometry, no checks,
// no indexes.
double raw_load(Database& db, long n) {
    for (const auto& row : db.query("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"))
        db.execute("DROP INDEX [" + row[0].as_text() + "]");
    const auto t0 = std::chrono::steady_clock::now();
    db.begin();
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
        int p = 1;
        reading.bind(p++, id).bind(p++, id).bind(p++, id).bind(p++, id);
        reading.bind(p++, x).bind(p++, x + 1).bind(p++, x + 3).bind(p++, x + 4).bind(p++, x + 2);
        reading.bind(p++, static_cast<long long>(2)).bind(p++, 294.5).bind(p++, 294.56).bind(p++, id - 1);
        for (int w = 0; w < 20; ++w) reading.bind(p++, 2.9 - 0.1 * w);
        reading.execute();
        mask.reset();
        mask.bind(1, id).bind(2, x + 2).bind(3, static_cast<long long>(2));
        mask.execute();
    }
    db.commit();
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const std::string source = argc > 2 ? argv[2] : std::string(KORVEL_SOURCE_DIR "/../shared/receivers/syscal_normal.bin");
    const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "korvel_bench_syscal";
    if (n <= 0) {
        std::fprintf(stderr, "usage: bench_syscal_import [MEASUREMENTS] [SOURCE.bin] [FOLDER]\n");
        return 2;
    }
    fs::create_directories(folder);
    const std::string file = (folder / "bench.bin").string();
    if (!write_file(source, file, n)) {
        std::fprintf(stderr, "bench_syscal_import: cannot make %s from %s\n", file.c_str(), source.c_str());
        return 1;
    }

    Database db;
    bench::make_database(db, (folder / "import.mdb").string(), kStatedPositionsArray);
    bench::ImportRun r(db, kSyscalReceiver, 0.0f, "bench_syscal_import");
    r.run.survey_array_type = kStatedPositionsArray;
    r.im.import_file_path = file;
    BatchInteraction& ui = r.ui;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = import_syscal_file(r.ctx);
    const double t_import = seconds_since(t0);
    const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    db.close();
    if (status < 0 || stored != n) {
        std::fprintf(stderr, "bench_syscal_import: import failed (status %d, %lld stored)\n", status, stored);
        for (const auto& m : ui.messages()) std::fprintf(stderr, "  %s\n", m.c_str());
        return 1;
    }

    Database raw;
    bench::make_database(raw, (folder / "raw.mdb").string(), kStatedPositionsArray);
    const double t_raw = raw_load(raw, n);
    raw.close();

    bench::print_import_figures(n, t_import, t_raw);
    fs::remove_all(folder);
    return 0;
}
