/*
 * Builds the main window and wires the shell's shared command handling, procedures and extra
 * windows around ShellState. The constructor connects the working form to the form state, routes
 * Esc from anywhere in the main window to run.abort_requested, and guards closing. on_command and
 * on_group_command register menu entries whose triggers all pass through run_command, which
 * refuses a second command, closes the notes window, reports exceptions and refreshes. start_up
 * follows construction: it shows the window, opens the log, reads preferences and resets.
 * shut_down closes the database, writes preferences and closes the log once; afterwards
 * shut_down_done_ lets later calls and close requests pass straight through.
 */
#include "shell/ui/shell_app.h"

#include "shell/date_time.h"
#include "shell/preferences.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"
#include "shell/ui/help_window.h"
#include "shell/ui/notes_window.h"
#include "shell/ui/printing.h"

#include <QAction>
#include <QKeyEvent>
#include <QPrinter>
#include <QApplication>
#include <QWindow>

#include <exception>

// The help pages are compiled into the ui library; a static library's
// resources are registered by hand.
static void register_help_pages() { Q_INIT_RESOURCE(help); }

namespace korvel::ui {

namespace {

// Esc pressed anywhere in the main window asks a long loop to stop. The
// main window is disabled while a loop runs, so the working form's own
// shortcut cannot see the key; the application-wide filter still does.
class EscapeWatcher : public QObject {
public:
    // Parented to the main window, the watcher is deleted with it; flag_ refers to
    // run.abort_requested.
    EscapeWatcher(QWidget* main, bool& flag) : QObject(main), main_(main), flag_(flag) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only keys aimed at widgets whose top-level window is the main window count, so Esc in a
        // separate top-level window such as a dialog is ignored.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == main_)
            flag_ = true;
        // Returning false lets the key travel on, so the form's own Esc handling still sees it
        // while the window is enabled.
        return false;
    }

private:
    QWidget* main_;
    bool& flag_;
};

}  // namespace

ShellApp::ShellApp() : main_(std::make_unique<MainForm>()) {
    register_help_pages();
    ui_.set_parent(main_.get());
    // Set before start_up reads the preferences from it and before shut_down writes them back; an
    // empty path skips the write.
    shell.prefs_path = preferences_path();

    MainMenu& working = working_form();
    working.attach(&shell.form);
    working.resize_in_progress = &shell.run.resize_in_progress;
    // Two routes set the same flag: the form's shortcut while the window is enabled, and the
    // application filter below while it is disabled.
    working.escape_pressed = [this] { run.abort_requested = true; };
    qApp->installEventFilter(new EscapeWatcher(main_.get(), run.abort_requested));
    // The smallest working area the forms are laid out for.
    working.setMinimumSize(kMinAreaWidthTwips / kTwipsPerPixel + 1,
                           kMinAreaHeightTwips / kTwipsPerPixel + 1);

    // Returning false keeps the window open. After shut_down a close passes at once; otherwise
    // shut_down is tried, and only if it refuses is the user asked whether to quit, and on yes
    // run.thresholds_changed is cleared and shut_down tried again.
    main_->close_requested = [this] {
        if (shut_down_done_) return true;
        // Closing the survey under a running command would pull it from
        // under the command's statements; Esc stops the command first.
        if (command_running_) {
            QApplication::beep();
            return false;
        }
        if (shut_down()) return true;
        if (interaction().ask_yes_no("Quit Korvel?", "", MessageIcon::question) != Answer::yes) return false;
        run.thresholds_changed = false;
        return shut_down();
    };
    main_->resized = [this] { main_window_resized(); };
}

ShellApp::~ShellApp() {
    log.close();
    // notes_ is deleted while main_ still exists, so its destroyed connection can still clear
    // notes_ and run.notes_window_open.
    delete notes_;
}

MainMenu& ShellApp::working_form() { return *main_->working_form(); }

void ShellApp::on_command(const std::string& menu_name, std::function<void()> body) {
    QAction* action = main_->action(menu_name);
    // An unknown menu name throws when the command is wired, not when the entry is chosen.
    if (!action) throw std::out_of_range("no menu entry " + menu_name);
    commands_.insert(menu_name);
    QObject::connect(action, &QAction::triggered, main_.get(),
                     [this, menu_name, body = std::move(body)] { run_command(menu_name, body); });
}

