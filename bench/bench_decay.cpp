// Times the decay-curve checks (fit, misfit, deviation from the line's
// reference) over a million stored readings against one pass that reads
// the same windows and writes one column, in the same run and file
// (processor time, best of two alternating rounds).

#include "database/engine.h"
#include "processing/recalculate.h"
#include "shell/interaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace korvel;

// Every yes/no question is answered yes. Text, file and folder requests get nothing, and both
// forms report false. Only yield and progress leave a trace, as counts that main prints after the
// run.
class QuietInteraction : public Interaction {
public:
    void message(const std::string&, const std::string&, MessageIcon) override {}
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    Answer ask_yes_no_cancel(const std::string&, const std::string&, MessageIcon) override {
        return Answer::yes;
    }
    std::optional<std::string> input_box(const std::string&, const std::string&,
                                         const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> choose_files(const FileRequest&) override { return {}; }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void set_busy(bool) override {}
    void yield() override { ++yields; }
    void progress(long long, long long, const std::string&) override { ++reports; }
    bool edit_time_channels(TimeChannelsEditor&) override { return false; }
    bool line_header_form(LineInfoForm&) override { return false; }
    long long yields = 0, reports = 0;
};

// Processor time: the machine's other work does not count.
double seconds(const std::function<void()>& work) {
    // std::clock reports processor time for the whole process, divided by CLOCKS_PER_SEC to give
    // seconds.
    const std::clock_t start = std::clock();
    work();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Built once, on the first call, as a function-local static. fill and recalculate_decay_rows then
// use the same object, so the synthetic decays sit at the centres of the windows the decay code
// works on.
const WindowTable& windows() {
    static const WindowTable table = WindowTable::from_widths(
        {0, 30, 30, 30, 30, 60, 60, 60, 60, 120, 120, 120, 120, 240, 240}, 40, 0, 0, 85, 865);
    return table;
}

// Creates the readings table with M0 to M32 and the four decay result columns. It fills only ID,
// SurveyLine, PlotPoint, NLevel, TotalChargeability and M1 to M14, all in one transaction.
void fill(Database& db, long long rows) {
    std::string columns = "ID LONG,SurveyLine TEXT(32),TransmitterCurrent SINGLE,C1 DOUBLE,C2 DOUBLE,"
                          "P1 DOUBLE,P2 DOUBLE,PlotPoint DOUBLE,NLevel LONG,ApparentResistivity SINGLE,"
                          "PrimaryVoltage SINGLE,TotalChargeability SINGLE,StandardDeviation SINGLE,Mx SINGLE,"
                          "Mu SINGLE";
    // Gives 33 window columns, M0 to M32; main's window sum reads M0 to M14 of these.
    for (int k = 0; k <= 32; ++k) columns += ",M" + std::to_string(k) + " SINGLE";
    columns += ",DecayMisfit SINGLE,DecayDeviation SINGLE,DecayAmplitude SINGLE,DecayExponent SINGLE";
    db.execute("CREATE TABLE [Readings Data Table] (" + columns + ")");
    db.execute("CREATE UNIQUE INDEX [Readings Data Index] ON [Readings Data Table](SurveyLine,PlotPoint,NLevel,ID) WITH PRIMARY");
    db.execute("CREATE INDEX [IDIdx] ON [Readings Data Table] (ID)");
    db.execute("CREATE INDEX [SurveyLineIdx] ON [Readings Data Table] (SurveyLine)");
    db.execute("CREATE INDEX [PlotPointIdx] ON [Readings Data Table] (PlotPoint)");
    db.execute("CREATE INDEX [NLevelIdx] ON [Readings Data Table] (NLevel)");

    std::string names = "ID,SurveyLine,PlotPoint,NLevel,TotalChargeability";
    std::string marks = "?,?,?,?,?";
    // names and marks grow together: 5 fixed columns plus M1 to M14 make 19 parameters.
    for (int k = 1; k <= 14; ++k) {
        names += ",M" + std::to_string(k);
        marks += ",?";
    }
    // Decays of varied amplitude and exponent with a little scatter; one
    // reading in fifty with a window flipped in sign.
    std::vector<double> centres(15);
    double t = windows().first_delay();
    // Each centre is the window's start plus half its width, and the start then moves on by that
    // width. With a first delay d and a first width of 30, centre 1 is d + 15 and window 2 starts
    // at d + 30.
    for (int k = 1; k <= 14; ++k) {
        centres[static_cast<std::size_t>(k)] = t + windows().width(k) / 2;
        t += windows().width(k);
    }
    db.begin();
    Statement insert = db.prepare("INSERT INTO [Readings Data Table] (" + names + ") VALUES (" + marks + ")");
    for (long long i = 0; i < rows; ++i) {
        // The amplitude runs from 50 to 162 and the exponent from 0.30 to 0.90, both repeating
        // with the row number.
        const double a = 50.0 + static_cast<double>(i % 113);
        const double k_exp = 0.3 + 0.01 * static_cast<double>(i % 61);
        int c = 1;
        insert.bind(c++, i + 1);
        // SurveyLine is "100" for rows 0 to 19999, then "101", and so on.
        insert.bind(c++, std::to_string(100 + i / 20000));
        // PlotPoint steps by 25 from 0 to 9975, and NLevel runs 1 to 6.
        insert.bind(c++, 25.0 * static_cast<double>(i % 400));
        insert.bind(c++, static_cast<long long>(1 + i % 6));
        double sum = 0;
        std::vector<double> m(15);
        for (int k = 1; k <= 14; ++k) {
            // Scales each window by a factor within 2 percent of 1.
            const double scatter = 1.0 + 0.02 * std::sin(static_cast<double>(i * 7 + k));
            m[static_cast<std::size_t>(k)] = a * std::pow(centres[static_cast<std::size_t>(k)], -k_exp) * scatter;
            sum += m[static_cast<std::size_t>(k)];
        }
        // The sign flip comes after the sum, so TotalChargeability holds the mean of the unflipped
        // windows.
        if (i % 50 == 0) m[5] = -m[5];
        insert.bind(c++, sum / 14);
        for (int k = 1; k <= 14; ++k) insert.bind(c++, m[static_cast<std::size_t>(k)]);
        insert.execute();
        insert.reset();
    }
    db.commit();
}

// The plain pass: reads the same windows, writes one column.
void window_sum(sqlite3_context* context, int argc, sqlite3_value** argv) {
    double sum = 0;
    // i + 1 < argc skips the last argument. That is DecayMisfit, passed in only so the UPDATE
    // reads the same column it writes.
    for (int i = 0; i + 1 < argc; ++i)
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL) sum += sqlite3_value_double(argv[i]);
    // Rounded through float, as a SINGLE column stores it.
    sqlite3_result_double(context, static_cast<double>(static_cast<float>(sum)));
}

}  // namespace

