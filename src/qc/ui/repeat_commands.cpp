#include "qc/ui/qc_app.h"
#include "qc/ui/repeat_editor_frame.h"
#include "qc/ui/repeat_graph_view.h"
#include "qc/ui/section_frame.h"

#include "qc/repeat_graph.h"
#include "shell/form_state.h"
#include "shell/ui/main_menu.h"

#include <QAbstractItemModel>
#include <QLayout>
#include <QTableView>

#include <exception>
#include <string>

namespace korvel::ui {

RepeatContext QcApp::repeat_context() {
    Database* db = run.database_open && survey.db.is_open() ? &survey.db : nullptr;
    RepeatSurvey s{line_load_survey(), trim_text(run.survey_receiver_model), thresholds};
    s.survey.override_app_res = threshold_state.override_app_res;
    return RepeatContext{form, run, line_arrays, threshold_state, db, interaction(), s, run.mask_channel_label,
                         prefs.default_plot};
}

RepeatEditorFrame* repeat_editor_frame(QcApp& app) {
    QWidget* holder = app.working_form().frame("Frame_repeat");
    return holder ? holder->findChild<RepeatEditorFrame*>() : nullptr;
}

namespace {

std::string chosen(const FormState& form, const char* name) {
    return form.has(name) ? form.at(name).selected_text() : std::string{};
}

// The section drawn again with the station the editor left selected.
void back_to_section(QcApp& app, int n, int p) {
    if (app.refresh_section) app.refresh_section();
    auto* grid = app.working_form().findChild<QTableView*>("Grid_display");
    if (!grid || !grid->model() || n < 1 || p < 1) return;
    const bool rip = trim_text(app.run.survey_array_type) == "RIP";
    // The section's rows may be only its levels with data.
    const auto* model = dynamic_cast<const SectionModel*>(grid->model());
    const int row = model ? model->table().row_of(n) : n - 1;
    const QModelIndex cell = grid->model()->index(row, rip ? grid->model()->columnCount() - 1 : p - 1);
    if (!cell.isValid()) return;
    grid->setCurrentIndex(cell);
    grid->scrollTo(cell);
}

}  // namespace

void connect_repeat_editor_commands(QcApp& app) {
    auto* frame = new RepeatEditorFrame(app.repeat);
    app.working_form().install_frame("Frame_repeat", frame);

    // The station's plot: the graph the repeat-type list names, in the
    // reading colours the toggle boxes take.
    auto* view = new RepeatGraphView;
    view->set_interaction(&app.interaction());
    frame->graph_area()->layout()->addWidget(view);
    frame->series_colour = [view](int reading) { return view->reading_colour(reading); };
    const auto draw = [&app, view] {
        if (!app.repeat.shown || !app.repeat.plot_shown) return;
        try {
            view->set_line_style(app.prefs.coloured_lines, app.prefs.dashed_lines, app.prefs.line_markers);
            StationGraphContext context = station_graph_context(
                app.line_arrays, app.repeat.editor, app.repeat.survey, app.processing.windows,
                app.repeat.channel_label, chosen(app.form, "Combo_transmitter_0"), chosen(app.form, "Combo_channel_0"));
            context.log_log = view->log_log();
            view->show_graph(station_graph(app.repeat.editor, context, app.prefs,
                                           app.form["Combo_repeattype"].selected_code(0)));
        } catch (const std::exception& e) {
            view->clear();
            app.interaction().message(kGraphFailureText + std::string(e.what()), "", MessageIcon::exclamation);
        }
    };
    // New plot settings and line styles show on the graph at once, and the
    // toggle boxes take the new colours.
    const auto redraw = [frame, draw] {
        frame->refresh();
        draw();
    };
    app.on_plot_settings.push_back(redraw);
    QObject::connect(view, &RepeatGraphView::log_log_changed, view, [draw] { draw(); });
    for (const char* style : {"menu_coloured_lines", "menu_dashed_lines", "menu_line_markers"})
        app.on_command(style, redraw);
    app.repeat_graph_visible = [&app, view] { return app.repeat.shown && app.repeat.plot_shown && view->isVisible(); };
    app.print_repeat_graph = [view](QPrinter& printer) { return view->print(printer); };
    app.repeat_editor_closed = [&app](int n, int p) { back_to_section(app, n, p); };

    app.on_reset.push_back([&app, frame] {
        app.repeat = RepeatEditorState{};
        app.rip_choice = RipChoice{};
        app.form["Frame_repeat"].visible = false;
        app.form["Frame_gradient"].visible = false;
        frame->refresh();
    });

    // Every command: the shared handling, then the frame drawn again. A
    // click that arrives while a command yields is refused there.
    const auto command = [&app, frame, draw](const std::string& name, std::function<void()> body) {
        app.run_command(name, [frame, draw, body = std::move(body)] {
            body();
            frame->refresh();
            draw();
        });
    };
    // Done and Cancel: the section takes over again on the station left.
    const auto closing = [&app](void (*finish)(RepeatContext&, RepeatEditorState&)) {
        return [&app, finish] {
            const int n = app.repeat.editor.level(), p = app.repeat.editor.plot_point_index();
            auto c = app.repeat_context();
            finish(c, app.repeat);
            if (app.repeat_editor_closed) app.repeat_editor_closed(n, p);
        };
    };

    // The section's double click opens the editor from inside its own
    // command, which the opening joins.
    app.open_station_editor = [&app, frame, draw](int n, int p) {
        const auto open = [&app, frame, draw, n, p] {
            auto c = app.repeat_context();
            open_repeat_editor(c, app.repeat, n, p);
            frame->refresh();
            draw();
        };
        if (app.command_running()) open();
        else app.run_command("open_repeat_editor", open);
    };

    RepeatEditorFrame::Commands& c = frame->commands;
    c.cell = [&app, command](int reading, int column, bool right) {
        command("Grid_repeats", [&app, reading, column, right] {
            repeat_cell_clicked(app.form, app.repeat, reading, column, right);
            if (!right) show_gradient_positions(app.form, app.repeat, reading);
        });
    };
    c.close_gradient = [&app, command] {
        command("Command_close_gradient", [&app] { hide_gradient_positions(app.form, app.repeat); });
    };
    // "Save Changes": the reading written and the line loaded again, then
    // the station shown again as the line now holds it.
    c.save_gradient = [&app, command] {
        command("Command_save_gradient", [&app] {
            RepeatEditorState& s = app.repeat;
            if (s.gradient_reading < 0 || !app.save_gradient_reading) return;
            auto ctx = app.repeat_context();
            save_edited_station(ctx, s);
            if (!app.save_gradient_reading(s.editor.row_slot(s.gradient_reading), typed_gradient_positions(app.form)))
                return;
            const int n = s.editor.level(), p = s.editor.plot_point_index();
            auto reloaded = app.repeat_context();
            if (!open_repeat_editor(reloaded, s, n, p)) {
                cancel_repeat_editor(reloaded, s);
                if (app.repeat_editor_closed) app.repeat_editor_closed(n, p);
            }
        });
    };
    c.toggle = [&app, command](int box) {
        command("Check_repeat", [&app, box] { repeat_toggle_clicked(app.form, app.repeat, box); });
    };
    c.scroll = [&app, command](int value) {
        command("HScroll_repeat", [&app, value] { set_toggle_offset(app.repeat, value); });
    };
    c.display = [&app, command] {
        command("Command_display_repeats", [&app] {
            auto ctx = app.repeat_context();
            display_repeats(ctx, app.repeat);
        });
    };
    c.step = [&app, command](int k) {
        const RepeatStep step = kRepeatSteps[k];
        command(step.control, [&app, step] {
            auto ctx = app.repeat_context();
            step_repeat_station(ctx, app.repeat, step.row_step, step.column_step);
        });
    };
    c.done = [command, closing] { command("Command_done_repeats", closing(&done_repeat_editor)); };
    c.cancel = [command, closing] { command("Command_cancel_repeats", closing(&cancel_repeat_editor)); };

    // Esc on the working form is Cancel while the editor is up and no
    // command runs; during a command it only asks that command to stop.
    MainMenu& working = app.working_form();
    const auto previous_escape = working.escape_pressed;
    working.escape_pressed = [&app, previous_escape, cancel = c.cancel] {
        if (previous_escape) previous_escape();
        if (!app.repeat.shown || app.command_running()) return;
        cancel();
        app.run.abort_requested = false;
    };

    // The RIP choosers of the section (0) and the editor (1): a combination
    // without readings is refused before the section or the editor takes it.
    // Another graph type draws the plot again.
    const auto previous_change = working.control_changed;
    working.control_changed = [&app, previous_change, command, frame, draw](const std::string& name) {
        int i = -1;
        RipChooser which = RipChooser::transmitter;
        for (int k = 0; k < 2; ++k) {
            if (name == "Combo_transmitter_" + std::to_string(k)) i = k;
            if (name == "Combo_channel_" + std::to_string(k)) {
                i = k;
                which = RipChooser::channel;
            }
        }
        if (name.rfind("Text_TxX", 0) == 0 || name.rfind("Text_RxX", 0) == 0 || name == "Text_TxY" ||
            name == "Text_RxY") {
            gradient_box_changed(app.form);
            app.refresh();
            return;
        }
        if (i < 0) {
            if (previous_change) previous_change(name);
            if (name == "Combo_repeattype" && app.repeat.shown) command(name, [] {});
            return;
        }
        RipOutcome outcome = RipOutcome::ignored;
        command(name, [&app, i, which, &outcome] {
            auto ctx = app.repeat_context();
            outcome = rip_choice_clicked(ctx, app.repeat, app.rip_choice, i, which);
        });
        // The section takes an accepted choice of its own choosers.
        if (i == 0 && outcome == RipOutcome::accepted && previous_change) previous_change(name);
        if (outcome == RipOutcome::refused) app.refresh();
    };
}

}  // namespace korvel::ui
