#include "locations/ui/transform_form.h"

#include "database/survey_header.h"
#include "locations/grid_transform.h"
#include "shell/interaction.h"
#include "shell/ui/named_control.h"
#include "shell/ui/qt_interaction.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

QLineEdit* coordinate_box(QWidget* parent, const char* name) {
    auto* b = named(new QLineEdit(parent), name);
    b->setAlignment(Qt::AlignRight);
    b->setMinimumWidth(120);
    return b;
}

}  // namespace

TransformLocationsForm::TransformLocationsForm(Database& db, SurveyHeader& header, Interaction& ui, QWidget* parent)
    : QDialog(parent), db_(db), header_(header), ui_(ui) {
    setObjectName("Form_transform_locations");
    setWindowTitle("Transform Locations");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;

    auto* local = named(new QGroupBox("Local Coordinates", this), "Frame_local");
    auto* local_form = new QFormLayout(local);
    line_ = coordinate_box(local, "Text_line");
    station_ = coordinate_box(local, "Text_station");
    local_form->addRow("Local X", line_);
    local_form->addRow("Local Y", station_);
    row->addWidget(local);

    auto* arrows = new QVBoxLayout;
    auto* to_map = named(new QPushButton(">", this), "Command_local_to_map");
    auto* to_local = named(new QPushButton("<", this), "Command_map_to_local");
    for (QPushButton* b : {to_map, to_local}) {
        b->setFixedWidth(40);
        b->setAutoDefault(false);
    }
    to_map->setToolTip("Local coordinates to map coordinates");
    to_local->setToolTip("Map coordinates to local coordinates");
    arrows->addStretch();
    arrows->addWidget(to_map);
    arrows->addWidget(to_local);
    arrows->addStretch();
    row->addLayout(arrows);

    auto* map = named(new QGroupBox("Map Coordinates", this), "Frame_map");
    auto* map_form = new QFormLayout(map);
    north_ = coordinate_box(map, "Text_north");
    east_ = coordinate_box(map, "Text_east");
    map_form->addRow("North", north_);
    map_form->addRow("East", east_);
    row->addWidget(map);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    calculate_ = named(new QPushButton("Calculate Transform From Locations", this), "Command_calculate_transform");
    calculate_->setAutoDefault(false);
    auto* done = named(new QPushButton("Done", this), "Command_done");
    done->setAutoDefault(false);
    buttons->addWidget(calculate_);
    buttons->addStretch();
    buttons->addWidget(done);
    layout->addLayout(buttons);

    // Offered only when more than two surveyed points are held (never
    // without a survey).
    calculate_->setVisible(can_estimate_transform(db_));

    connect(to_map, &QPushButton::clicked, this, &TransformLocationsForm::local_to_map);
    connect(to_local, &QPushButton::clicked, this, &TransformLocationsForm::map_to_local);
    connect(calculate_, &QPushButton::clicked, this, &TransformLocationsForm::calculate_transform);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

void TransformLocationsForm::local_to_map() {
    const auto p = local_to_map_text(header_, from_qt(line_->text()), from_qt(station_->text()));
    if (!p) {
        QApplication::beep();
        return;
    }
    north_->setText(to_qt(p->northing));
    east_->setText(to_qt(p->easting));
}

void TransformLocationsForm::map_to_local() {
    const auto p = map_to_local_text(header_, from_qt(east_->text()), from_qt(north_->text()));
    if (!p) {
        QApplication::beep();
        return;
    }
    line_->setText(to_qt(p->x));
    station_->setText(to_qt(p->y));
}

void TransformLocationsForm::calculate_transform() {
    report_errors(ui_, [&] { calculate_transform_from_locations(db_, header_, ui_); });
}

void TransformLocationsForm::run(Database& db, SurveyHeader& header, Interaction& ui, QWidget* parent) {
    TransformLocationsForm form(db, header, ui, parent);
    form.exec();
}

}  // namespace korvel::ui
