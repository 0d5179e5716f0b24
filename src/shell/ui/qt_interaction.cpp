/*
 * Implements the program's Interaction on Qt widgets: message and question boxes, text and
 * password input, file and folder choosers, and busy, status and progress reporting on the main
 * window. Free helpers convert strings and file filters and turn exceptions into error boxes.
 * ProgressNote holds counts and timing, show_note draws them on the status bar, and repaint also
 * pumps events through a gate that passes only Esc. set_busy nests through busy_depth_, so each
 * true needs a matching false or reset_busy.
 */
#include "shell/ui/qt_interaction.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>

#include <exception>

namespace korvel::ui {

QString to_qt(const std::string& text) { return QString::fromStdString(text); }
std::string from_qt(const QString& text) { return text.toStdString(); }

QString qt_filter(const std::string& filter) {
    const QStringList parts = to_qt(filter).split('|');
    QStringList entries;
    // Reads the filter as description|patterns pairs: "Data (*.bin;*.txt)|*.bin;*.txt" becomes
    // "Data (*.bin *.txt)". A last part with no partner is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        // Qt reads the patterns from the parentheses of the description and
        // splits them at spaces only: "(*.bin;*.txt)" would match no file.
        const qsizetype open = parts[i].indexOf('(');
        if (open >= 0)
            entries << parts[i].left(open).trimmed() + " (" + patterns + ")";
        else
            entries << parts[i] + " (" + patterns + ")";
    }
    // A filter with no pipe at all is passed to Qt unchanged.
    if (entries.isEmpty() && !filter.empty()) entries << to_qt(filter);
    return entries.join(";;");
}

// Runs work and turns a std::exception into a critical message box with the default caption, then
// returns false. Exceptions of other types are not caught here and pass on.
bool report_errors(Interaction& ui, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        ui.message(e.what(), "", MessageIcon::critical);
        return false;
    }
}

namespace {

QMessageBox::Icon qt_icon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::information: return QMessageBox::Information;
        case MessageIcon::exclamation: return QMessageBox::Warning;
        case MessageIcon::critical: return QMessageBox::Critical;
        case MessageIcon::question: return QMessageBox::Question;
        case MessageIcon::none: break;
    }
    return QMessageBox::NoIcon;
}

QString caption(const std::string& title) {
    // An empty title gets the program's default caption.
    return title.empty() ? QStringLiteral("IP DATABASE") : to_qt(title);
}

// While a box waits for its answer no command can run: the main window's
// menus show as disabled until it is answered.
class MenusWait {
public:
    explicit MenusWait(QWidget* parent) {
        auto* main = parent ? qobject_cast<QMainWindow*>(parent->window()) : nullptr;
        bar_ = main ? main->menuBar() : nullptr;
        // Only a bar that was enabled is remembered, so a nested wait, or a bar disabled
        // elsewhere, is not re-enabled by this destructor.
        if (bar_ && bar_->isEnabled()) bar_->setEnabled(false);
        else bar_ = nullptr;
    }
    ~MenusWait() {
        if (bar_) bar_->setEnabled(true);
    }
    MenusWait(const MenusWait&) = delete;
    MenusWait& operator=(const MenusWait&) = delete;

private:
    QMenuBar* bar_ = nullptr;
};

// A question must not be answered by a stray Esc meant for the loop.
Answer ask(QWidget* parent, const std::string& text, const std::string& title,
           MessageIcon icon, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    const MenusWait wait(parent);
    // Shows the arrow cursor over any wait cursor from set_busy while the box is open, and removes
    // it afterwards.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox box(qt_icon(icon), caption(title), to_qt(text), buttons, parent);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    const int result = box.exec();
    QApplication::restoreOverrideCursor();
    if (result == QMessageBox::Yes) return Answer::yes;
    if (result == QMessageBox::No) return Answer::no;
    // Any other button, or closing the box, counts as cancel; callers with only Yes and No turn
    // that into no.
    return Answer::cancel;
}

}  // namespace

void QtInteraction::message(const std::string& text, const std::string& title, MessageIcon icon) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox box(qt_icon(icon), caption(title), to_qt(text), QMessageBox::Ok, parent_);
    box.exec();
    QApplication::restoreOverrideCursor();
}

Answer QtInteraction::ask_yes_no(const std::string& text, const std::string& title,
                                 MessageIcon icon) {
    const Answer a = ask(parent_, text, title, icon, QMessageBox::Yes | QMessageBox::No);
    return a == Answer::cancel ? Answer::no : a;
}

