// Mask generation and the line loader on surveys of 100,000 and 1,000,000
// readings, each against a plain SQL pass over the same rows in the same
// run and file:
//   - Type A and Type B together against one grouped SQL pass (the station
//     statistics of every variable Type B tests);
//   - Type B at 1,000,000 readings against Type B at 100,000;
//   - loading one line against an ordered SELECT of that line's rows joined
//     to their masks, and the same line in the large survey against the
//     small one.
// Usage: bench_masks [large_readings]   (default 1000000)

#include "bench_survey.h"
#include "database/engine.h"
#include "database/line_loader.h"
#include "database/schema.h"
#include "qc/masks.h"
#include "shell/interaction.h"
#include "shell/run_state.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace korvel;
using namespace korvel::bench;

struct Survey {
    std::string path;
    Database db;
    LineLoadSurvey survey;
    std::vector<std::string> lines;
    explicit Survey(long long rows) {
        path = (std::filesystem::temp_directory_path() /
                ("bench_masks_" + std::to_string(::getpid()) + "_" + std::to_string(rows) + ".mdb"))
                   .string();
        make_filled_survey(db, path, rows, survey, lines);
    }
    ~Survey() {
        db.close();
        std::filesystem::remove(path);
    }

    double apply(const Thresholds& t) {
        RunState run;
        QuietInteraction ui;
        LineArrays arrays;
        Thresholds set = t;
        MaskJob job{db, set, arrays, survey, "IPR-12", lines, {}, {}, run, ui};
        MaskCounts counts;
        double s = seconds([&] {
            if (apply_thresholds(job, counts) != 0) std::abort();
        });
        return s;
    }
    // The station statistics of the three Type B variables in one grouped pass.
    double grouped_sql() {
        return seconds([&] {
            Statement st = db.prepare(
                "SELECT r.SurveyLine, r.PlotPoint, r.NLevel, COUNT(*), AVG(r.ApparentResistivity), "
                "MIN(r.ApparentResistivity), MAX(r.ApparentResistivity), SUM(r.ApparentResistivity * r.ApparentResistivity), "
                "AVG(r.Mx), MIN(r.Mx), MAX(r.Mx), SUM(r.Mx * r.Mx), AVG(r.TotalChargeability), "
                "MIN(r.TotalChargeability), MAX(r.TotalChargeability), SUM(r.TotalChargeability * r.TotalChargeability), "
                "SUM(r.TransmitterCurrent < 2) "
                "FROM [Readings Data Table] AS r JOIN [Mask Flag Table] AS m ON m.ID = r.ID "
                "WHERE m.Mask_A LIKE 'RAW*' GROUP BY r.SurveyLine, r.PlotPoint, r.NLevel");
            long long groups = 0;
            while (st.step()) ++groups;
            if (groups == 0) std::abort();
        });
    }
    double load_line(const std::string& line) {
        QuietInteraction ui;
        LineArrays arrays;
        return seconds([&] {
            if (load_survey_line(db, arrays, survey, line, "", ui) != 0) std::abort();
        });
    }
    double plain_select(const std::string& line) {
        return seconds([&] {
            Statement st = db.prepare(
                "SELECT r.*, m.* FROM [Readings Data Table] AS r LEFT JOIN [Mask Flag Table] AS m ON m.ID = r.ID "
                "WHERE r.SurveyLine = ? ORDER BY r.PlotPoint, r.NLevel, r.ID");
            st.bind(1, line);
            double sum = 0;
            while (st.step())
                for (int c = 0; c < st.column_count(); ++c) sum += st.get_double(c);
            if (sum == 0) std::abort();
        });
    }
};

// The best of three runs: the figures compare work, not a disk's hiccups.
double best(const std::function<double()>& run) {
    double b = run();
    for (int i = 0; i < 2; ++i) b = std::min(b, run());
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const long long large = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const long long small = large / 10;
    Thresholds both, type_b;
    both.values[0] = 1;     // minimum current
    both.values[11] = 3;    // minimum repeats
    both.values[14] = 50;   // apparent resistivity range
    both.values[16] = 2;    // channel standard deviation
    type_b.values[11] = 3;
    type_b.values[14] = 50;
    type_b.values[16] = 2;

    std::printf("building surveys of %lld and %lld readings...\n", small, large);
    Survey s(small);
    Survey l(large);

    const double a_b_large = best([&] { return l.apply(both); });
    const double sql_large = best([&] { return l.grouped_sql(); });
    std::printf("mask generation, Type A + B, %lld readings: %.3f s; grouped SQL pass: %.3f s; ratio %.2f (target <= 3)\n",
                large, a_b_large, sql_large, a_b_large / sql_large);

    const double b_small = best([&] { return s.apply(type_b); });
    const double b_large = best([&] { return l.apply(type_b); });
    std::printf("Type B: %lld readings %.3f s, %lld readings %.3f s; ratio %.2f (target <= 11)\n", small, b_small,
                large, b_large, b_large / b_small);

    const double load_small = best([&] { return s.load_line("L100"); });
    const double load_large = best([&] { return l.load_line("L100"); });
    const double select_large = best([&] { return l.plain_select("L100"); });
    std::printf("load one line (%ld readings): %.4f s; ordered SELECT joined to masks: %.4f s; ratio %.2f (target <= 2)\n",
                kReadingsPerLine, load_large, select_large, load_large / select_large);
    std::printf("the same line in %lld vs %lld readings: %.4f s vs %.4f s; ratio %.2f (target <= 1.3)\n", large,
                small, load_large, load_small, load_large / load_small);
    return 0;
}
