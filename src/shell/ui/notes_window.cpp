/*
 * Builds a fixed-size, non-modal tool dialog with one read-only text box and a Done button, then
 * fills that box with either the release notes or a given processing log. Both show methods only
 * change the title and the text, so one window serves either purpose, and the caller shows it.
 * Because of WA_DeleteOnClose, closing the dialog by Done or by its close box deletes it, so a
 * caller must not use the pointer afterwards.
 */
#include "shell/ui/notes_window.h"

#include "shell/release_notes.h"
#include "shell/ui/qt_interaction.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

NotesWindow::NotesWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("Whatsnew");
    setWindowTitle("What's new");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox(this);
    frame->setObjectName("Frame1");
    auto* inner = new QVBoxLayout(frame);
    text_ = new QPlainTextEdit(frame);
    text_->setObjectName("Text_whats_new");
    text_->setReadOnly(true);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    inner->addWidget(text_);
    layout->addWidget(frame);

    auto* done = new QPushButton("Done", this);
    done->setObjectName("Command_done");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::close);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(done);
    layout->addLayout(row);
    setFixedSize(620, 460);
}

void NotesWindow::show_release_notes() {
    setWindowTitle("What's New in Korvel");
    text_->clear();
    QString notes = to_qt(release_notes_text());
    // Turns CR LF pairs into plain newlines before the text is set; show_processing_log does the
    // same with its text.
    notes.replace("\r\n", "\n");
    text_->setPlainText(notes);
}

void NotesWindow::show_processing_log(const std::string& text) {
    setWindowTitle("Processing Log");
    QString t = to_qt(text);
    t.replace("\r\n", "\n");
    text_->setPlainText(t);
}

QString NotesWindow::text() const { return text_->toPlainText(); }

}  // namespace korvel::ui