bool ShellApp::has_command(const std::string& menu_name) const {
    // With group "menu_window" registered, "menu_window_3" is a command: the text after the last
    // underscore is all digits; "menu_window_3a" is not.
    if (commands_.count(menu_name)) return true;
    // Group entries are named group + "_" + position.
    const auto cut = menu_name.rfind('_');
    return cut != std::string::npos && commands_.count(menu_name.substr(0, cut)) &&
           menu_name.find_first_not_of("0123456789", cut + 1) == std::string::npos;
}

void ShellApp::on_group_command(const std::string& group, std::function<void(int)> body) {
    commands_.insert(group);
    main_->on_group(group, [this, group, body = std::move(body)](int index) {
        // The inner lambda refers to the slot's own body; that holds because run_command calls it
        // before returning.
        run_command(group, [&body, index] { body(index); });
    });
}

void ShellApp::run_command(const std::string& name, const std::function<void()>& body) {
    // A trigger delivered while a running command yields to the event loop would re-enter here; it
    // is refused with a beep.
    if (command_running_) {
        QApplication::beep();
        return;
    }
    // The guard clears command_running_ on return and on stack unwinding, so a failed command does
    // not block every later one.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(command_running_);
    if (!command_keeps_notes_window(name)) close_notes_window();
    try {
        run_command_body(body);
    } catch (const std::exception& e) {
        // The hourglass and the disabled window must not outlive the command.
        ui_.reset_busy();
        // Only std::exception is caught; its what() text is the message.
        interaction().message(e.what(), "", MessageIcon::critical);
    }
    // Runs after both success and a reported error, so the count and any wait leave the status
    // bar.
    ui_.end_progress();
    // After shut_down the window is closing, so it is not refreshed.
    if (!shut_down_done_) refresh();
}

void ShellApp::refresh() {
    main_->apply(menus);
    working_form().apply(form);
}

void ShellApp::start_up(const std::string& program_folder) {
    // A first run opens at a comfortable size; later runs at the size the
    // working area had (read with the preferences below).
    main_->resize(1024, 720);
    main_->show();
    // Lets the shown window lay itself out, so the working form's size read below is the shown
    // one.
    QApplication::processEvents();

    run.time_channel_menu_count = 1;
    run.line_menu_count = 1;
    run.help_path = "qrc:/help/index.html";

    log.open(run_log_path(program_folder), format_general_date(now_day_number()));

    prefs = read_preferences(shell.prefs_path, run, interaction());
    // Stored sizes are in twips and are applied only when both exceed the minimum area. The window
    // changes by the area's difference: a window 1024 wide around an area 1000 wide, with a stored
    // width worth 1200 pixels, becomes 1024 − 1000 + 1200 = 1224.
    if (prefs.form_width > kMinAreaWidthTwips && prefs.form_height > kMinAreaHeightTwips) {
        const QSize area = working_form().size();
        main_->resize(main_->width() - area.width() + prefs.form_width / kTwipsPerPixel,
                      main_->height() - area.height() + prefs.form_height / kTwipsPerPixel);
    }
    reset_run_state();
}

// The core reset runs first, then each subsystem's on_reset hook in the order they were added;
// empty hooks are skipped.
void ShellApp::reset_run_state() {
    korvel::reset_run_state(shell, interaction());
    for (auto& hook : on_reset)
        if (hook) hook();
    refresh();
}

void ShellApp::configure_for_data_type() {
    // Unset providers fall back to no windows and to the spacing text in the form's Text_aspacing
    // field.
    const WindowRange windows = windows_in_use ? windows_in_use() : WindowRange{};
    const std::string spacing = survey_a_spacing ? survey_a_spacing() : form["Text_aspacing"].text;
    korvel::configure_for_data_type(shell, windows, spacing, interaction());
    for (auto& hook : on_configure)
        if (hook) hook();
    refresh();
}

void ShellApp::set_working_mode(int mode) {
    korvel::set_working_mode(shell, mode, hooks, interaction());
    for (auto& hook : on_working_mode)
        if (hook) hook(mode);
    refresh();
}

void ShellApp::show_file_menu(bool show) {
    korvel::show_file_menu(shell, show);
    refresh();
}

