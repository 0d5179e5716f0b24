#include "database/ui/line_info_dialog.h"

#include "database/line_info.h"
#include "shell/ui/qt_interaction.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

LineInfoDialog::LineInfoDialog(LineInfoForm& form, Interaction& interaction, QWidget* parent)
    : QDialog(parent), form_(form), interaction_(interaction) {
    setObjectName("line_info");
    setWindowTitle("Line Identification Information");
    setMinimumWidth(420);
    auto* outer = new QVBoxLayout(this);

    auto* top = new QFormLayout;
    lines_label_ = new QLabel("Line to Edit");
    lines_ = new QComboBox;
    lines_->setObjectName("Combo_linelist");
    top->addRow(lines_label_, lines_);
    outer->addLayout(top);

    // Which fields the survey has, and their captions, are the core's.
    fields_ = line_form_fields(form_.survey());
    auto* main = new QFormLayout;
    outer->addLayout(main);
    downhole_ = new QFrame;
    downhole_->setObjectName("Frame_downhole");
    downhole_->setFrameShape(QFrame::StyledPanel);
    auto* hole = new QFormLayout(downhole_);
    for (const LineFormField& f : fields_) {
        auto* e = new QLineEdit;
        e->setObjectName(f.control);
        if (f.member == &LineFormFields::line) e->setMaxLength(16);
        edits_[f.control] = e;
        QFormLayout* rows = f.downhole_frame ? hole : main;
        rows->addRow(to_qt(f.caption), e);
        rows->setRowVisible(e, f.shown);
    }
    downhole_->setVisible(form_.survey().downhole);
    outer->addWidget(downhole_);

    auto* buttons = new QHBoxLayout;
    store_ = new QPushButton("Store Changes");
    store_->setObjectName("Command_store");
    store_->setAutoDefault(false);
    auto* done = new QPushButton("Done");
    done->setObjectName("Command_done");
    done->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("Command_cancel");
    cancel->setAutoDefault(false);
    // Importing a file of many lines: this header for each of them.
    auto* every = new QPushButton("Done for &Every Line");
    every->setObjectName("Command_done_every_line");
    every->setAutoDefault(false);
    every->setVisible(form_.offers_every_line());
    buttons->addWidget(store_);
    buttons->addStretch();
    buttons->addWidget(done);
    buttons->addWidget(every);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    const bool edit = form_.edit_mode();
    lines_->setVisible(edit);
    lines_label_->setVisible(edit);
    store_->setVisible(edit);

    // The form was loaded (LineInfoForm::start) before it is shown.
    if (edit) {
        for (const auto& name : form_.line_names()) lines_->addItem(to_qt(name));
        lines_->setCurrentText(to_qt(form_.selected_line()));
    }
    load_fields();

    for (auto& [name, e] : edits_)
        connect(e, &QLineEdit::textEdited, this, [this] {
            form_.field_changed();
            sync_buttons();
        });
    connect(lines_, &QComboBox::activated, this, [this](int index) {
        take_fields();
        const std::string name = from_qt(lines_->itemText(index));
        if (name == form_.selected_line()) return;
        int status = -1;
        report_errors(interaction_, [&] { status = form_.choose_line(name, interaction_); });
        if (status != 0) {
            lines_->setCurrentText(to_qt(form_.selected_line()));
            return;
        }
        // A rename changes the names in the list.
        lines_->clear();
        for (const auto& n : form_.line_names()) lines_->addItem(to_qt(n));
        lines_->setCurrentText(to_qt(form_.selected_line()));
        load_fields();
    });
    connect(store_, &QPushButton::clicked, this, [this] {
        take_fields();
        int status = -1;
        report_errors(interaction_, [&] { status = form_.store_changes(interaction_); });
        if (status != 0) return;
        lines_->clear();
        for (const auto& n : form_.line_names()) lines_->addItem(to_qt(n));
        lines_->setCurrentText(to_qt(form_.selected_line()));
        load_fields();
    });
    connect(done, &QPushButton::clicked, this, [this] {
        take_fields();
        bool done = false;
        report_errors(interaction_, [&] { done = form_.done(interaction_); });
        if (done) accept();
    });
    connect(every, &QPushButton::clicked, this, [this] {
        take_fields();
        bool done = false;
        report_errors(interaction_, [&] { done = form_.done_for_every_line(interaction_); });
        if (done) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &LineInfoDialog::reject);
}

void LineInfoDialog::reject() {
    form_.cancel();
    QDialog::reject();
}

void LineInfoDialog::load_fields() {
    for (const LineFormField& f : fields_) edits_[f.control]->setText(to_qt(form_.fields.*f.member));
    sync_buttons();
}

void LineInfoDialog::take_fields() {
    for (const LineFormField& f : fields_) form_.fields.*f.member = from_qt(edits_[f.control]->text());
}

void LineInfoDialog::sync_buttons() { store_->setEnabled(form_.store_enabled()); }

}  // namespace korvel::ui
