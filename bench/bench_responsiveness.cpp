// How the window fares while the long commands walk a large survey: each
// command runs through the core call its menu entry makes, with the
// statement yield every command of the window runs under, in an offscreen
// application whose event loop each yield turns. For each command it
// prints the time, the longest gap between two turns of the event loop,
// and the time of the same work with no yields at all.
// Targets: the longest gap at most 100 ms; yielding costs at most 10 %.
// Usage: bench_responsiveness [readings]   (default 1000000)

#include "bench_survey.h"

#include "database/baseline_copy.h"
#include "database/duplicate_readings.h"
#include "database/line_store.h"
#include "database/statement_yield.h"
#include "database/survey_header.h"
#include "locations/grid_transform.h"
#include "locations/location_import.h"
#include "output/batch_export.h"
#include "output/output_job.h"
#include "processing/commands.h"
#include "processing/recalculate.h"
#include "qc/masks.h"
#include "qc/survey_statistics.h"
#include "shell/run_state.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <execinfo.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace korvel;
using namespace korvel::bench;
using Clock = std::chrono::steady_clock;

// Turns the event loop at each yield (or not) and keeps the longest gap.
class WindowInteraction : public QuietInteraction {
public:
    bool turn_events = true;
    std::string output_path;
    double longest_gap = 0;
    long long yields = 0;

    void start() {
        longest_gap = 0;
        yields = 0;
        last_ = Clock::now();
    }
    void finish() { note_gap(); }
    // The window's repaint inside a statement is a turn of the event loop too.
    void repaint() override { yield(); }
    void yield() override {
        if (!turn_events) return;
        note_gap();
        QCoreApplication::processEvents();
        ++yields;
        last_ = Clock::now();
    }
    std::vector<std::string> choose_files(const FileRequest&) override { return {output_path}; }
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    Answer ask_overwrite(const std::string&, bool) override { return Answer::yes; }
    // KORVEL_BENCH_MESSAGES: what the commands tell the user, on stderr.
    void message(const std::string& text, const std::string&, MessageIcon) override {
        if (std::getenv("KORVEL_BENCH_MESSAGES")) std::fprintf(stderr, "message: %s\n", text.c_str());
    }

private:
    void note_gap() {
        const double gap = std::chrono::duration<double>(Clock::now() - last_).count();
        longest_gap = std::max(longest_gap, gap);
        // KORVEL_GAP_TRACE=ms: where the work stood when a gap that long ended.
        static const char* trace = std::getenv("KORVEL_GAP_TRACE");
        if (trace && gap * 1000.0 > std::atof(trace)) {
            std::fprintf(stderr, "gap %.1f ms began at:\n", gap * 1000.0);
            backtrace_symbols_fd(began_, began_count_, 2);
            std::fprintf(stderr, "and ended at:\n");
            void* frames[24];
            backtrace_symbols_fd(frames, backtrace(frames, 24), 2);
        }
        if (trace) began_count_ = backtrace(began_, 24);
    }
    void* began_[24] = {};
    int began_count_ = 0;
    Clock::time_point last_ = Clock::now();
};

struct Figures {
    double seconds = 0, gap = 0, plain = 0;
    long long yields = 0;
};