Answer QtInteraction::ask_yes_no_cancel(const std::string& text, const std::string& title,
                                        MessageIcon icon) {
    return ask(parent_, text, title, icon,
               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

Answer QtInteraction::ask_yes_no_default_no(const std::string& text) {
    const Answer a = ask(parent_, text, "", MessageIcon::question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return a == Answer::cancel ? Answer::no : a;
}

Answer QtInteraction::ask_overwrite(const std::string& text, bool with_cancel) {
    const auto buttons = with_cancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                     : QMessageBox::Yes | QMessageBox::No;
    const Answer a = ask(parent_, text, "", MessageIcon::question, buttons, QMessageBox::No);
    // Without a Cancel button a closed box still reads as no, so only the three-button form can
    // return cancel.
    return !with_cancel && a == Answer::cancel ? Answer::no : a;
}

std::optional<std::string> QtInteraction::input_box(const std::string& prompt,
                                                    const std::string& title,
                                                    const std::string& default_text) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, caption(title), to_qt(prompt),
                                               QLineEdit::Normal, to_qt(default_text), &ok);
    if (!ok) return std::nullopt;
    return from_qt(text);
}

std::optional<std::string> QtInteraction::ask_password(const std::string& prompt, const std::string& title) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, caption(title), to_qt(prompt), QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return from_qt(text);
}

