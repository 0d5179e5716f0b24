#include "database/ui/line_info_dialog.h"

#include "database/line_info.h"
#include "database/header_text.h"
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

namespace {

// The fields in form order: object name, caption, the form's text.
struct FieldDef {
    const char* name;
    const char* caption;
    std::string LineFormFields::*member;
};

const FieldDef kMainFields[] = {
    {"Text_line", "Line Number", &LineFormFields::line},
    {"Text_operator", "Operator", &LineFormFields::operator_name},
    {"Text_jobnumber", "Job Number", &LineFormFields::job_number},
    {"Text_rxmodel", "Rx Model", &LineFormFields::rx_model},
    {"Text_rxserial", "Rx Serial", &LineFormFields::rx_serial},
    {"Text_txmodel", "Tx Model", &LineFormFields::tx_model},
    {"Text_txserial", "Tx Serial", &LineFormFields::tx_serial},
    {"Text_generator", "Generator", &LineFormFields::generator},
    {"Text_fixedtxx", "Fixed Tx X", &LineFormFields::fixed_tx_x},
    {"Text_fixedtxx2", "Fixed Tx X2", &LineFormFields::fixed_tx_x2},
    {"Text_fixedtxy", "Fixed Tx Y", &LineFormFields::fixed_tx_y},
};

const FieldDef kHoleFields[] = {
    {"Text_fixedtxy2", "Fixed Tx Y2", &LineFormFields::fixed_tx_y2},
    {"Text_fixedtxz", "Fixed Tx Z", &LineFormFields::fixed_tx_z},
    {"Text_fixedtxz2", "Fixed Tx Z2", &LineFormFields::fixed_tx_z2},
    {"Text_collarx", "Drillhole Collar X", &LineFormFields::collar_x},
    {"Text_collary", "Drillhole Collar Y", &LineFormFields::collar_y},
    {"Text_collarz", "Drillhole Collar Z", &LineFormFields::collar_z},
    {"Text_holedip", "Drillhole Dip", &LineFormFields::hole_dip},
    {"Text_holeazimuth", "Drillhole Azimuth", &LineFormFields::hole_azimuth},
};

}  // namespace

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

    const std::string array = header_text::trimmed(form_.survey().array_type);
    const bool gradient = array == "Gradient Array", pole_dipole = array == "Pole-Dipole";
    auto* main = new QFormLayout;
    for (const FieldDef& f : kMainFields) {
        auto* e = new QLineEdit;
        e->setObjectName(f.name);
        if (f.member == &LineFormFields::line) e->setMaxLength(16);
        edits_[f.name] = e;
        QString caption = f.caption;
        if (gradient && f.member == &LineFormFields::fixed_tx_x) caption = "Fixed Tx X1";
        main->addRow(caption, e);
        bool shown = true;
        if (f.member == &LineFormFields::fixed_tx_x || f.member == &LineFormFields::fixed_tx_y)
            shown = gradient || pole_dipole;
        if (f.member == &LineFormFields::fixed_tx_x2) shown = gradient;
        main->setRowVisible(e, shown);
    }
    outer->addLayout(main);

    downhole_ = new QFrame;
    downhole_->setObjectName("Frame_downhole");
    downhole_->setFrameShape(QFrame::StyledPanel);
    auto* hole = new QFormLayout(downhole_);
    for (const FieldDef& f : kHoleFields) {
        auto* e = new QLineEdit;
        e->setObjectName(f.name);
        edits_[f.name] = e;
        hole->addRow(f.caption, e);
        if (f.member == &LineFormFields::fixed_tx_y2) hole->setRowVisible(e, gradient);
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
    buttons->addWidget(store_);
    buttons->addStretch();
    buttons->addWidget(done);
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
    connect(cancel, &QPushButton::clicked, this, &LineInfoDialog::reject);
}

void LineInfoDialog::reject() {
    form_.cancel();
    QDialog::reject();
}

void LineInfoDialog::load_fields() {
    for (const FieldDef& f : kMainFields) edits_[f.name]->setText(to_qt(form_.fields.*f.member));
    for (const FieldDef& f : kHoleFields) edits_[f.name]->setText(to_qt(form_.fields.*f.member));
    sync_buttons();
}

void LineInfoDialog::take_fields() {
    for (const FieldDef& f : kMainFields) form_.fields.*f.member = from_qt(edits_[f.name]->text());
    for (const FieldDef& f : kHoleFields) form_.fields.*f.member = from_qt(edits_[f.name]->text());
}

void LineInfoDialog::sync_buttons() { store_->setEnabled(form_.store_enabled()); }

}  // namespace korvel::ui
