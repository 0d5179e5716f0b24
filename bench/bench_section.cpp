// The data section of a 10,000-reading line: loading the line with its
// masks, the cell statistics, the cell texts and the colour classes, each
// timed on its own (target: under 100 ms each).
// Usage: bench_section [survey.mdb]
//   With a path the survey (three lines of 10,000 readings, a conductive
//   body under the middle of each line) is written there and kept, with its
//   survey header and line list, so the program can open it.

#include "database/engine.h"
#include "database/line_loader.h"
#include "database/schema.h"
#include "import/batch_interaction.h"
#include "qc/section_view.h"
#include "shell/null_value.h"

#include "bench_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace korvel;

constexpr long kReadingsPerLine = 10000;
constexpr int kLevels = 8;
constexpr int kRepeats = 2;
constexpr int kLines = 3;
constexpr double kSpacing = 25;

// Apparent resistivity and chargeability of a station: a conductive,
// chargeable body under the line's middle seen through a resistive host.
void station_values(double pp, int n, double centre, double& rho, double& m) {
    const double depth = 12.5 * n;
    const double d = (pp - centre) / (40 + depth);
    const double anomaly = std::exp(-d * d);
    rho = 400 * (1 - 0.8 * anomaly) * (1 + 0.05 * n);
    m = 4 + 26 * anomaly / (1 + 0.15 * n);
}

void fill(Database& db) {
    db.begin();
    db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
               "VALUES (1, 'V4.01', 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
    Statement reading = db.prepare(
        "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, ReadingSense, BlockNumber, "
        "TransmitterCurrent, NumberCycles, ContactResistance, PrimaryVoltage, StandardDeviation, ApparentResistivity, "
        "TotalChargeability, Mx, M12, ReadingDateTime, C1, C2, P1, P2) "
        "VALUES (?, ?, ?, ?, 'RAW', ?, ?, 2.5, 20, 2, 50, 0.1, ?, ?, ?, ?, 45000.5, 0, 0, 0, 0)");
    Statement mask = bench::prepare_mask_insert(db);
    long long id = 1;
    const long stations = kReadingsPerLine / kRepeats;
    const long points = stations / kLevels;
    for (int l = 0; l < kLines; ++l) {
        const std::string line = std::to_string(100 * (l + 1)) + "N";
        db.execute("INSERT INTO [Line List Table] (ID, Line, MachineEPROM, aSpacing, RxModel, ArrayType, DataType) "
                   "VALUES (?, ?, 'V6', ?, 'IPR-12', 'Dipole-Dipole', 'Time Domain')",
                   {Value(l + 1), Value(line), Value(kSpacing)});
        const double centre = kSpacing * (points * (0.35 + 0.15 * l));
        for (long s = 0; s < stations; ++s) {
            const double pp = kSpacing * static_cast<double>(s / kLevels);
            const int n = 1 + static_cast<int>(s % kLevels);
            double rho = 0, m = 0;
            station_values(pp, n, centre, rho, m);
            for (int r = 0; r < kRepeats; ++r, ++id) {
                const double noise = 1 + 0.03 * std::sin(static_cast<double>(id) * 12.9898);
                reading.reset();
                reading.bind(1, id).bind(2, line).bind(3, pp).bind(4, static_cast<long long>(n));
                reading.bind(5, static_cast<long long>(r == 0 ? 1 : -1)).bind(6, static_cast<long long>(1 + s / 500));
                reading.bind(7, rho * noise).bind(8, m * noise).bind(9, m * 0.9 * noise).bind(10, m * 0.7 * noise);
                reading.execute();
                bench::insert_raw_mask(mask, id, line.c_str(), pp, n);
            }
        }
    }
    db.commit();
}

template <class F>
double millis(F&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return bench::seconds_since(t0) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1;
    const std::string path =
        keep ? argv[1] : (std::filesystem::temp_directory_path() / ("bench_section_" + std::to_string(::getpid()) + ".mdb")).string();
    std::filesystem::remove(path);
    create_database_tables(path, "Dipole-Dipole");
    Database db;
    db.open(path);
    add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
    fill(db);

    BatchInteraction ui({}, "bench_section");
    LineLoadSurvey survey;
    survey.array_type = "Dipole-Dipole";
    survey.data_type = "Time Domain";
    survey.mask_channel = 12;
    survey.windows = WindowRange{1, 14, false};
    LineArrays arrays;
    SectionRequest request;
    request.survey = survey;
    request.variable = 2;
    request.value_code = kValueMean;

    int status = 0;
    const double t_load = millis([&] { status = load_survey_line(db, arrays, survey, "200N", "", ui); });
    if (status < 0) return 1;
    // The cell statistics alone, then the texts that format them, then the classes.
    double sink = 0;
    VariableDescription d;
    describe_variable(request.variable, request.value_code, survey, d);
    const double t_cells = millis([&] {
        for (const LineCell& c : arrays.cells())
            sink += cell_statistics(arrays, survey, kValueMean, c.p, c.n, request.variable, d.units).value;
    });
    SectionTable table;
    const double t_texts = millis([&] { table = build_section_table(arrays, request); });
    ColourClasses classes;
    const double t_classes = millis([&] { classes = compute_colour_classes(table.cells, table.minimum, table.maximum); });

    std::printf("readings in line    %d\n", arrays.num_rows());
    std::printf("stations            %zu  (%d plot points x %d levels)\n", arrays.cells().size(), arrays.num_plot_points,
                arrays.num_levels);
    std::printf("load line + masks   %8.1f ms\n", t_load);
    std::printf("cell statistics     %8.1f ms\n", t_cells);
    std::printf("cells and texts     %8.1f ms  (statistics, texts, classes together)\n", t_texts);
    std::printf("colour classes      %8.1f ms  (valid %d, limits %.1f %.1f %.1f %.1f)\n", t_classes, classes.valid,
                classes.limits[0], classes.limits[1], classes.limits[2], classes.limits[3]);
    long filled = 0;
    for (const SectionCell& c : table.cells) filled += c.text.empty() ? 0 : 1;
    std::printf("cells filled        %ld  first \"%s\"\n", filled, table.cells.empty() ? "" : table.cells[0].text.c_str());
    std::printf("target              < 100 ms each\n");
    db.close();
    if (!keep) std::filesystem::remove(path);
    return sink == 0 ? 1 : 0;
}
