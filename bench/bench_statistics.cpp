// Times the survey statistics of one quantity over a million readings
// against the plain SQL a reader would write for the same figures (one
// aggregate query and one sorted query for the median), and the day table
// against a plain ordered scan of the same columns, in the same run and file.

#include "database/engine.h"
#include "database/schema.h"
#include "qc/data_selection.h"
#include "qc/survey_statistics.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace korvel;

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, so one disturbed run does not decide the ratio.
double best_of_three(const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) best = std::min(best, seconds(work));
    return best;
}

void fill(Database& db, long long rows) {
    create_schema(db, "Dipole-Dipole");
    for (const auto& sql : data_type_column_statements("Time Domain", "Dipole-Dipole")) db.execute(sql);
    db.begin();
    Statement insert = db.prepare(
        "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ReadingDateTime, FieldMask, "
        "ApparentResistivity) VALUES (?, ?, ?, ?, ?, ?, ?)");
    unsigned state = 12345;
    for (long long i = 0; i < rows; ++i) {
        state = state * 1103515245u + 12345u;
        insert.bind(1, i + 1);
        insert.bind(2, std::to_string(100 + i / 50000));
        insert.bind(3, 25.0 * static_cast<double>(i % 400));
        insert.bind(4, 1 + static_cast<long long>(i % 6));
        insert.bind(5, 45000.0 + static_cast<double>(i) / 2000.0);  // 500 days
        insert.bind(6, i % 97 == 0 ? "SKPF" : "RAW");
        insert.bind(7, i % 101 == 0 ? -99999.0 : 10.0 + static_cast<double>(state % 100000) / 100.0);
        insert.step();
        insert.reset();
    }
    db.commit();
}

}  // namespace

int main(int argc, char** argv) {
    const long long rows = argc > 1 ? std::stoll(argv[1]) : 1000000;
    const std::string path = (std::filesystem::temp_directory_path() / "korvel_bench_statistics.mdb").string();
    std::filesystem::remove(path);
    Database db;
    db.create(path);
    std::printf("filling %lld readings ...\n", rows);
    fill(db, rows);

    QuantityStatistics ours;
    const double t_ours = best_of_three([&] { ours = survey_quantity_statistics(db, "ApparentResistivity", {}); });

    double plain_mean = 0, plain_median = 0;
    const double t_plain = best_of_three([&] {
        const auto agg = db.query(
            "SELECT Count(ApparentResistivity), Min(ApparentResistivity), Max(ApparentResistivity), "
            "Avg(ApparentResistivity), StDev(ApparentResistivity) FROM [Readings Data Table] "
            "WHERE FieldMask = 'RAW' AND ApparentResistivity > -99999");
        plain_mean = agg[0][3].as_double();
        const long long n = agg[0][0].as_long();
        Statement sorted = db.prepare(
            "SELECT ApparentResistivity FROM [Readings Data Table] WHERE FieldMask = 'RAW' AND "
            "ApparentResistivity > -99999 ORDER BY ApparentResistivity");
        std::vector<double> v;
        v.reserve(static_cast<std::size_t>(n));
        while (sorted.step()) v.push_back(sorted.get_double(0));
        plain_median = n % 2 ? v[static_cast<std::size_t>(n / 2)]
                             : (v[static_cast<std::size_t>(n / 2 - 1)] + v[static_cast<std::size_t>(n / 2)]) / 2;
    });

    DayTable days;
    const double t_days = best_of_three([&] { days = load_reading_dates(db, {{}, {}}); });
    long long scanned = 0;
    const double t_scan = best_of_three([&] {
        Statement scan = db.prepare(
            "SELECT ReadingDateTime,SurveyLine,PlotPoint FROM [Readings Data Table] ORDER BY ReadingDateTime");
        scanned = 0;
        double sum = 0;
        std::string line;
        while (scan.step()) {
            sum += scan.get_double(0) + scan.get_double(2);
            line = scan.get_text(1);
            ++scanned;
        }
        if (sum < 0) std::printf("%s\n", line.c_str());
    });

    std::printf("readings                       %lld (%lld used for the statistics)\n", rows, ours.count);
    std::printf("survey statistics, one column  %.3f s  (mean %.4f, median %.4f)\n", t_ours, ours.mean, ours.median);
    std::printf("plain SQL, aggregate + sorted  %.3f s  (mean %.4f, median %.4f)\n", t_plain, plain_mean,
                plain_median);
    std::printf("ratio statistics / plain SQL   %.2f  (target <= 1.5)\n", t_ours / t_plain);
    std::printf("day table                      %.3f s  (%zu days, %zu lines)\n", t_days, days.days.size(),
                days.lines.size());
    std::printf("plain ordered scan             %.3f s  (%lld rows)\n", t_scan, scanned);
    std::printf("ratio day table / plain scan   %.2f  (target <= 1.5)\n", t_days / t_scan);
    db.close();
    std::filesystem::remove(path);
    return 0;
}
