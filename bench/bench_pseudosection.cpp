// The colour pseudosection of a 10,000-reading dipole-dipole line: loading
// the line, building the section's cells and limits, and drawing it
// offscreen into a picture, each printed as a time (target: drawing under
// 100 ms).
// Usage: bench_pseudosection [readings [picture.png]]   (default 10000; the
// picture drawn is saved when a file is named)

#include "bench_support.h"
#include "database/line_loader.h"
#include "qc/pseudosection.h"
#include "qc/ui/pseudosection_view.h"
#include "scripted_interaction.h"

#include <QApplication>
#include <QImage>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

using namespace korvel;

constexpr int kLevels = 6;
constexpr int kRepeats = 3;

// Stations staggered by level as a dipole-dipole line lies, three repeats
// each, resistivity of a conductor under a resistive cover, a few repeats
// failing their threshold.
void fill(Database& db, long readings) {
    db.begin();
    Statement reading = db.prepare(
        "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, ReadingSense, "
        "BlockNumber, ApparentResistivity, TotalChargeability, Mx) VALUES (?, 'L100', ?, ?, 'RAW', 1, 1, ?, ?, ?)");
    Statement mask = db.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, Mask_D, "
        "Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, 'RAW', 'L100', ?, ?, 'RAW', ?, 'RAW', 'RAW', "
        "'    ', '    ', '    ', '    ', '    ')");
    for (long i = 0; i < readings; ++i) {
        const long station = i / kRepeats;
        const int n = 1 + static_cast<int>(station % kLevels);
        const double pp = 25.0 * static_cast<double>(station / kLevels) + 12.5 * n;
        const double depth = n * 12.5;
        const double body = std::exp(-std::pow((pp - 3000) / 600, 2) - std::pow((depth - 50) / 40, 2));
        const double rho = 800 * (1 - 0.95 * body) * (1 + 0.05 * static_cast<double>(i % 7) / 7);
        reading.reset(true);
        reading.bind(1, static_cast<long long>(i + 1)).bind(2, pp).bind(3, n).bind(4, rho).bind(5, 5 + 30 * body)
            .bind(6, 5 + 30 * body);
        reading.execute();
        mask.reset(true);
        mask.bind(1, static_cast<long long>(i + 1)).bind(2, pp).bind(3, n).bind(4, i % 53 == 0 ? "SKPB" : "RAW");
        mask.execute();
    }
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType) VALUES (1, 'L100', 25, "
               "'Dipole-Dipole', 'Time Domain')");
    db.commit();
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return bench::seconds_since(start);
}

// The best of five runs: the figures compare work, not a busy machine's hiccups.
double best(const std::function<void()>& work) {
    double b = seconds(work);
    for (int i = 0; i < 4; ++i) b = std::min(b, seconds(work));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long readings = argc > 1 ? std::atol(argv[1]) : 10000;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_pseudosection_" + std::to_string(::getpid()) + ".mdb")).string();
    Database db;
    bench::make_database(db, path);
    fill(db, readings);

    LineLoadSurvey survey;
    survey.array_type = "Dipole-Dipole";
    survey.data_type = "Time Domain";
    survey.section_shown = false;
    LineArrays arrays;
    korvel::testing::ScriptedInteraction ui;
    const double t_load = best([&] {
        if (load_survey_line(db, arrays, survey, "L100", "", ui) != 0) std::abort();
    });

    PseudosectionRequest request;
    request.survey = survey;
    request.variable = 2;
    request.value_code = kValueMean;
    request.variable_name = "Apparent Resistivity (ohm.m)";
    Pseudosection section;
    const double t_build = best([&] { section = build_pseudosection(arrays, request); });

    ui::PseudosectionView view;
    view.resize(1200, 520);
    QImage picture;
    const double t_draw = best([&] {
        view.show_section(section);
        picture = view.plot()->toPixmap(1200, 500).toImage();
    });
    if (picture.isNull()) std::abort();
    if (argc > 2) picture.save(argv[2]);

    std::printf("readings                  %ld (%zu stations, %d x %d painting grid)\n", readings,
                section.stations.size(), section.grid_columns, section.grid_rows);
    std::printf("load line                 %.1f ms\n", t_load * 1000);
    std::printf("build pseudosection       %.1f ms\n", t_build * 1000);
    std::printf("draw pseudosection        %.1f ms  (1200 x 500 offscreen; target < 100 ms)\n", t_draw * 1000);
    db.close();
    std::filesystem::remove(path);
    return 0;
}
