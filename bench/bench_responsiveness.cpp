// How the window fares while the long commands walk a large survey: each
// command runs through the core call its menu entry makes, with the
// statement yield every command of the window runs under, in an offscreen
// application whose event loop each yield turns. For each command it
// prints the time, the longest gap between two turns of the event loop,
// the time of the same work with no yields at all, and how many "n of N"
// counts it showed in the status bar (and whether one was left there).
// Opening a survey also prints the time to its first frame.
// Targets: the longest gap at most 100 ms; yielding costs at most 10 %;
// an opened survey's first frame within 2 s.
// Usage: bench_responsiveness [readings]   (default 1000000)

#include "bench_survey.h"

#include "database/baseline_copy.h"
#include "database/duplicate_readings.h"
#include "database/line_store.h"
#include "app/application.h"
#include "app/composition.h"
#include "database/ui/file_menu_commands.h"
#include "locations/site_map.h"
#include "locations/ui/site_map_widget.h"
#include "output/archive.h"
#include "qc/pseudosection.h"
#include "qc/section_view.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"
#include "shell/keep_alive.h"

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

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <execinfo.h>
#include <unistd.h>
#include <optional>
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

    long long progress_reports = 0;
    bool progress_shown = false;  // the last report left a count in the status bar

    void start() {
        longest_gap = 0;
        yields = 0;
        progress_reports = 0;
        progress_shown = false;
        last_ = Clock::now();
    }
    void finish() { note_gap(); }
    // The window's repaint inside a statement is a turn of the event loop too.
    void repaint() override { yield(); }
    // When set: whether the window now holds what it waits to paint.
    std::function<bool()> first_frame_test;
    std::optional<Clock::time_point> first_frame_at;
    void yield() override {
        if (first_frame_test && !first_frame_at && first_frame_test()) first_frame_at = Clock::now();
        if (!turn_events) return;
        note_gap();
        QCoreApplication::processEvents();
        ++yields;
        last_ = Clock::now();
    }
    void progress(long long done, long long total, const std::string&) override {
        ++progress_reports;
        progress_shown = total > 0 && done < total;
    }
    std::vector<std::string> choose_files(const FileRequest&) override { return {output_path}; }
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    Answer ask_overwrite(const std::string&, bool) override { return Answer::yes; }
    // KORVEL_BENCH_MESSAGES: what the commands tell the user, on stderr.
    void message(const std::string& text, const std::string&, MessageIcon) override {
        last_message = text;
        if (std::getenv("KORVEL_BENCH_MESSAGES")) std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    std::string last_message;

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
    long long progress = 0;    // "n of N" reports in the status bar
    bool left_shown = false;   // a count stayed in the status bar after the command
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
        for (std::thread& t : discarding_) t.join();
        if (app_) {
            app_->set_interaction(nullptr);
            app_.reset();
        }
        db.close();
        gradient_db.close();
        std::filesystem::remove(path_);
        std::filesystem::remove(backup_file_path(path_));
        std::filesystem::remove(header_file_path_for(path_));
        std::filesystem::remove(ui.output_path);
        std::filesystem::remove(ui.output_path + ".xyz");
        std::filesystem::remove(archive_path(ui.output_path));
        if (!out_dir_.empty()) std::filesystem::remove_all(out_dir_);
    }

    // The command under the window's statement yield, between two runs with
    // no yield of any kind (the faster of those is the plain figure, so a
    // cold first run counts against neither).
    Figures measure(const std::function<void()>& command, Database* on = nullptr) {
        Figures f;
        RunState run;
        ui.turn_events = false;
        const double first_plain = seconds(command);
        ui.turn_events = true;
        {
            StatementYield alive(on ? *on : db, ui, &run.abort_requested);
            ui.start();
            f.seconds = seconds(command);
            ui.finish();
        }
        f.gap = ui.longest_gap;
        f.yields = ui.yields;
        f.progress = ui.progress_reports;
        f.left_shown = ui.progress_shown;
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
        compute_survey_statistics(db, d, windows, {}, {}, nullptr, &ui);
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
        // The last run's file goes on a thread of its own: the system's
        // removal of a large file is no part of the command.
        discard(ui.output_path);
        discard(archive_path(ui.output_path));  // the archive writer's own extension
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

    // ---- Every output kind, the survey built from an archive, the site
    // map, the section of a whole gradient survey, and opening a survey.
    Database gradient_db;
    LineLoadSurvey gradient_survey;

    // Every output kind over what its frame offers: Geosoft over every
    // line, the one-line kinds over one line, the gradient survey's kinds
    // over the whole survey. Each writes a new file into a folder of its own.
    void output_of(OutputKind kind, bool gradient, int geosoft_format = 0) {
        if (!gradient) place_electrodes();
        Database& on = gradient ? gradient_db : db;
        OutputSurvey sv = load_output_survey(on);
        sv.load = gradient ? gradient_survey : survey;
        sv.header.array_type = sv.load.array_type;
        sv.header.data_type = sv.load.data_type;
        sv.lines = gradient ? std::vector<std::string>{"ALL"} : lines;
        OutputSettings st;
        st.kind = kind;
        st.line = kind == OutputKind::geosoft ? "ALL" : lines.front();
        st.lines = gradient ? std::vector<std::string>{} : lines;
        st.ask_line_numbers = false;
        st.geosoft_format = geosoft_format;
        st.variable = 2;
        st.value_code = kValueMean;
        st.ip_variable = 1;  // total chargeability
        st.entries = {{2, 2, kValueMean}, {1, 1, kValueMean}};
        st.base_name = "bench";
        st.uncertainty_option = 1;
        st.uncertainty_percent = "5";
        st.uncertainty_offset = "0.1";
        const std::string files = output_folder() + "/files";
        st.folder = files;
        discard(files);
        std::filesystem::create_directories(files);
        LineArrays arrays;
        const std::string keep = ui.output_path;
        ui.output_path = files + "/out.dat";
        OutputJob job{on, ui, arrays, sv, st};
        const int written = write_output(job);
        ui.output_path = keep;
        if (written < 1) std::fprintf(stderr, "the output wrote no file: %s\n", ui.last_message.c_str());
    }

    // The archive of the survey, read back into a new survey as "Archive File" does.
    void build_from_archive() {
        if (archive_.empty()) {
            const std::string keep = ui.output_path;
            archive_ = ui.output_path = output_folder() + "/survey.ipa";
            output(OutputKind::archive);
            ui.output_path = keep;
        }
        const std::string built = output_folder() + "/built.mdb";
        discard(built);
        discard(header_file_path_for(built));
        bool stop = false;
        if (build_survey_from_archive(archive_, built, ui, "4.01", &stop) != 0) std::abort();
    }

    // Open Site Map: the readings loaded, placed, and the first picture drawn.
    void site_map() {
        SurveyHeader header;
        header.data_type = "Time Domain";
        header.array_type = "Gradient Array";
        bool stop = false;
        ReadingSelection selection;
        selection.stop = &stop;
        SiteData data = load_site_data(gradient_db, header, selection, &ui);
        KeepAlive turn(ui);
        const std::function<void()> keep_alive = [&turn] { turn(); };
        SiteMap map(std::move(data), header, keep_alive);
        QImage layer(1000, 700, QImage::Format_RGB32);
        map.layout(layer.width(), layer.height(), 0);
        ui::render_site_map_layer(map, layer);
    }

    // Display Results of a gradient survey: every line loaded as one, its
    // masks, the section's table, and the colour section beside it.
    void gradient_section() {
        // The window's own arrays, kept from one display to the next.
        LineArrays& arrays = section_arrays_;
        arrays.invalidate();
        LineLoadSurvey load = gradient_survey;
        load.section_shown = true;
        if (load_survey_line(gradient_db, arrays, load, "ALL", "", ui) != 0) std::abort();
        if (!arrays.masks_loaded) load_line_masks(gradient_db, arrays);
        SectionRequest r;
        r.survey = load;
        r.variable = 2;
        r.value_code = kValueMean;
        // The window's turns as the section command and its colour section give them.
        KeepAlive turn(ui);
        const SectionTable table = build_section_table(arrays, r, [&turn] { turn(); });
        PseudosectionRequest p;
        p.survey = load;
        p.variable = 2;
        p.value_code = kValueMean;
        const Pseudosection colour = build_pseudosection(arrays, p, [&turn] { turn(); });
        if (table.cells.empty() && colour.stations.empty()) std::fprintf(stderr, "the section is empty\n");
    }

    // Open a survey as the command line and File > Open do, to the first
    // frame the window can paint; closed again after each run.
    void open_survey() {
        if (!app_) {
            const std::string config = output_folder() + "/config";
            std::filesystem::create_directories(config);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            app_ = std::make_unique<ui::Application>();
            ui::connect_commands(*app_);
            app_->start_up(output_folder());
            app_->set_interaction(&ui);
        }
        const auto start = Clock::now();
        ui.first_frame_at.reset();
        ui.first_frame_test = [this] {
            return app_->working_form().showing_frame() == "Frame_store_3" &&
                   app_->main_form().windowTitle().contains(QString::fromStdString(path_));
        };
        ui::open_survey_file(*app_, path_);
        QApplication::processEvents();  // the first frame, unless the window painted it already
        const auto frame = ui.first_frame_at.value_or(Clock::now());
        ui.first_frame_test = nullptr;
        first_frame_seconds.push_back(std::chrono::duration<double>(frame - start).count());
        if (!app_->run.database_open) std::abort();
    }
    std::vector<double> first_frame_seconds;  // of each open: no yields, with yields, no yields
    void close_survey() {
        if (app_ && app_->run.database_open) app_->main_form().action("menu_close_database")->trigger();
    }

    // A gradient survey of the same size: lines of 10,000 readings, each
    // line a level of the whole-survey load, stations 25 m apart.
    void make_gradient_survey(long long rows) {
        const std::string path = output_folder() + "/gradient.mdb";
        std::filesystem::remove(path);
        gradient_db.create(path);
        gradient_db.begin();
        create_schema(gradient_db, "Gradient Array");
        for (const auto& sql : data_type_column_statements("Time Domain", "Gradient Array")) gradient_db.execute(sql);
        Statement reading = gradient_db.prepare(
            "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, BaseLine, TransmitterLine, C1, C2, "
            "P1, P2, FieldMask, ReadingSense, BlockNumber, TransmitterCurrent, PrimaryVoltage, ApparentResistivity, "
            "TotalChargeability, Mx, M1, M2, M3) "
            "VALUES (?, ?, ?, ?, ?, ?, -2000, 27000, ?, ?, 'RAW', 1, 1, ?, 50, ?, ?, ?, ?, ?, ?)");
        Statement mask = gradient_db.prepare(
            "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, "
            "Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, 'RAW', ?, ?, ?, 'RAW', 'RAW', 'RAW', "
            "'RAW', '    ', '    ', '    ', '    ', '    ')");
        Statement line_row = gradient_db.prepare(
            "INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType, FixedTxX, FixedTxX2, FixedTxY) "
            "VALUES (?, ?, 25, 'Gradient Array', 'Time Domain', -2000, 27000, 5000)");
        for (long long i = 0; i < rows; ++i) {
            const long long k = i / kReadingsPerLine;
            const double level = 100.0 * static_cast<double>(k);
            const std::string line = std::to_string(100 * k);
            const double station = 25.0 * static_cast<double>((i % kReadingsPerLine) / 3);
            const double m = 10.0 + static_cast<double>(i % 5);
            if (i % kReadingsPerLine == 0) {
                line_row.reset(true);
                line_row.bind(1, k + 1).bind(2, line);
                line_row.execute();
            }
            reading.reset(true);
            reading.bind(1, i + 1).bind(2, line).bind(3, station).bind(4, level).bind(5, level).bind(6, level + 50)
                .bind(7, station - 12.5).bind(8, station + 12.5).bind(9, i % 97 == 0 ? 0.2 : 2.5)
                .bind(10, 100.0 + static_cast<double>(i % 3)).bind(11, m).bind(12, m).bind(13, m).bind(14, m + 1)
                .bind(15, m + 2);
            reading.execute();
            mask.reset(true);
            mask.bind(1, i + 1).bind(2, line).bind(3, station).bind(4, level);
            mask.execute();
        }
        gradient_db.commit();
        gradient_survey = survey;
        gradient_survey.array_type = "Gradient Array";
    }

private:
    // The readings' electrodes, which the fill leaves out and the current
    // walk of the inversion writers needs: dipoles of 25 m about each plot point.
    void place_electrodes() {
        if (electrodes_placed_) return;
        electrodes_placed_ = true;
        db.execute("UPDATE [Readings Data Table] SET c2 = PlotPoint - NLevel * 12.5, c1 = PlotPoint - NLevel * 12.5 - 25, "
                   "p1 = PlotPoint + NLevel * 12.5, p2 = PlotPoint + NLevel * 12.5 + 25");
    }
    bool electrodes_placed_ = false;
    // Moves a file or folder out of the way at once and removes it on a thread.
    void discard(const std::string& path) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return;
        const std::string away = path + ".discarded" + std::to_string(discarding_.size());
        std::filesystem::rename(path, away, ec);
        if (ec) return;
        discarding_.emplace_back([away] { std::filesystem::remove_all(away); });
    }
    std::vector<std::thread> discarding_;
    LineArrays section_arrays_;
    static std::string archive_path(const std::string& path) {
        return std::filesystem::path(path).replace_extension("ipa").string();
    }
    std::string output_folder() {
        if (out_dir_.empty()) {
            out_dir_ = (std::filesystem::temp_directory_path() /
                        ("bench_responsiveness_out_" + std::to_string(::getpid()))).string();
            std::filesystem::create_directories(out_dir_);
        }
        return out_dir_;
    }
    std::string path_;
    std::string out_dir_;
    std::string archive_;
    std::unique_ptr<ui::Application> app_;
};

