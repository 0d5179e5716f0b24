#pragma once
// The shell's part of the application object: the shell's run-wide state,
// the main window, the shell's procedures (start-up, reset, modes,
// shut-down) and the one way every subsystem attaches its commands.
//
// Each subsystem's ui adds its own state on top of the one below it
// (DatabaseApp, ProcessingApp, ImportApp, then QcApp, OutputApp and
// LocationsApp); src/app/application.h puts them together. A subsystem's
// commands see the layer of its own subsystem and nothing above it:
//
//   void connect_qc_commands(QcApp& app) {
//       app.on_command("menu_threshold_display", [&app] { app.set_working_mode(2); });
//       app.on_group_command(kGroupTimeChannel, [&app](int i) { ... });
//       app.hooks.regenerate_mask = [&app] { ... };
//       app.on_reset.push_back([&app] { app.qc.reset(); });
//       app.working_form().install_frame("Frame_store_2", new ThresholdFrame(app));
//   }
//
// and src/app/composition.cpp calls it in the program's order.

#include "shell/run_log.h"
#include "shell/shell_state.h"
#include "shell/ui/qt_interaction.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QPrinter;

namespace korvel::ui {

class MainForm;
class MainMenu;
class NotesWindow;
class HelpWindow;

class ShellApp {
public:
    ShellApp();
    virtual ~ShellApp();
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // ---- state, owned here for the whole run
    ShellState shell;
    RunState& run = shell.run;
    Preferences& prefs = shell.prefs;
    MenuState& menus = shell.menus;
    FormState& form = shell.form;
    RunLog log;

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
    std::vector<std::function<void(int)>> on_working_mode;  // after set_working_mode, with the mode
    std::function<WindowRange()> windows_in_use;      // time-domain windows of the survey
    std::vector<std::function<void()>> on_plot_settings;  // after Plot Axis Limits stored new settings
    std::function<std::string()> survey_a_spacing;    // survey a spacing as shown
    // Closes the open database; a negative status means the run must go on.
    // The database layer sets it; tests may replace it.
    std::function<int()> close_database;
    // Builds the processing-log text for the notes window.
    std::function<std::string()> processing_log_text;

    // Runs `body` when the menu entry is chosen, with the handling every
    // command shares: the notes window closes first (unless the entry keeps
    // it), an error is reported in a message box, and the menus and the
    // working form show the state afterwards.
    void on_command(const std::string& menu_name, std::function<void()> body);
    void on_group_command(const std::string& group, std::function<void(int)> body);
    // True when choosing the entry runs a command (an entry of a group:
    // when the group has one).
    bool has_command(const std::string& menu_name) const;
    // The same handling for a button or other control's own signal. A
    // command asked for while another runs (a click delivered while a long
    // loop yields) is refused.
    void run_command(const std::string& name, const std::function<void()>& body);
    // Runs a command's body; a subsystem that owns work a long command
    // does (the survey's statements) wraps it here.
    virtual void run_command_body(const std::function<void()>& body) { body(); }
    bool command_running() const { return command_running_; }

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
    // Prints the repeat graph; false when the printer cannot start.
    std::function<bool(QPrinter&)> print_repeat_graph;
    // "&Print": the repeat graph when it shows (a Print that silently did
    // nothing there would leave the user guessing), the histogram when it
    // shows, else the working form's image.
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
    bool command_running_ = false;
    std::set<std::string> commands_;  // entries and groups with a command
    bool quitting_ = false;
};

// The shell's own commands: preferences, help, about, print, exit.
void connect_shell_commands(ShellApp& app);

}  // namespace korvel::ui
