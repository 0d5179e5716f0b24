#include "database/ui/database_app.h"

namespace korvel::ui {

DatabaseApp::DatabaseApp() {
    ShellApp::close_database = [this] {
        auto context = file_context();
        return close_open_database(context);
    };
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
