// Times the three recalculations over a million stored readings against
// one plain UPDATE pass over the same column, in the same run and file.

#include "database/engine.h"
#include "processing/recalculate.h"
#include "shell/interaction.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace korvel;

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

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fill(Database& db, long long rows) {
    std::string columns = "ID LONG,SurveyLine TEXT(32),TransmitterCurrent SINGLE,C1 DOUBLE,C2 DOUBLE,"
                          "P1 DOUBLE,P2 DOUBLE,PlotPoint DOUBLE,NLevel LONG,ApparentResistivity SINGLE,"
                          "PrimaryVoltage SINGLE,TotalChargeability SINGLE,Mu SINGLE,DecoupledPhase SINGLE";
    for (int k : {1, 3, 5, 7, 9})
        columns += ",MAG_" + std::to_string(k) + " SINGLE,PHI_" + std::to_string(k) + " SINGLE";
    for (int k = 0; k <= 32; ++k) columns += ",M" + std::to_string(k) + " SINGLE";
    db.execute("CREATE TABLE [Readings Data Table] (" + columns + ")");
    db.execute("CREATE UNIQUE INDEX [Readings Data Index] ON [Readings Data Table](SurveyLine,PlotPoint,NLevel,ID) WITH PRIMARY");
    db.execute("CREATE INDEX [IDIdx] ON [Readings Data Table] (ID)");
    db.execute("CREATE INDEX [SurveyLineIdx] ON [Readings Data Table] (SurveyLine)");
    db.execute("CREATE INDEX [PlotPointIdx] ON [Readings Data Table] (PlotPoint)");
    db.execute("CREATE INDEX [NLevelIdx] ON [Readings Data Table] (NLevel)");

    std::string names = "ID,SurveyLine,TransmitterCurrent,C1,C2,P1,P2,PlotPoint,NLevel,PrimaryVoltage,"
                        "PHI_1,PHI_3,PHI_5,MAG_1,MAG_3,MAG_5";
    std::string marks = "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?";
    for (int k = 1; k <= 14; ++k) {
        names += ",M" + std::to_string(k);
        marks += ",?";
    }
    db.begin();
    Statement insert = db.prepare("INSERT INTO [Readings Data Table] (" + names + ") VALUES (" + marks + ")");
    for (long long i = 0; i < rows; ++i) {
        const long n = 1 + static_cast<long>(i % 6);
        const double station = 25.0 * static_cast<double>(i % 400);
        int c = 1;
        insert.bind(c++, i + 1);
        insert.bind(c++, std::to_string(100 + i / 20000));
        insert.bind(c++, 1.5);
        insert.bind(c++, station + 25.0);  // reversed order, exchanged by the pass
        insert.bind(c++, station);
        insert.bind(c++, station + 25.0 * (n + 1));
        insert.bind(c++, station + 25.0 * (n + 2));
        insert.bind(c++, station + 12.5 * (n + 1));
        insert.bind(c++, static_cast<long long>(n));
        insert.bind(c++, 120.0 + static_cast<double>(i % 97));
        insert.bind(c++, -10.0 - static_cast<double>(i % 7));
        insert.bind(c++, -14.0);
        insert.bind(c++, -16.0);
        insert.bind(c++, 100.0);
        insert.bind(c++, 50.0);
        insert.bind(c++, 20.0);
        for (int k = 1; k <= 14; ++k) insert.bind(c++, 20.0 - k);
        insert.execute();
        insert.reset();
    }
    db.commit();
}

}  // namespace

int main(int argc, char** argv) {
    const long long rows = argc > 1 ? std::stoll(argv[1]) : 1000000;
    const std::string path =
        (std::filesystem::temp_directory_path() / "korvel_bench_processing.mdb").string();
    std::filesystem::remove(path);
    Database db;
    db.create(path);
    std::printf("filling %lld readings ...\n", rows);
    std::printf("fill: %.2f s\n", seconds([&] { fill(db, rows); }));

    QuietInteraction ui;
    const ReadingSelection all;
    auto in_transaction = [&](const std::function<void()>& work) {
        return seconds([&] {
            db.begin();
            work();
            db.commit();
        });
    };
    auto plain = [&](const char* column) {
        return in_transaction([&] {
            db.execute(std::string("UPDATE [Readings Data Table] SET ") + column + " = -" + column);
        });
    };

    const ResistivitySurvey survey{ArrayType::dipole_dipole, false, false, 25.0};
    const WindowTable windows = WindowTable::from_widths(
        {0, 30, 30, 30, 30, 60, 60, 60, 60, 120, 120, 120, 120, 240, 240}, 40, 0, 0, 85, 865);
    const auto decoupling =
        DecouplingSettings::for_method(DecouplingMethod::three_point, DecouplingMode::magnitude_phase);

    struct Pass {
        const char* name;
        const char* column;
        std::function<void()> run;
    };
    const Pass passes[] = {
        {"apparent resistivity", "ApparentResistivity",
         [&] { recalculate_apparent_resistivity_rows(db, ui, survey, all); }},
        {"chargeabilities", "TotalChargeability",
         [&] { recalculate_chargeability_rows(db, ui, windows, ChargeabilityMethod::weighted_average, all); }},
        {"decoupled phase", "DecoupledPhase",
         [&] { recalculate_decoupled_phase_rows(db, ui, decoupling, all); }},
    };
    // The first pass fills a column that was empty (rows grow); the timed
    // runs then rewrite rows of the same size, as the plain pass does.
    for (const Pass& pass : passes) {
        const double first = in_transaction(pass.run);
        const double baseline = plain(pass.column);
        const double work = in_transaction(pass.run);
        std::printf("%-22s %7.2f s (first run %.2f s)   plain UPDATE of %s %6.2f s   ratio %.2f\n",
                    pass.name, work, first, pass.column, baseline, work / baseline);
    }
    std::printf("progress reports: %lld, yields: %lld\n", ui.reports, ui.yields);
    db.close();
    std::filesystem::remove(path);
    return 0;
}