class Bench {
public:
    explicit Bench(long long rows) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("bench_responsiveness_" + std::to_string(::getpid()) + ".mdb")).string();
        make_filled_survey(db, path_, rows, survey, lines);
        ui.output_path = path_ + ".out";
    }
    ~Bench() {
        db.close();
        std::filesystem::remove(path_);
        std::filesystem::remove(ui.output_path);
        std::filesystem::remove(ui.output_path + ".xyz");
    }

    // The command under the window's statement yield, between two runs with
    // no yield of any kind (the faster of those is the plain figure, so a
    // cold first run counts against neither).
    Figures measure(const std::function<void()>& command) {
        Figures f;
        RunState run;
        ui.turn_events = false;
        const double first_plain = seconds(command);
        ui.turn_events = true;
        {
            StatementYield alive(db, ui, &run.abort_requested);
            ui.start();
            f.seconds = seconds(command);
            ui.finish();
        }
        f.gap = ui.longest_gap;
        f.yields = ui.yields;
        ui.turn_events = false;
        f.plain = std::min(first_plain, seconds(command));
        return f;
    }

    Database db;
    LineLoadSurvey survey;
    std::vector<std::string> lines;
    WindowInteraction ui;

    void apply_thresholds() {
        RunState run;
        LineArrays arrays;
        Thresholds t;
        t.values[0] = 1;   // minimum current
        t.values[11] = 3;  // minimum repeats
        t.values[14] = 50; // apparent resistivity range
        MaskJob job{db, t, arrays, survey, "IPR-12", lines, {}, {}, run, ui};
        MaskCounts counts;
        if (korvel::apply_thresholds(job, counts) != 0) std::abort();
    }
    void statistics() {
        const SurveyDescription d{"Time Domain", "Dipole-Dipole", "IPR-12", false};
        const WindowTable windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 0, 0);
        compute_survey_statistics(db, d, windows, {}, {});
    }
    void section_line() {
        LineArrays arrays;
        if (load_survey_line(db, arrays, survey, lines.back(), "", ui) != 0) std::abort();
    }
    void output(OutputKind kind) {
        OutputSurvey sv = load_output_survey(db);
        sv.lines = lines;
        OutputSettings st;
        st.kind = kind;
        st.line = lines.front();
        st.value_code = kValueMean;
        st.entries = {{2, 2, kValueMean}, {1, 1, kValueMean}};
        st.folder = std::filesystem::temp_directory_path().string() + "/";
        LineArrays arrays;
        // Every run writes a new file: replacing a large one would time the
        // system's removal of the old one as well.
        std::filesystem::remove(ui.output_path);
        OutputJob job{db, ui, arrays, sv, st};
        if (write_output(job) < 1) std::abort();
    }
    void recalculate_decay() {
        const WindowTable windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 0, 0);
        db.begin();
        recalculate_decay_rows(db, ui, windows, ReadingSelection{});
        db.commit();
    }

    // Commands that change the survey: each run inside a transaction
    // rolled back after it (untimed), so the three runs do the same work.
    // The command's own commit is then a savepoint's release.
    Figures measure_undone(const std::function<void()>& command) {
        auto undone = [&](bool events) {
            ui.turn_events = events;
            db.begin();
            const double s = seconds(command);
            ui.turn_events = false;
            db.rollback();
            return s;
        };
        Figures f;
        RunState run;
        const double first_plain = undone(false);
        {
            StatementYield alive(db, ui, &run.abort_requested);
            db.begin();
            ui.turn_events = true;
            ui.start();
            f.seconds = seconds(command);
            ui.finish();
            ui.turn_events = false;
            f.gap = ui.longest_gap;
            f.yields = ui.yields;
        }
        db.rollback();
        f.plain = std::min(first_plain, undone(false));
        return f;
    }
    // Setup a group of commands needs, kept until undo_setup().
    void setup(const std::function<void()>& work) {
        db.begin();
        work();
    }
    void undo_setup() { db.rollback(); }

    SurveyHeader header() const {
        SurveyHeader h;
        h.data_type = "Time Domain";
        h.array_type = "Dipole-Dipole";
        h.a_spacing = 25;
        return h;
    }
    ProcessingState processing() const {
        ProcessingState p;
        p.windows = WindowTable::from_widths({0, 20, 40, 80}, 10, 0, 0, 0, 0);
        return p;
    }
    void recalculate_resistivity() {
        if (!recalculate_apparent_resistivity(db, ui, header(), ReadingSelection{}, 46000).ran) std::abort();
    }
    void recalculate_chargeabilities() {
        if (!korvel::recalculate_chargeabilities(db, ui, processing(), ReadingSelection{}, 46000).ran)
            std::abort();
    }
    void recalculate_decay_menu() {
        if (!recalculate_decay_curves(db, ui, processing(), ReadingSelection{}, 46000).ran) std::abort();
    }
    void plot_point_convention() {
        ProcessingState p = processing();
        SurveyHeader h = header();
        h.array_type = "Pole-Dipole";
        p.plot_point_convention = PlotPointConvention::geosoft;
        if (!choose_plot_point_convention(&db, ui, p, h, PlotPointConvention::zonge, ReadingSelection{}).ran)
            std::abort();
    }
    // Phase columns with a flipped phase on every 50th reading.
    void add_phases() {
        complete_data_type_columns(db, "Complex Resistivity", "Dipole-Dipole");
        for (const char* c : {"DC_Method LONG", "DC_Mode LONG", "DC_Power1 SINGLE", "DC_Power2 SINGLE", "DC_Power3 SINGLE"})
            db.execute(std::string("ALTER TABLE [Mask Definition Table] ADD COLUMN ") + c);
        db.execute("UPDATE [Readings Data Table] SET PHI_1 = CASE WHEN ID % 50 = 0 THEN -3100 ELSE -10 END, "
                   "PHI_3 = -14, PHI_5 = -16, MAG_1 = 100, MAG_3 = 50, MAG_5 = 20");
    }
    void recalculate_decoupled_phase() {
        ProcessingState p = processing();
        if (!recalculate_decoupled_phase_command(db, ui, p, ReadingSelection{}, 46000).ran) std::abort();
    }
    void remove_phase_flips() {
        if (!korvel::remove_phase_flips(db, ui, processing(), ReadingSelection{}, 46000).ran) std::abort();
    }
    void flip_polarity() {
        if (!flip_reading_polarity(db, ui, processing(), ReadingSelection{}, 46000).ran) std::abort();
    }
    // Every tenth reading a copy of the one before it (same second, same channel).
    void add_duplicates() {
        db.execute("UPDATE [Readings Data Table] SET ReadingChannel = 1, "
                   "ReadingDateTime = 46000 + (ID - (ID % 10 = 0)) / 86400.0");
    }
    void remove_duplicates() {
        if (remove_duplicate_readings(db, "IPR-12", ui) <= 0) std::abort();
    }
    // The first `readings` readings made one line.
    void make_large_line(long long readings) {
        for (const char* table : {"Readings Data Table", "Mask Flag Table"})
            db.execute(std::string("UPDATE [") + table + "] SET SurveyLine = 'L100' WHERE ID <= ?",
                       {Value(readings)});
    }
    void delete_line() { delete_survey_line(db, "L100", ui); }
    // Each line's readings over ten base lines.
    void add_base_lines() {
        complete_data_type_columns(db, "Time Domain", "Gradient Array");
        db.execute("UPDATE [Readings Data Table] SET BaseLine = 100 * (((ID - 1) % 10000) / 1000)");
    }
    void copy_baseline() {
        if (copy_baseline_to_line(db, "Gradient Array", ui) != 0) std::abort();
    }
    // A location file of one point for every ten readings, by line.
    void write_locations(long long points) {
        std::ofstream out(ui.output_path + ".xyz");
        for (long long i = 0; i < points; ++i) {
            if (i % 1000 == 0) out << "LINE " << 100 * (i / 1000) << "\n";
            out << 500000 + i << " " << 6000000 + 2 * i << " " << 25 * (i % 1000) << " " << 300 << "\n";
        }
    }
    void add_locations_table() {
        const TableDefinition* t = schema_table("Locations Table");
        db.execute(t->create_statement());
        for (const auto& index : t->indexes) db.execute(index);
        // The transform is stored in the header row.
        db.execute("INSERT INTO [Survey Header] (ID) VALUES (1)");
    }
    void import_locations() {
        LocationImportSettings s;
        s.file = ui.output_path + ".xyz";
        if (korvel::import_locations(db, s, ui) <= 0) std::abort();
    }
    void calculate_transform() {
        SurveyHeader h = header();
        if (!calculate_transform_from_locations(db, h, ui)) std::abort();
    }

