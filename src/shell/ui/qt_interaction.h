#pragma once
// Answers the core's questions with Qt dialogs.

#include "shell/interaction.h"
#include "shell/progress_note.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;
class QProgressBar;

namespace korvel::ui {

QString to_qt(const std::string& text);
std::string from_qt(const QString& text);
// "Desc (*.a)|*.a|All files (*.*)|*.*" -> "Desc (*.a);;All files (*.*)"
QString qt_filter(const std::string& filter);

// Runs the work of a dialog's button: an error thrown inside it (a database
// error) is reported through `ui` rather than travelling through the
// dialog's event loop. False when the work failed.
bool report_errors(Interaction& ui, const std::function<void()>& work);

class QtInteraction : public Interaction {
public:
    explicit QtInteraction(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }

    void message(const std::string& text, const std::string& title, MessageIcon icon) override;
    Answer ask_yes_no(const std::string& text, const std::string& title, MessageIcon icon) override;
    Answer ask_yes_no_cancel(const std::string& text, const std::string& title,
                             MessageIcon icon) override;
    Answer ask_yes_no_default_no(const std::string& text) override;
    Answer ask_overwrite(const std::string& text, bool with_cancel) override;
    std::optional<std::string> input_box(const std::string& prompt, const std::string& title,
                                         const std::string& default_text) override;
    std::optional<std::string> ask_password(const std::string& prompt, const std::string& title) override;
    PerLineInput input_box_per_line(const std::string& prompt, const std::string& title,
                                    const std::string& default_text, const LinePosition& where) override;
    std::vector<std::string> choose_files(const FileRequest& request) override;
    std::optional<std::string> choose_folder(const std::string& title,
                                             const std::string& initial_folder) override;
    void set_busy(bool busy) override;
    // Ends any busy state left by a command that failed part way.
    void reset_busy();
    void yield() override;
    void repaint() override;
    void status(const std::string& text) override;
    // A bar in the main window's status bar; it hides when done reaches total.
    // While one statement runs long the bar turns busy and the status bar
    // says how long the wait has been (see ProgressNote).
    void progress(long long done, long long total, const std::string& caption) override;
    // The command ended: its count and any wait leave the status bar.
    void end_progress();
    // Whether the survey being worked on is on a server (names the wait).
    std::function<bool()> survey_on_server;
    bool edit_time_channels(TimeChannelsEditor& editor) override;
    bool line_header_form(LineInfoForm& form) override;

    // The dialogs of higher subsystems; the application fills these in
    // (unset, the question is cancelled).
    std::function<bool(TimeChannelsEditor&, QWidget* parent)> time_channels_dialog;
    std::function<bool(LineInfoForm&, QWidget* parent)> line_header_dialog;

private:
    QWidget* parent_;
    int busy_depth_ = 0;
    QPointer<QProgressBar> progress_;
    ProgressNote note_;
    bool wait_shown_ = false;  // the bar is busy and the status bar shows the wait
    QString shown_text_;       // what the count or the wait last put in the status bar
    // Ends a wait shown once the statement's repaints stop (the statement
    // is done: a message box or the next step follows).
    std::unique_ptr<QTimer> wait_over_;

    QProgressBar* progress_bar();
    // The count as the bar and the status bar show it, or the wait (which
    // only a statement's repaint may start showing).
    void show_note(bool may_start_wait = false);
};

}  // namespace korvel::ui