int main(int argc, char** argv) {
    // std::stoll throws on an argument that is not a number.
    const long long rows = argc > 1 ? std::stoll(argv[1]) : 1000000;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("korvel_bench_decay_" + std::to_string(::getpid()) + ".mdb")).string();
    std::filesystem::remove(path);
    Database db;
    db.create(path);
    std::printf("filling %lld readings ...\n", rows);
    std::printf("fill: %.2f s\n", seconds([&] { fill(db, rows); }));

    QuietInteraction ui;
    const ReadingSelection all;
    // begin and commit sit inside the timed region, so each figure includes its commit.
    auto in_transaction = [&](const std::function<void()>& work) {
        return seconds([&] {
            db.begin();
            work();
            db.commit();
        });
    };
    std::string window_list;
    // Gives "M0, M1, ..., M14, ". The trailing separator lets DecayMisfit be appended as the 16th
    // argument.
    for (int k = 0; k <= 14; ++k) window_list += "M" + std::to_string(k) + ", ";
    // The argument count 16 must equal the 15 window columns plus DecayMisfit; any other count in
    // the UPDATE would not match this function.
    sqlite3_create_function_v2(db.handle(), "bench_window_sum", 16, SQLITE_UTF8, nullptr, &window_sum, nullptr,
                               nullptr, nullptr);
    auto plain = [&] {
        db.execute("UPDATE [Readings Data Table] SET DecayMisfit = bench_window_sum(" + window_list +
                   "DecayMisfit)");
    };
    auto decay = [&] { recalculate_decay_rows(db, ui, windows(), all); };

    // The first run fills columns that were empty (rows grow); the timed
    // runs then rewrite rows of the same size.
    const double first = in_transaction(decay);
    double best_plain = 1e300, best_decay = 1e300;
    // The plain pass and the decay pass alternate, and each keeps its fastest round.
    for (int round = 0; round < 2; ++round) {
        best_plain = std::min(best_plain, in_transaction(plain));
        best_decay = std::min(best_decay, in_transaction(decay));
    }
    in_transaction(decay);  // the plain pass wrote over DecayMisfit
    // Counts rows whose DecayMisfit is above -99999. NULLs fail the comparison, so rows never
    // written are not counted either.
    const long long fitted = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayMisfit > -99999");
    std::printf("decay curves %7.2f s (first run %.2f s)   plain pass over the windows %6.2f s   ratio %.2f "
                "(target 1.5)\n",
                best_decay, first, best_plain, best_decay / best_plain);
    std::printf("readings fitted: %lld of %lld; progress reports: %lld, yields: %lld\n", fitted, rows, ui.reports,
                ui.yields);
    db.close();
    std::filesystem::remove(path);
    return 0;
}
