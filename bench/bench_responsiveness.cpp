// How the window fares while the long commands walk a large survey: each
// command runs through the core call its menu entry makes, with the
// statement yield every command of the window runs under, in an offscreen
// application whose event loop each yield turns. For each command it
// prints the time, the longest gap between two turns of the event loop,
// and the time of the same work with no yields at all.
// Targets: the longest gap at most 100 ms; yielding costs at most 10 %.
// Usage: bench_responsiveness [readings]   (default 1000000)

#include "bench_survey.h"

#include "database/statement_yield.h"
#include "output/batch_export.h"
#include "output/output_job.h"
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
    void message(const std::string&, const std::string&, MessageIcon) override {}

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
    return 0;
}
