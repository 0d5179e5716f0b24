#pragma once
// Whatsnew: the notes window, a fixed-size tool window of the main window
// with one read-only text box and "Done". It shows the release notes or
// the processing log; "Done" or its close box unloads it.

#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace korvel::ui {

class NotesWindow : public QDialog {
    Q_OBJECT
public:
    explicit NotesWindow(QWidget* parent);
    void show_release_notes();
    void show_processing_log(const std::string& text);
    QString text() const;

private:
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace korvel::ui
