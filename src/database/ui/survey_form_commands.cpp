/*
 * Connects the "&Header" command to the survey header form. header_form_links fills the form's
 * links with lambdas that capture the application by reference, and edit_survey_header brings the
 * mask state up to date, shows the form for editing, then carries a changed mask channel back into
 * the run state. The ordinates vector is filled before the form shows and its address is kept in
 * the links, so it must outlive the showing.
 */
#include "database/ui/survey_form_commands.h"

#include "database/processing_log.h"
#include "database/server_address.h"
#include "database/survey_header_store.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "database/ui/database_app.h"
#include "database/server_address.h"
#include "shell/ui/main_form.h"

namespace korvel::ui {

namespace {

// True only when the run state says a database is open and the connection agrees; both the store
// link and the mask regeneration depend on it.
bool database_open(DatabaseApp& app) { return app.run.database_open && app.survey.db.is_open(); }

}  // namespace

HeaderFormLinks header_form_links(DatabaseApp& app, std::vector<float>& ordinates) {
    // Empty when the application has no window_ordinates source.
    ordinates = app.window_ordinates ? app.window_ordinates() : std::vector<float>{};
    HeaderFormLinks links;
    links.run = &app.run;
    links.thresholds = &app.thresholds;
    links.ordinates = &ordinates;
    links.windows_emptied = [&app] {
        if (app.clear_windows) app.clear_windows();
    };
    links.file_context = [&app] {
        HeaderFileContext context;
        context.database_file_name = survey_file_name(app.run.database_path);
        context.version_text = app.run.version_text;
        context.today = format_dd_mm_yyyy(today_day_number());
        // The line summaries and line blocks of the open survey.
        if (app.run.database_open) context.line_list = &app.lines;
        return context;
    };
    links.store_header = [&app] {
        // Without an open database the edited header stays in memory; nothing is stored and no
        // edit is recorded.
        if (!database_open(app)) return;
        store_survey_header(app.survey.db, app.survey_header, app.run.version_text,
                            app.prefs.geosoft_convention);
        record_header_edit(app.survey.db, now_day_number());
    };
    return links;
}

void edit_survey_header(DatabaseApp& app) {
    RunState& run = app.run;
    // Mask flags behind the thresholds the form shows must be current.
    if (database_open(app) && !run.new_database && !run.mask_up_to_date && app.hooks.regenerate_mask)
        app.hooks.regenerate_mask();
    // The threshold pages head their channel column with the survey's time channel.
    app.thresholds.mask_channel = run.mask_channel;
    app.thresholds.mask_channel_label = run.mask_channel_label;

    std::vector<float> ordinates;
    show_header_form(&app.main_form(), app.interaction(), app.survey_header, HeaderFormUse::edit_header,
                     header_form_links(app, ordinates));

    // The form can change the channel through the thresholds; the run then takes it and rebuilds
    // the label from the header's receiver model as it stands after the form.
    if (app.thresholds.mask_channel != run.mask_channel) {
        run.mask_channel = app.thresholds.mask_channel;
        run.mask_channel_label = mask_channel_name(run.mask_channel, app.survey_header.rx_model);
    }
}

void connect_survey_form_commands(DatabaseApp& app) {
    // The command handling closes the notes window first.
    app.on_command("menu_define_survey", [&app] { edit_survey_header(app); });
}

}  // namespace korvel::ui
