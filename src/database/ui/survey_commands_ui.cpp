#include "database/ui/survey_commands_ui.h"

#include "database/line_info.h"
#include "database/processing_log.h"
#include "database/ui/survey_form_commands.h"
#include "shell/file_paths.h"
#include "shell/number_text.h"
#include "database/ui/database_app.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

SurveyCommandHooks command_hooks(DatabaseApp& app) {
    SurveyCommandHooks h;
    h.close_notes_window = [&app] { app.close_notes_window(); };
    h.regenerate_mask = [&app] {
        if (app.hooks.regenerate_mask) app.hooks.regenerate_mask();
    };
    h.compute_statistics = [&app] {
        if (app.hooks.compute_statistics) app.hooks.compute_statistics();
    };
    h.set_working_mode = [&app](int mode) { app.set_working_mode(mode); };
    h.save_database = [&app] {
        auto files = app.file_context();
        save_database_command(files);
    };
    h.reopen_database = h.save_database;
    return h;
}

// The create frame's contents, placed once in the opening frame.
void build_create_frame(DatabaseApp& app) {
    auto* holder = app.working_form().findChild<QGroupBox*>("Frame_createdatabase");
    if (!holder || holder->findChild<QLineEdit*>("Text_databasename")) return;
    auto* layout = holder->layout() ? holder->layout() : new QVBoxLayout(holder);
    auto* text = new QLabel(kCreateDatabaseText);
    text->setObjectName("Label_createdatabase");
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel("Database Root Name"));
    auto* name = new QLineEdit;
    name->setObjectName("Text_databasename");
    name_row->addWidget(name, 1);
    static_cast<QVBoxLayout*>(layout)->addLayout(name_row);

    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(new QLabel("Database Location"));
    auto* folder = new QLineEdit;
    folder->setObjectName("Text_databaselocation");
    folder_row->addWidget(folder, 1);
    auto* browse = new QPushButton("Browse ...");
    browse->setObjectName("Command_databaselocation");
    folder_row->addWidget(browse);
    static_cast<QVBoxLayout*>(layout)->addLayout(folder_row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("Command_createcancel");
    auto* create = new QPushButton("Create Database");
    create->setObjectName("Command_createdatabase");
    create->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    static_cast<QVBoxLayout*>(layout)->addLayout(buttons);

    QObject::connect(browse, &QPushButton::clicked, holder, [&app] {
        app.run_command("Command_databaselocation", [&app] {
            const auto chosen = app.interaction().choose_folder("Database Location",
                                                                app.form["Text_databaselocation"].text);
            if (chosen) app.form["Text_databaselocation"].text = *chosen;
        });
    });
    QObject::connect(cancel, &QPushButton::clicked, holder, [&app] {
        app.run_command("Command_createcancel", [&app] {
            app.form["Frame_createdatabase"].visible = false;
            app.form["Picture_open"].visible = true;
        });
    });
    QObject::connect(create, &QPushButton::clicked, holder,
                     [&app] { app.run_command("Command_createdatabase", [&app] { create_database(app); }); });
}

}  // namespace

SurveyWork survey_work(DatabaseApp& app) {
    return SurveyWork{app.shell, app.survey, app.survey_header, app.thresholds, app.lines, app.line_flags,
                      app.interaction()};
}

bool import_line_header(DatabaseApp& app) {
    app.line_flags = LineFormFlags{};
    LineInfoForm form(app.lines, app.line_flags, {app.survey_header.array_type, app.survey_header.downhole == 1});
    return run_line_header_form(form, app.interaction()) && !app.line_flags.cancelled;
}

void new_database(DatabaseApp& app) {
    auto files = app.file_context();
    if (!file_command_preamble(files, true)) return;
    std::vector<float> ordinates;
    const bool accepted = show_header_form(&app.main_form(), app.interaction(), app.survey_header,
                                           HeaderFormUse::new_survey, header_form_links(app, ordinates));
    if (!accepted) {
        app.form["Picture_open"].visible = true;
        return;
    }
    survey_texts_from_header(app.run, app.survey_header);
    app.form["Picture_open"].visible = false;
    auto work = survey_work(app);
    show_accepted_header(work);
    build_create_frame(app);
    const CreateDatabaseRequest proposal = proposed_database(app.run.header_file_path);
    app.form["Frame_createdatabase"].visible = true;
    app.form["Label_createdatabase"].text = kCreateDatabaseText;
    app.form["Text_databasename"].text = proposal.root_name;
    app.form["Text_databaselocation"].text = proposal.folder;
}

void create_database(DatabaseApp& app) {
    auto work = survey_work(app);
    auto files = app.file_context();
    CreateDatabaseRequest request{app.form["Text_databasename"].text, app.form["Text_databaselocation"].text};
    create_database_command(work, files, request);
}

void connect_survey_commands(DatabaseApp& app) {
    app.on_reset.push_back([&app] {
        auto work = survey_work(app);
        reset_survey_values(work);
    });
    app.on_database_opened.push_back([&app] {
        auto work = survey_work(app);
        load_survey(work);
    });
    app.processing_log_text = [&app] {
        return app.survey.db.is_open() ? processing_log_text(app.survey.db) : std::string("Processing Information\r\n\r\n");
    };
    app.on_command("menu_new_database", [&app] { new_database(app); });
    app.on_command("menu_line_header", [&app] {
        auto work = survey_work(app);
        line_header_command(work);
    });
    app.on_group_command(kGroupDeleteLine, [&app](int index) {
        auto work = survey_work(app);
        delete_line_command(work, index, command_hooks(app));
    });
    app.on_command("menu_remove_duplicates", [&app] {
        auto work = survey_work(app);
        remove_duplicates_command(work, command_hooks(app));
    });
    app.on_command("menu_copy_baseline", [&app] {
        auto work = survey_work(app);
        copy_baseline_command(work, command_hooks(app));
    });
}

}  // namespace korvel::ui
