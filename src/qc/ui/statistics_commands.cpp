#include "qc/ui/statistics_commands.h"

#include "database/engine.h"
#include "qc/ui/qc_app.h"
#include "qc/ui/section_frame.h"
#include "qc/ui/statistics_frame.h"
#include "shell/date_time.h"
#include "shell/form_state.h"
#include "shell/ui/calendar_form.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"

namespace korvel::ui {

namespace {

SurveyDescription describe_survey(QcApp& app) {
    SurveyDescription d;
    d.data_type = app.run.survey_data_type;
    d.array_type = app.run.survey_array_type;
    d.receiver_model = app.run.survey_receiver_model;
    d.header_row = app.survey.db.scalar_long("SELECT COUNT(*) FROM [Survey Header]") > 0;
    return d;
}

}  // namespace

StatisticsFrame* statistics_frame(QcApp& app) {
    QWidget* holder = app.working_form().frame("Frame_store_3");
    return holder ? holder->findChild<StatisticsFrame*>() : nullptr;
}

void connect_statistics_commands(QcApp& app) {
    auto* frame = new StatisticsFrame(app.statistics, app.form);
    app.working_form().install_frame("Frame_store_3", frame);
    const auto show = [frame] { frame->refresh(); };

    app.hooks.compute_statistics = [&app, show] {
        if (!app.survey.db.is_open()) return;
        // The window shows the frame before its rows are counted: a large
        // survey's rows take seconds, and an opened survey paints at once.
        app.refresh();
        app.interaction().repaint();
        rebuild_survey_statistics(app.survey.db, app.form, app.statistics, describe_survey(app),
                                  app.processing.windows, app.log.is_open() ? &app.log : nullptr, &app.interaction());
        app.run.statistics_current = true;
        show();
    };
    app.reading_selection = [&app] {
        return current_reading_selection(app.survey.db, app.form, app.statistics.dates);
    };
    // The header file rewritten after an import carries the figures of the
    // summary the import has just refreshed.
    app.header_statistics = [&app] {
        if (!app.statistics.figures) return std::vector<HeaderStatisticsRow>{};
        return header_statistics_rows(*app.statistics.figures);
    };
    app.on_reset.push_back([&app, show] {
        app.statistics.reset();
        app.section_marks = SectionSelection{};
        show_statistics_labels(app.form, app.statistics);
        show_mask_variable_statistics(app.form, app.statistics);
        show();
    });
    QObject::connect(&app.working_form(), &MainMenu::frameShown, frame, [show](const QString& name) {
        if (name == "Frame_store_3") show();
    });

    // Every command: the shared handling, then the grids drawn again.
    const auto command = [&app, show](const char* name, std::function<void()> body) {
        app.run_command(name, [body = std::move(body), show] {
            body();
            show();
        });
    };
    const auto reload_days = [&app] {
        app.statistics.days = load_reading_dates(app.survey.db, line_choice(app.form));
    };
    StatisticsFrame::Commands& c = frame->commands;
    c.select_data = [&app, command, reload_days] {
        command("Command_selectlines", [&app, reload_days] {
            if (!app.survey.db.is_open()) return;
            open_line_selection(app.survey.db, app.form, app.statistics.dates);
            reload_days();
        });
    };
    c.move_line = [&app, command](bool from_included, int index) {
        command(from_included ? "List_included" : "List_excluded",
                [&app, from_included, index] { move_line(app.form, app.statistics.dates, from_included, index); });
    };
    c.add_all = [&app, command] {
        command("Command_addall", [&app] { add_all_lines(app.form, app.statistics.dates); });
    };
    c.remove_all = [&app, command] {
        command("Command_removeall", [&app] { remove_all_lines(app.form, app.statistics.dates); });
    };
    c.date_switch = [&app, command](int i) {
        command("Check_select_date_stats", [&app, i] { date_switch_clicked(app.form, app.statistics.dates, app.run, i); });
    };
    c.date_box_clicked = [&app, command](int i) {
        command("Text_select_date_stats", [&app, i] {
            const std::string box = "Text_select_date_stats_" + std::to_string(i);
            app.run.picked_date = parse_date_text(app.form[box].text).value_or(today_day_number());
            pick_date(&app.main_form(), app.run);
            if (!app.run.date_pick_cancelled) app.form[box].text = format_dd_mmm_yyyy(app.run.picked_date);
        });
    };
    // A refusal's message box takes the focus again; one check at a time.
    auto checking = std::make_shared<bool>(false);
    c.date_box_left = [&app, command, checking](int i) {
        if (*checking) return;
        *checking = true;
        command("Text_select_date_stats", [&app, i] {
            date_box_left(app.form, app.statistics.dates, app.interaction(), i);
        });
        *checking = false;
    };
    c.update_dates = [command, reload_days] { command("Command_update_date_list", reload_days); };
    c.reset_dates = [&app, command] {
        command("Command_reset_stats_dates", [&app] { reset_statistics_dates(app.form, app.statistics.dates, app.run); });
    };
    c.done = [&app, command] {
        command("Command_done_select_lines", [&app] {
            if (done_select_lines(app.form, app.statistics.dates, app.interaction(), app.run))
                app.set_working_mode(kModeStatistics);
        });
    };

    // Choosing another quantity in the mask-variable list shows its figures
    // and empties the section grid, which showed another quantity.
    const auto previous = app.working_form().control_changed;
    app.working_form().control_changed = [&app, previous](const std::string& name) {
        if (previous) previous(name);
        if (name != "Combo_maskvariable") return;
        if (!choose_mask_variable(app.form, app.statistics)) return;
        if (QWidget* holder = app.working_form().frame("Frame_section"))
            if (auto* section = holder->findChild<SectionFrame*>()) section->clear();
        app.refresh();
    };
}

}  // namespace korvel::ui
