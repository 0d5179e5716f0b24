#pragma once
// What the import benchmarks share: a new survey database, the clock, and
// the figures they print.

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/import_store.h"
#include "shell/run_state.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace korvel::bench {

inline void make_database(Database& db, const std::string& path, const std::string& array = "Dipole-Dipole") {
    std::filesystem::remove(path);
    db.create(path);
    create_schema(db, array);
    add_data_type_columns(db, "Time Domain", array);
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Readings per second of the import and of the raw inserts, and their ratio.
inline void print_import_figures(long n, double t_import, double t_raw) {
    std::printf("readings            %ld\n", n);
    std::printf("import              %.3f s  %.0f readings/s\n", t_import, n / t_import);
    std::printf("raw inserts         %.3f s  %.0f readings/s\n", t_raw, n / t_raw);
    std::printf("import / raw        %.2f\n", t_import / t_raw);
}

inline Statement prepare_mask_insert(Database& db) {
    return db.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, "
        "Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

// One "RAW" mask-flag row, as every reader writes it with its reading.
inline void insert_raw_mask(Statement& mask, long long id, const char* line, double plot_point, long long n_level) {
    mask.reset();
    mask.bind(1, id).bind(2, "RAW").bind(3, line).bind(4, plot_point).bind(5, n_level);
    for (int c = 6; c <= 9; ++c) mask.bind(c, "RAW");
    for (int c = 10; c <= 14; ++c) mask.bind(c, "    ");
    mask.execute();
}

// A reader's run into a new time-domain dipole-dipole survey: every line
// header form answered Done, nothing said.
struct ImportRun {
    struct NewLines : ImportHooks {
        bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
    };
    RunState run;
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    BatchInteraction ui;
    NewLines hooks;
    ImportContext ctx;

    ImportRun(Database& db, const std::string& receiver, float a_spacing, const std::string& program)
        : ui(BatchAnswers{}, program), ctx{db, run, header, lines, windows, im, ui, hooks} {
        run.survey_receiver_model = receiver;
        run.survey_data_type = "Time Domain";
        run.survey_array_type = "Dipole-Dipole";
        im.survey_a_spacing = a_spacing;
        ui.set_quiet(true);
    }
};

}  // namespace korvel::bench
