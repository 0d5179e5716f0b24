#include "database/ui/database_app.h"

#include "database/server_address.h"
#include "database/statement_yield.h"

namespace korvel::ui {

void DatabaseApp::run_command_body(const std::function<void()>& body) {
    run.abort_requested = false;
    StatementYield alive(survey.db, interaction(), &run.abort_requested);
    try {
        body();
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::cancelled) throw;
        qt_interaction().reset_busy();  // the hourglass must not outlive the command
        interaction().message("Cancelled by the user (Esc); the survey is as it was before the command");
    }
    run.abort_requested = false;
}

DatabaseApp::DatabaseApp() {
    shell.survey_name = survey_display_name;
    qt_interaction().survey_on_server = [this] { return Database::is_server_survey(run.database_path); };
    // A survey server that wants a password neither ~/.pgpass nor
    // PGPASSWORD holds asks for it in a password box; it is never kept.
    Database::set_password_prompt([this](const std::string& address) {
        return interaction().ask_password(server_password_question(address), "Survey Server");
    });
    ShellApp::close_database = [this] {
        auto context = file_context();
        return close_open_database(context);
    };
}

DatabaseApp::~DatabaseApp() { Database::set_password_prompt({}); }

LineLoadSurvey DatabaseApp::line_load_survey() {
    LineLoadSurvey s;
    s.array_type = trim_text(run.survey_array_type);
    s.data_type = trim_text(run.survey_data_type);
    s.mask_channel = run.mask_channel == kMaskChannelUnset ? default_mask_channel(run.survey_receiver_model)
                                                           : run.mask_channel;
    if (windows_in_use) s.windows = windows_in_use();
    s.section_shown = form.showing_frame() == "Frame_section";
    return s;
}

FileCommandContext DatabaseApp::file_context() {
    FileCommandHooks h;
    h.close_notes_window = [this] { close_notes_window(); };
    h.regenerate_mask = [this] {
        if (hooks.regenerate_mask) hooks.regenerate_mask();
    };
    h.reset_run_state = [this] { reset_run_state(); };
    h.load_survey = [this] {
        for (auto& hook : on_database_opened)
            if (hook) hook();
    };
    h.configure_for_data_type = [this] { configure_for_data_type(); };
    h.set_working_mode = [this](int mode) { set_working_mode(mode); };
    h.open = open_hooks;
    h.close = close_hooks;
    if (!h.close.regenerate_mask)
        h.close.regenerate_mask = [this](SurveyDatabase&) {
            if (hooks.regenerate_mask) hooks.regenerate_mask();
        };
    return FileCommandContext{shell, survey, interaction(), std::move(h)};
}

}  // namespace korvel::ui