private:
    std::string path_;
};

// KORVEL_BENCH_ONLY=text: only the commands whose name holds it.
bool wanted(const char* name) {
    const char* only = std::getenv("KORVEL_BENCH_ONLY");
    return !only || std::string(name).find(only) != std::string::npos;
}

void print(const char* name, const Figures& f) {
    std::printf("%-28s %8.3f s  longest gap %6.1f ms  %6lld yields  no yields %8.3f s  cost %+5.1f %%\n", name,
                f.seconds, f.gap * 1000.0, f.yields, f.plain, 100.0 * (f.seconds - f.plain) / f.plain);
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless a display is asked for: the event loop is real either way.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QLabel window("KORVEL");
    window.resize(400, 200);
    window.show();

    const long long rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
    std::printf("building a survey of %lld readings...\n", rows);
    Bench b(rows);
    std::printf("targets: longest gap <= 100 ms, cost of yielding <= 10 %%\n");
    if (wanted("Apply thresholds")) print("Apply thresholds", b.measure([&] { b.apply_thresholds(); }));
    if (wanted("Statistics")) print("Statistics", b.measure([&] { b.statistics(); }));
    if (wanted("Section of a line")) print("Section of a line", b.measure([&] { b.section_line(); }));
    if (wanted("XYZ output (one line)")) print("XYZ output (one line)", b.measure([&] { b.output(OutputKind::xyz); }));
    if (wanted("Archive output")) print("Archive output", b.measure([&] { b.output(OutputKind::archive); }));
    if (wanted("Recalculate decay curves")) print("Recalculate decay curves", b.measure([&] { b.recalculate_decay(); }));

    // Recalculations and survey edits.
    if (wanted("Recalculate resistivity")) print("Recalculate resistivity", b.measure([&] { b.recalculate_resistivity(); }));
    if (wanted("Recalculate chargeability")) print("Recalculate chargeability", b.measure([&] { b.recalculate_chargeabilities(); }));
    if (wanted("Recalculate decay (menu)")) print("Recalculate decay (menu)", b.measure([&] { b.recalculate_decay_menu(); }));
    if (wanted("Plot point convention")) print("Plot point convention", b.measure_undone([&] { b.plot_point_convention(); }));
    if (wanted("Recalculate decoupled phase") || wanted("Remove phase flips") || wanted("Flip reading polarity")) {
        b.setup([&] { b.add_phases(); });
        if (wanted("Recalculate decoupled phase")) print("Recalculate decoupled phase", b.measure_undone([&] { b.recalculate_decoupled_phase(); }));
        if (wanted("Remove phase flips")) print("Remove phase flips", b.measure_undone([&] { b.remove_phase_flips(); }));
        if (wanted("Flip reading polarity")) print("Flip reading polarity", b.measure_undone([&] { b.flip_polarity(); }));
        b.undo_setup();
    }
    if (wanted("Remove duplicates")) {
        b.setup([&] { b.add_duplicates(); });
        print("Remove duplicates", b.measure_undone([&] { b.remove_duplicates(); }));
        b.undo_setup();
    }
    if (wanted("Delete line (10000)")) print("Delete line (10000)", b.measure_undone([&] { b.delete_line(); }));
    if (wanted("Delete line (large)")) {
        b.setup([&] { b.make_large_line(std::min<long long>(rows / 2, 200000)); });
        print("Delete line (large)", b.measure_undone([&] { b.delete_line(); }));
        b.undo_setup();
    }
    if (wanted("Copy baseline")) {
        b.setup([&] { b.add_base_lines(); });
        print("Copy baseline", b.measure_undone([&] { b.copy_baseline(); }));
        b.undo_setup();
    }
    if (wanted("Import locations") || wanted("Calculate transform")) {
        b.write_locations(rows / 10);
        b.setup([&] { b.add_locations_table(); });
        if (wanted("Import locations")) print("Import locations", b.measure_undone([&] { b.import_locations(); }));
        b.import_locations();
        if (wanted("Calculate transform")) print("Calculate transform", b.measure_undone([&] { b.calculate_transform(); }));
        b.undo_setup();
    }
    return 0;
}