// A close_database that returns a negative status ends here before preferences or the log are
// touched, so the run continues as it was.
bool ShellApp::shut_down() {
    if (shut_down_done_) return true;
    if (run.database_open && close_database) {
        if (close_database() < 0) return false;
        run.database_open = false;
    }
    if (!shell.prefs_path.empty()) write_preferences(shell.prefs_path, prefs, run, interaction());
    log.close();
    shut_down_done_ = true;
    close_notes_window();
    if (!quitting_) {
        quitting_ = true;
        // main_->close calls close_requested again, which now returns true at once because
        // shut_down_done_ is set.
        main_->close();
        QCoreApplication::quit();
    }
    return true;
}

void ShellApp::main_window_resized() {
    const bool minimised = main_->windowState() & Qt::WindowMinimized;
    const QSize area = working_form().size();
    // The area plus the frame, in twips, is what decide_main_window_resize judges, along with
    // whether the window is minimised and whether a spring-back is under way.
    const auto decision = decide_main_window_resize(
        area.width() * kTwipsPerPixel + kFrameWidthTwips,
        area.height() * kTwipsPerPixel + kFrameHeightTwips, minimised, run.resize_in_progress);
    using Kind = ResizeDecision::Kind;
    if (decision.kind == Kind::accept) {
        prefs.form_width = decision.area_width;
        prefs.form_height = decision.area_height;
    } else if (decision.kind == Kind::spring_back) {
        // Raised so the nested resize caused below reaches decide_main_window_resize with the flag
        // set. An area 21 pixels short of the minimum grows the window by 21; a side already large
        // enough adds 0 through std::max.
        run.resize_in_progress = true;
        const int add_w = kMinAreaWidthTwips / kTwipsPerPixel + 1 - area.width();
        const int add_h = kMinAreaHeightTwips / kTwipsPerPixel + 1 - area.height();
        main_->resize(main_->width() + std::max(0, add_w), main_->height() + std::max(0, add_h));
        run.resize_in_progress = false;
    }
}

QPrinter& ShellApp::printer() {
    // Made on first use at high resolution and then kept, so Print Setup's choices carry over to
    // later prints.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void ShellApp::print() {
    // The repeat graph comes before the histogram, which comes before the form image; an unset
    // print_repeat_graph prints nothing and shows no message.
    if (repeat_graph_visible && repeat_graph_visible()) {
        if (print_repeat_graph && !print_repeat_graph(printer()))
            interaction().message(kNoPrinterMessage, "", MessageIcon::exclamation);
        return;
    }
    if (histogram_visible && histogram_visible()) {
        // print_histogram has no failure result, so no message follows it.
        if (print_histogram) print_histogram(printer());
        return;
    }
    if (!print_image(printer(), working_form().grab().toImage()))
        interaction().message(kNoPrinterMessage, "", MessageIcon::exclamation);
}

HelpWindow* ShellApp::show_help(const QString& page) {
    // help_ is a QPointer: if the help window is destroyed it reads null and a new one is made.
    if (!help_) help_ = new HelpWindow(main_.get());
    // An empty page picks the topic for the frame the working form shows.
    help_->show_topic(page.isEmpty() ? help_page_for_frame(to_qt(working_form().showing_frame()))
                                     : page);
    help_->show();
    help_->raise();
    help_->activateWindow();
    return help_;
}

NotesWindow* ShellApp::notes_window() const { return notes_; }

void ShellApp::show_notes_window(bool processing_log) {
    // A window already loaded keeps what it shows.
    if (notes_) {
        notes_->raise();
        notes_->activateWindow();
        return;
    }
    run.notes_show_processing_log = processing_log;
    notes_ = new NotesWindow(main_.get());
    if (processing_log)
        notes_->show_processing_log(processing_log_text ? processing_log_text() : std::string{});
    else
        notes_->show_release_notes();
    // Whenever the notes window is destroyed, by the user or by close_notes_window, the pointer
    // and the run flag are cleared.
    QObject::connect(notes_, &QObject::destroyed, main_.get(), [this] {
        notes_ = nullptr;
        run.notes_window_open = false;
    });
    run.notes_window_open = true;
    notes_->show();
}

void ShellApp::close_notes_window() {
    if (!notes_) return;
    NotesWindow* w = notes_;
    // Cleared before the delete, so the destroyed handler and anything it triggers see no window.
    notes_ = nullptr;
    run.notes_window_open = false;
    delete w;
}

}  // namespace korvel::ui
