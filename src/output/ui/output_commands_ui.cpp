#include "output/ui/output_commands_ui.h"

#include "database/server_address.h"
#include "database/file_commands.h"
#include "database/header_file.h"
#include "database/line_store.h"
#include "database/survey_header_store.h"
#include "database/threshold_store.h"
#include "database/server_address.h"
#include "output/archive.h"
#include "output/batch_export.h"
#include "output/output_file.h"
#include "output/ui/output_app.h"
#include "output/ui/output_frame.h"
#include "processing/recalculate.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/resistivity_only.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"
#include "shell/ui/main_menu.h"
#include "shell/ui/qt_interaction.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPalette>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel::ui {

using namespace output_controls;

namespace {

std::string archive_header_text(OutputApp& app) {
    HeaderFileData data;
    Database& db = app.survey.db;
    load_survey_header(db, data.header);
    load_thresholds(db, data.thresholds);
    data.ordinates = load_ordinates(db);
    data.line_headers = read_line_rows(db);
    HeaderFileContext ctx;
    ctx.database_file_name = survey_file_name(app.run.database_path);
    ctx.version_text = app.run.version_text;
    ctx.today = format_dd_mm_yyyy(today_day_number());
    std::string text = header_file_text(data, ctx);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The grid shows the variable list: the variable's text and the value's.
void show_grid(OutputApp& app, OutputFrame* frame) {
    QTableWidget* grid = frame->grid();
    const auto& vars = app.form[kGridVariable].entries;
    const auto& values = app.form[kGridValue].entries;
    const auto& entries = app.output_grid.entries();
    // The row the lists above the grid act on stands out.
    const int count = static_cast<int>(entries.size());
    const int chosen = app.output_grid.selected() > 0 ? app.output_grid.selected() - 1 : count;
    for (int r = 0; r < VariableGrid::kRows; ++r) {
        QString var, value;
        if (r < count) {
            const OutputEntry& e = entries[static_cast<std::size_t>(r)];
            for (const auto& v : vars) if (v.code == e.variable) { var = to_qt(v.text); break; }
            for (const auto& v : values) if (v.code == e.value_code) { value = to_qt(v.text); break; }
        }
        for (int c = 0; c < 2; ++c) {
            grid->removeCellWidget(r, c);
            auto* item = new QTableWidgetItem(c == 0 ? var : value);
            if (r == chosen) item->setBackground(grid->palette().color(QPalette::AlternateBase).darker(108));
            grid->setItem(r, c, item);
        }
    }
}

// The lists above the grid show the selected entry's choices.
void show_selected_entry(OutputApp& app) {
    const auto& entries = app.output_grid.entries();
    const int row = app.output_grid.selected();
    if (row < 1 || row > static_cast<int>(entries.size())) return;
    const OutputEntry& e = entries[static_cast<std::size_t>(row - 1)];
    app.form[kVariable].selected = e.position;
    app.form[kValue].select_code(e.value_code);
    app.refresh();
}

// An in-cell list over a grid cell, preset to the current choice.
void place_list(OutputApp& app, OutputFrame* frame, int row, int column) {
    QTableWidget* grid = frame->grid();
    const auto& list = app.form[column == 1 ? kGridVariable : kGridValue].entries;
    auto* combo = new QComboBox(grid);
    for (const auto& e : list) combo->addItem(to_qt(e.text), e.code);
    const auto& entries = app.output_grid.entries();
    // A new row's list shows no choice until one is made: the grid shows
    // only what the variable list holds.
    int preset = -1;
    if (row < static_cast<int>(entries.size()))
        preset = combo->findData(column == 1 ? entries[static_cast<std::size_t>(row)].variable
                                             : entries[static_cast<std::size_t>(row)].value_code);
    combo->setCurrentIndex(preset);
    grid->setCellWidget(row, column - 1, combo);
    QObject::connect(combo, &QComboBox::activated, combo, [&app, frame, combo, row, column](int index) {
        if (index < 0) return;
        const int code = combo->itemData(index).toInt();
        if (column == 1) app.output_grid.set_variable(row + 1, index, code);
        else app.output_grid.set_value(row + 1, code);
        show_grid(app, frame);
    });
    combo->showPopup();
}

void grid_clicked(OutputApp& app, OutputFrame* frame, int row, int column) {
    const int count = static_cast<int>(app.output_grid.entries().size());
    if (column == 0) {
        if (count > 0 && row == count - 1) app.output_grid.clear_last();
        show_grid(app, frame);
        return;
    }
    app.output_grid.select(row + 1);
    show_selected_entry(app);
    show_grid(app, frame);
    if (column == 1 && row <= count) place_list(app, frame, row, 1);
    if (column == 2 && row < count) place_list(app, frame, row, 2);
}

void show_output(OutputApp& app, OutputFrame* frame, OutputKind kind) {
    if (!app.run.database_open) return;
    if (app.hooks.regenerate_mask) app.hooks.regenerate_mask();
    const std::string header = kind == OutputKind::archive ? archive_header_text(app) : std::string();
    const WindowRange windows = app.windows_in_use ? app.windows_in_use() : WindowRange{};
    prepare_output_frame(app.form, kind, trim_text(app.survey_header.array_type), trim_text(app.survey_header.data_type),
                         survey_folder(app.run.database_path), header,
                         is_resistivity_only(app.survey_header.array_type, windows));
    app.output_kind = kind;
    app.set_working_mode(kModeOutput);
    show_grid(app, frame);
    app.refresh();
}

void output_to_file(OutputApp& app) {
    if (!app.run.database_open) return;
    app.form[kCounter].text = "0";
    if (uses_variable_list(app.output_kind)) {
        if (auto refusal = check_variable_list(app.output_grid.entries())) {
            app.interaction().message(*refusal);
            return;
        }
    }
    OutputSurvey sv = load_output_survey(app.survey.db);
    if (app.run.mask_channel != kMaskChannelUnset) sv.load.mask_channel = app.run.mask_channel;
    sv.convention = app.processing.plot_point_convention;
    sv.chargeability_method = app.processing.chargeability_method;
    sv.max_n_level = app.prefs.max_nlevel;
    sv.version = app.run.version_text;
    const OutputSettings settings = output_settings_from_form(app.form, app.output_kind, app.output_grid);
    LineArrays arrays;
    OutputJob job{app.survey.db, app.interaction(), arrays, sv, settings};
    job.stop = &app.run.abort_requested;
    job.show_counter = [&app](long n) {
        app.form[kCounter].text = std::to_string(n);
        app.refresh();
    };
    write_output(job);
}

void write_variable_list(OutputApp& app) {
    if (app.output_grid.entries().empty()) {
        app.interaction().message("The current list is empty");
        return;
    }
    OutputPathRequest req;
    req.title = "Enter Name Output Variable List File";
    req.filter = "Output Variable List File (*.var)|*.var|All files (*.*)|*.*";
    req.default_path = output_default_path(survey_folder(app.run.database_path), survey_file_stem(app.run.database_path), "var");
    req.extension = "var";
    auto path = ask_output_path(app.interaction(), req);
    if (!path) return;
    OutputFile out(*path);
    out.stream() << variable_list_text(app.output_grid.entries());
    if (!out.commit()) app.interaction().message(write_failure("An error occured while writing the variable list file", out));
}

void read_variable_list(OutputApp& app, OutputFrame* frame) {
    FileRequest req;
    req.title = "Enter Name input Variable List File";
    req.filter = "Input Variable List File (*.var)|*.var|All files (*.*)|*.*";
    req.initial_folder = survey_folder(app.run.database_path);
    auto chosen = app.interaction().choose_files(req);
    if (chosen.empty()) return;
    if (!file_exists(chosen.front())) {
        app.interaction().message("The specified file does not exist");
        return;
    }
    std::ifstream in(chosen.front(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto pairs = parse_variable_list(text.str());
    if (!pairs) {
        app.interaction().message("The specified file is not a variable list file");
        return;
    }
    const auto& vars = app.form[kGridVariable].entries;
    std::vector<OutputEntry> entries;
    for (const auto& [position, code] : *pairs) {
        if (position < 0 || position >= static_cast<int>(vars.size())) continue;
        entries.push_back({position, vars[static_cast<std::size_t>(position)].code, code});
    }
    app.output_grid.assign(std::move(entries));
    show_grid(app, frame);
}

// "&Archive File": a new survey built from an archive, then opened as File -> Open opens one.
void archive_file_command(OutputApp& app) {
    Interaction& ui = app.interaction();
    if (!archive_import_may_close_survey(ui, app.run.database_open, app.run.database_path)) return;
    FileCommandContext files = app.file_context();
    if (!file_command_preamble(files, true)) return;
    FileRequest req;
    req.title = "Enter IP Archive File";
    req.filter = "Archive Files (*.ipa)|*.ipa|All files (*.*)|*.*";
    req.initial_folder = ".";
    req.must_exist = true;
    auto chosen = ui.choose_files(req);
    if (chosen.empty()) return;
    const auto database = import_archive_file(
        chosen.front(), ui, app.run.version_text,
        [&ui](const std::string& proposed) -> std::optional<std::string> {
            FileRequest db_req;
            db_req.title = "Enter name of IP Database File to create";
            db_req.filter = kDatabaseFilter;
            db_req.initial_folder = file_folder(proposed);
            db_req.file_name = file_name(proposed);
            db_req.for_saving = true;
            auto name = ui.choose_files(db_req);
            if (name.empty()) return std::nullopt;
            return name.front();
        },
        [&] { return !app.run.database_open || close_open_database(files) >= 0; }, &app.run.abort_requested);
    if (!database) return;
    choose_and_open_database(files, *database);
    app.refresh();
}

}  // namespace

void connect_output_commands(OutputApp& app) {
    auto* frame = new OutputFrame;
    app.working_form().install_frame("Frame_store_1", frame);
    frame->grid_clicked = [&app, frame](int row, int column) { grid_clicked(app, frame, row, column); };

    const std::pair<const char*, OutputKind> menus[] = {
        {"menu_output_xyz", OutputKind::xyz}, {"menu_output_geosoft", OutputKind::geosoft},
        {"menu_output_ubc", OutputKind::ubc}, {"menu_output_zonge", OutputKind::zonge},
        {"menu_output_archive", OutputKind::archive}, {"menu_output_unified", OutputKind::unified},
        {"menu_output_res2dinv", OutputKind::res2dinv}};
    for (const auto& [menu, kind] : menus)
        app.on_command(menu, [&app, frame, kind = kind] { show_output(app, frame, kind); });
    app.on_command("menu_import_archive", [&app] { archive_file_command(app); });

    const auto button = [&app, frame](const char* name, std::function<void()> body) {
        auto* b = frame->findChild<QAbstractButton*>(name);
        if (!b) return;
        QObject::connect(b, &QAbstractButton::clicked, b, [&app, name, body] { app.run_command(name, body); });
    };
    // "Data to Output" and "Value to Output" write their choices into the
    // grid's selected row while the grid shows.
    for (const char* list : {kVariable, kValue}) {
        auto* combo = frame->findChild<QComboBox*>(list);
        if (!combo) continue;
        QObject::connect(combo, &QComboBox::activated, combo, [&app, frame] {
            if (!uses_variable_list(app.output_kind)) return;
            const auto* variable = frame->findChild<QComboBox*>(kVariable);
            const auto* value = frame->findChild<QComboBox*>(kValue);
            const auto& vars = app.form[kVariable].entries;
            const auto& values = app.form[kValue].entries;
            const int position = variable->currentIndex(), v = value->currentIndex();
            if (position < 0 || v < 0 || position >= static_cast<int>(vars.size()) ||
                v >= static_cast<int>(values.size()))
                return;
            app.output_grid.choose(position, vars[static_cast<std::size_t>(position)].code,
                                   values[static_cast<std::size_t>(v)].code);
            show_grid(app, frame);
        });
    }
    button("Command_output_data_to_file", [&app] { output_to_file(app); });
    button("Command_clearlastxyz", [&app, frame] { app.output_grid.clear_last(); show_grid(app, frame); });
    button("Command_clearxyzlist", [&app, frame] { app.output_grid.clear_all(); show_grid(app, frame); });
    button("Command_writexyzlist", [&app] { write_variable_list(app); });
    button("Command_readxyzlist", [&app, frame] { read_variable_list(app, frame); });
    button("Command_browse_output", [&app] {
        if (auto folder = app.interaction().choose_folder("Output File Location", app.form[kFolder].text)) {
            app.form[kFolder].text = *folder;
            app.refresh();
        }
    });
    app.on_reset.push_back([&app, frame] {
        app.output_grid.clear_all();
        show_grid(app, frame);
    });
}

}  // namespace korvel::ui