// KORVEL_BENCH_ONLY=text: only the commands whose name holds it.
bool wanted(const char* name) {
    const char* only = std::getenv("KORVEL_BENCH_ONLY");
    return !only || std::string(name).find(only) != std::string::npos;
}

void print(const char* name, const Figures& f) {
    std::printf("%-28s %8.3f s  longest gap %6.1f ms  %6lld yields  no yields %8.3f s  cost %+5.1f %%  counts %lld%s\n",
                name, f.seconds, f.gap * 1000.0, f.yields, f.plain, 100.0 * (f.seconds - f.plain) / f.plain,
                f.progress, f.left_shown ? " (left in the status bar)" : "");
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
    // Every output kind, the survey built from an archive, the site map, the
    // section of a whole gradient survey, and opening a survey.
    const std::pair<const char*, OutputKind> per_line[] = {
        {"UBC output (one line)", OutputKind::ubc},         {"Zonge output (one line)", OutputKind::zonge},
        {"Unified output (one line)", OutputKind::unified}, {"Res2dinv output (one line)", OutputKind::res2dinv}};
    if (wanted("Geosoft output (all lines)"))
        print("Geosoft output (all lines)", b.measure([&] { b.output_of(OutputKind::geosoft, false); }));
    if (wanted("Geosoft sections (all lines)"))
        print("Geosoft sections (all lines)", b.measure([&] { b.output_of(OutputKind::geosoft, false, 2); }));
    for (const auto& [name, kind] : per_line)
        if (wanted(name)) print(name, b.measure([&, kind = kind] { b.output_of(kind, false); }));
    if (wanted("Archive File (read back)")) print("Archive File (read back)", b.measure([&] { b.build_from_archive(); }));
    if (wanted("Open a survey")) {
        b.close_survey();
        const Figures f = b.measure([&] {
            b.close_survey();
            b.open_survey();
        });
        print("Open a survey", f);
        if (b.first_frame_seconds.size() == 3)
            std::printf("%-28s first frame %.3f s (with yields), %.3f s and %.3f s (no yields)\n", "", 
                        b.first_frame_seconds[1], b.first_frame_seconds[0], b.first_frame_seconds[2]);
        b.close_survey();
    }
    const char* const gradient[] = {"XYZ output (gradient, all)", "UBC output (gradient, all)",
                                    "Zonge output (gradient, all)", "Geosoft output (gradient, all)",
                                    "Site map (gradient)", "Section (gradient, all)"};
    if (std::any_of(std::begin(gradient), std::end(gradient), [](const char* n) { return wanted(n); })) {
        std::printf("building a gradient survey of %lld readings...\n", rows);
        b.make_gradient_survey(rows);
        Database* g = &b.gradient_db;
        const std::pair<const char*, OutputKind> whole[] = {{gradient[0], OutputKind::xyz},
                                                            {gradient[1], OutputKind::ubc},
                                                            {gradient[2], OutputKind::zonge},
                                                            {gradient[3], OutputKind::geosoft}};
        for (const auto& [name, kind] : whole)
            if (wanted(name)) print(name, b.measure([&, kind = kind] { b.output_of(kind, true); }, g));
        if (wanted(gradient[4])) print(gradient[4], b.measure([&] { b.site_map(); }, g));
        if (wanted(gradient[5])) print(gradient[5], b.measure([&] { b.gradient_section(); }, g));
    }
    return 0;
}