PerLineInput QtInteraction::input_box_per_line(const std::string& prompt, const std::string& title,
                                               const std::string& default_text, const LinePosition& where) {
    QDialog dialog(parent_);
    dialog.setObjectName("per_line_input");
    dialog.setWindowTitle(caption(title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* position = new QLabel(to_qt(line_position_text(where)));
    position->setObjectName("Label_position");
    layout->addWidget(position);
    layout->addWidget(new QLabel(to_qt(prompt)));
    auto* edit = new QLineEdit(to_qt(default_text));
    edit->setObjectName("Text_answer");
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    // This line as typed, every later line as proposed, without asking again.
    QPushButton* every = buttons->addButton("OK for &Every Line", QDialogButtonBox::AcceptRole);
    every->setObjectName("Command_every_line");
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    bool every_line = false;
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // every_line is captured by reference and read after exec returns. Both OK buttons accept the
    // dialog, while Cancel or closing it returns no text.
    QObject::connect(every, &QPushButton::clicked, &dialog, [&] {
        every_line = true;
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return {std::nullopt, false};
    return {from_qt(edit->text()), every_line};
}

std::vector<std::string> QtInteraction::choose_files(const FileRequest& request) {
    QFileDialog dialog(parent_, caption(request.title));
    dialog.setNameFilter(qt_filter(request.filter));
    // The joined filter is split back into its entries so that each appears as a separate choice
    // in the file-type list.
    dialog.setNameFilters(qt_filter(request.filter).split(";;"));
    if (!request.initial_folder.empty()) dialog.setDirectory(to_qt(request.initial_folder));
    // A name containing a wildcard is a pattern rather than a file, so it is not preselected.
    if (!request.file_name.empty() && request.file_name.find('*') == std::string::npos)
        dialog.selectFile(to_qt(request.file_name));
    if (!request.default_extension.empty() && request.default_extension != "*")
        dialog.setDefaultSuffix(to_qt(request.default_extension));
    dialog.setAcceptMode(request.for_saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.allow_multiple)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (request.must_exist)
        dialog.setFileMode(QFileDialog::ExistingFile);
    else
        dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own overwrite question is off unless the request asks for it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirm_overwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);

    std::vector<std::string> out;
    if (dialog.exec() != QDialog::Accepted) return out;
    for (const QString& f : dialog.selectedFiles()) out.push_back(from_qt(f));
    return out;
}

std::optional<std::string> QtInteraction::choose_folder(const std::string& title,
                                                        const std::string& initial_folder) {
    const QString dir = QFileDialog::getExistingDirectory(parent_, caption(title),
                                                          to_qt(initial_folder));
    if (dir.isEmpty()) return std::nullopt;
    return from_qt(dir);
}

void QtInteraction::set_busy(bool busy) {
    if (busy) {
        // Only the outermost true sets the wait cursor and disables the window, and only the
        // matching last false undoes it. A false at depth zero does nothing.
        if (busy_depth_++ == 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (parent_) parent_->window()->setEnabled(false);
        }
    } else if (busy_depth_ > 0 && --busy_depth_ == 0) {
        QApplication::restoreOverrideCursor();
        if (parent_) parent_->window()->setEnabled(true);
    }
}

void QtInteraction::reset_busy() {
    while (busy_depth_ > 0) set_busy(false);
}

void QtInteraction::yield() {
    QApplication::processEvents();
    // Each yield tells the note the work has turned, and redraws a wait that is already shown.
    note_.turned(ProgressNote::Clock::now());
    if (wait_shown_) show_note();
}

namespace {

// While a statement runs the window repaints but takes no input: what a
// click or a key would start could touch the survey in the middle of the
// statement. Esc alone gets through, to the application's Esc watcher,
// so that the statement can be stopped (on a server: cancelled there)
// without waiting for it to end. Other input is dropped, as the disabled
// window drops it.
class StatementInputGate : public QObject {
public:
    using QObject::QObject;
    bool closed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // With the gate open, or for events that are not input, nothing is filtered.
        if (!closed || !event->isInputEvent()) return QObject::eventFilter(watched, event);
        const auto type = event->type();
        const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
        // Returns true, which drops the event, for every input event except Esc key presses, key
        // releases and shortcut overrides.
        return !(key && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape);
    }
};

StatementInputGate* statement_input_gate() {
    // The QPointer goes null if the gate is destroyed along with qApp, so a later call makes a new
    // one. With no application object this returns null.
    static QPointer<StatementInputGate> gate;
    if (!gate && qApp) {
        // Installed after the Esc watcher, so it sees every event first.
        gate = new StatementInputGate(qApp);
        qApp->installEventFilter(gate);
    }
    return gate;
}

}  // namespace

void QtInteraction::repaint() {
    note_.repainted(ProgressNote::Clock::now());
    // A repaint may start showing a wait once the note says the statement has been waiting long
    // enough.
    if (wait_shown_ || note_.waiting(ProgressNote::Clock::now())) show_note(true);
    if (wait_shown_) {
        if (!wait_over_) {
            wait_over_ = std::make_unique<QTimer>();
            wait_over_->setSingleShot(true);
            QObject::connect(wait_over_.get(), &QTimer::timeout, [this] {
                note_.turned(ProgressNote::Clock::now());
                show_note();
            });
        }
        // While a wait is shown, each repaint restarts a single-shot timer of twice the repaint
        // gap. If no repaint comes in that time, the note is told the work turned and is redrawn,
        // which can end the wait display.
        wait_over_->start(2 * ProgressNote::kRepaintGap);
    }
    StatementInputGate* gate = statement_input_gate();
    if (!gate) return;
    gate->closed = true;
    // Events are processed with the gate closed, so the window repaints while only Esc input gets
    // through; the gate reopens straight after.
    QApplication::processEvents();
    gate->closed = false;
}

bool QtInteraction::edit_time_channels(TimeChannelsEditor& editor) {
    // False when no dialog function has been set.
    return time_channels_dialog && time_channels_dialog(editor, parent_);
}

bool QtInteraction::line_header_form(LineInfoForm& form) {
    return line_header_dialog && line_header_dialog(form, parent_);
}

void QtInteraction::status(const std::string& text) {
    if (!parent_) return;
    if (auto* main = qobject_cast<QMainWindow*>(parent_->window()))
        main->statusBar()->showMessage(to_qt(text));
}

void QtInteraction::progress(long long done, long long total, const std::string& caption) {
    note_.count(done, total, caption, ProgressNote::Clock::now());
    show_note();
}

void QtInteraction::end_progress() {
    note_.clear(ProgressNote::Clock::now());
    show_note();
}

QProgressBar* QtInteraction::progress_bar() {
    auto* main = parent_ ? qobject_cast<QMainWindow*>(parent_->window()) : nullptr;
    if (!main) return nullptr;
    if (!progress_) {
        progress_ = new QProgressBar(main->statusBar());
        progress_->setObjectName("ProgressBar_work");
        // The bar counts in thousandths of the total.
        progress_->setRange(0, 1000);
        progress_->setMaximumWidth(240);
        progress_->setTextVisible(true);
        // Created once and kept in the status bar; show_note hides and shows it afterwards.
        main->statusBar()->addPermanentWidget(progress_);
    }
    return progress_;
}

void QtInteraction::show_note(bool may_start_wait) {
    auto* main = parent_ ? qobject_cast<QMainWindow*>(parent_->window()) : nullptr;
    if (!main) return;
    QStatusBar* bar_line = main->statusBar();
    const auto now = ProgressNote::Clock::now();
    // Only a statement's repaints start showing a wait; anything else
    // keeps one already shown while it lasts.
    const bool waiting = note_.waiting(now) && (may_start_wait || wait_shown_);
    wait_shown_ = waiting;
    // With neither a wait nor a count, the bar hides and the status text that show_note put there
    // is cleared.
    if (!waiting && !note_.counting()) {
        if (progress_) progress_->hide();
        // A message of the command's own stays.
        if (bar_line->currentMessage() == shown_text_) bar_line->clearMessage();
        shown_text_.clear();
        return;
    }
    QProgressBar* bar = progress_bar();
    if (waiting) {
        // How much is left is not known: the bar moves without a value.
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, 1000);
        // For example, 37 done of 200 gives 37 * 1000 / 200 = 185, a bar value of 185 out of 1000.
        bar->setValue(static_cast<int>(note_.done() * 1000 / note_.total()));
    }
    bar->show();
    const QString text =
        to_qt(waiting ? note_.wait_text(now, survey_on_server && survey_on_server()) : note_.count_text());
    // Rewrites the status message only when its text changed, and remembers it so that it can
    // later be cleared without removing a different message.
    if (bar_line->currentMessage() != text) bar_line->showMessage(text);
    shown_text_ = text;
}

}  // namespace korvel::ui
