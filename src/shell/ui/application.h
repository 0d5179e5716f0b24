#pragma once
// The application object: owns every run-wide state object and the main
// window, runs the shell's procedures (start-up, reset, modes, shut-down)
// and gives every subsystem one way to attach its commands.
//
// How a subsystem hooks in (src/<sub>/ui/<sub>_commands.cpp):
//
//   void connect_qc_commands(Application& app) {
//       app.on_command("menu_threshold_display", [&app] { app.set_working_mode(2); });
//       app.on_group_command(kGroupTimeChannel, [&app](int i) { ... });
//       app.hooks.regenerate_mask = [&app] { ... };
//       app.on_reset.push_back([&app] { app.qc.reset(); });
//       app.working_form().install_frame("Frame_store_2", new ThresholdFrame(app));
//   }
//
// and main.cpp calls it after the shell's own connect_shell_commands. State
// objects of other subsystems are added as members below, next to `shell`.

#include "database/file_commands.h"
#include "database/lifecycle.h"
#include "database/survey_header.h"
#include "database/line_list.h"
#include "database/thresholds.h"
#include "import/import_frame.h"
#include "import/import_state.h"
#include "processing/commands.h"
#include "shell/run_log.h"
#include "shell/shell_state.h"
#include "shell/ui/qt_interaction.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPrinter;

namespace korvel::ui {

class MainForm;
class MainMenu;
class NotesWindow;
class HelpWindow;

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // ---- state, owned here for the whole run
    ShellState shell;
    RunState& run = shell.run;
    Preferences& prefs = shell.prefs;
    MenuState& menus = shell.menus;
    FormState& form = shell.form;
    RunLog log;
    SurveyDatabase survey;  // the open survey database and its standing record sets
    ProcessingState processing;  // window table, decoupling in force, processing choices
    SurveyHeader survey_header;  // the survey header values of the open (or new) survey
    Thresholds thresholds;       // the current threshold set
    LineList lines;              // the survey's lines, the current line header
    LineFormFlags line_flags;    // what the line header form tells the import
    ImportState import;          // the import options and the read statistics
    ImportFrame import_frame;    // what the "Import IP Data" frame holds
    ImportMenuChecks import_menu;  // the import options' check marks

    // ---- the windows and the dialogs' answerer
    MainForm& main_form() { return *main_; }
    MainMenu& working_form();
    Interaction& interaction() { return answerer_ ? *answerer_ : ui_; }
    QtInteraction& qt_interaction() { return ui_; }
    // Tests answer the program's questions from a script instead of dialogs
    // (nullptr returns to the dialogs).
    void set_interaction(Interaction* answerer) { answerer_ = answerer; }

    // ---- what other subsystems do at the shell's request
    ShellHooks hooks;
    std::vector<std::function<void()>> on_reset;      // after the shell's reset_run_state
    std::vector<std::function<void()>> on_configure;  // after configure_for_data_type
    std::function<WindowRange()> windows_in_use;      // time-domain windows of the survey
    std::function<std::string()> survey_a_spacing;    // survey a spacing as shown
    // Closes the open database; a negative status means the run must go on.
    // Set to the database close with the hooks below; tests may replace it.
    std::function<int()> close_database;
    // Taking part in opening and closing a database: what the open and
    // close sequences call, and what runs once a database has opened (read
    // the survey header into the forms, fill the line list, show the
    // thresholds), in the order pushed.
    OpenHooks open_hooks;
    CloseHooks close_hooks;
    std::vector<std::function<void()>> on_database_opened;
    // The context the File-menu database commands run in.
    FileCommandContext file_context();
    // Builds the processing-log text for the notes window.
    std::function<std::string()> processing_log_text;

    // Runs `body` when the menu entry is chosen, with the handling every
    // command shares: the notes window closes first (unless the entry keeps
    // it), an error is reported in a message box, and the menus and the
    // working form show the state afterwards.
    void on_command(const std::string& menu_name, std::function<void()> body);
    void on_group_command(const std::string& group, std::function<void(int)> body);
    // The same handling for a button or other control's own signal.
    void run_command(const std::string& name, const std::function<void()>& body);

    // Shows the core state in the menus, caption and working form.
    void refresh();

    // ---- the shell's procedures
    // Shows the window, opens the log, reads the preferences, resets.
    void start_up(const std::string& program_folder);
    void reset_run_state();
    void configure_for_data_type();
    void set_working_mode(int mode);
    void show_file_menu(bool show);
    // Ends the run; false when it must go on (a close that failed).
    bool shut_down();
    bool has_shut_down() const { return shut_down_done_; }

    // ---- printing: the printer Print Setup chose, and what the graphs of
    // the statistics and section frames tell the Print command.
    QPrinter& printer();
    std::function<bool()> repeat_graph_visible;
    std::function<bool()> histogram_visible;
    std::function<void(QPrinter&)> print_histogram;
    // "&Print": nothing under the repeat graph, the histogram when it shows,
    // else the working form's image.
    void print();

    // ---- help: the page for the frame that shows, or a given page
    HelpWindow* show_help(const QString& page = {});

    // ---- the notes window (release notes or processing log)
    void show_notes_window(bool processing_log);
    void close_notes_window();
    NotesWindow* notes_window() const;

    // The main window's resize rule; public for tests.
    void main_window_resized();

private:
    QtInteraction ui_;
    Interaction* answerer_ = nullptr;
    std::unique_ptr<MainForm> main_;
    NotesWindow* notes_ = nullptr;
    QPointer<HelpWindow> help_;
    std::unique_ptr<QPrinter> printer_;
    bool shut_down_done_ = false;
    bool quitting_ = false;
};

// The shell's own commands: preferences, help, about, print, exit.
void connect_shell_commands(Application& app);

}  // namespace korvel::ui
