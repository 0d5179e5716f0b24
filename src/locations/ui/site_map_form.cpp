/*
 * Shows a SiteMap through SiteMapWidget beside controls for coordinates, line direction, the
 * selected reading, its electrodes and the surveyed point nearest a click. open_site_map loads the
 * data, builds the SiteMap, runs the form modally and reports whether any electrodes were saved.
 * current_ is the selected reading and is kept in step with the site_ slider. Programmatic slider
 * moves are made under a QSignalBlocker and followed by an explicit select_reading call. The pan
 * bars act as relative steppers that snap back to zero. The zoom bar holds the current zoom step,
 * which a layout may reset to zero.
 */
#include "locations/ui/site_map_form.h"

#include "locations/ui/locations_app.h"
#include "locations/ui/site_map_widget.h"
#include "shell/interaction.h"
#include "shell/keep_alive.h"
#include "shell/number_text.h"
#include "shell/ui/main_form.h"
#include "shell/ui/named_control.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The box has no parent here; the layout it is added to reparents it to the form.
QLineEdit* box(const char* name, bool read_only = false) {
    auto* e = named(new QLineEdit, name);
    e->setReadOnly(read_only);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(84);
    return e;
}

// All bars start at 0, the middle of their ranges. A page step of 1 is chosen only for the
// vertical bar starting at -5, which is the zoom bar, so a click in its trough moves one zoom
// step; the other bars move 5.
QScrollBar* bar(Qt::Orientation o, const char* name, int lo, int hi, const QString& tip) {
    auto* b = named(new QScrollBar(o), name);
    b->setRange(lo, hi);
    b->setSingleStep(1);
    b->setPageStep(o == Qt::Vertical && lo == -5 ? 1 : 5);
    b->setValue(0);
    b->setToolTip(tip);
    return b;
}

}  // namespace

SiteMapForm::SiteMapForm(Database& db, SiteMap& map, Interaction& ui, QWidget* parent)
    : QDialog(parent), db_(db), map_(map), ui_(ui) {
    setObjectName("Form_locations");
    setWindowTitle("Gradient Array Locations");
    build();
    // Opening: the slider over every reading, the first one selected.
    {
        const QSignalBlocker block(site_);
        // Runs under a blocker, so valueChanged cannot call select_reading before the form is set
        // up. For example, 250 readings give a maximum of 249; 0 readings give 0 rather than -1.
        site_->setMaximum(static_cast<int>(std::max<long long>(0, map_.reading_count() - 1)));
        site_->setValue(0);
    }
    site_->setEnabled(map_.reading_count() > 0);
    current_ = 0;
    display_reading_data();
    initialise_site_map();
}

void SiteMapForm::build() {
    picture_ = new SiteMapWidget;
    picture_->set_map(&map_);
    scale_ = bar(Qt::Vertical, "VScroll_scale", -5, 5, "Zoom: up to zoom in, down to zoom out (or the mouse wheel)");
    scale_->setInvertedAppearance(true);  // the zoom-in end at the top, as a user expects
    x_centre_ = bar(Qt::Horizontal, "HScroll_x_centre", -10, 10, "Pan east or west (or drag the map)");
    y_centre_ = bar(Qt::Vertical, "VScroll_y_centre", -10, 10, "Pan north or south (or drag the map)");

    auto* status = named(new QStatusBar, "StatusBar_site_map");
    status->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        panel_[i] = new QLabel;
        // The first panel stretches and names the coordinate system; panels 1 and 2 show the
        // pointer's position.
        panel_[i]->setMinimumWidth(i == 0 ? 150 : 110);
        status->addWidget(panel_[i], i == 0 ? 1 : 0);
    }

    auto* zoom_label = new QLabel("Zoom");
    zoom_label->setAlignment(Qt::AlignHCenter);
    auto* map_grid = new QGridLayout;
    map_grid->setSpacing(2);
    map_grid->addWidget(picture_, 0, 0);
    map_grid->addWidget(y_centre_, 0, 1);
    auto* zoom_column = new QVBoxLayout;
    zoom_column->addWidget(zoom_label);
    zoom_column->addWidget(scale_, 1);
    map_grid->addLayout(zoom_column, 0, 2);
    map_grid->addWidget(x_centre_, 1, 0);
    map_grid->addWidget(status, 2, 0, 1, 3);
    map_grid->setColumnStretch(0, 1);
    map_grid->setRowStretch(0, 1);

    // Coordinates and line direction.
    auto* coords = new QGroupBox("Coordinates");
    auto* cl = new QVBoxLayout(coords);
    coord_[0] = named(new QRadioButton("Local Grid"), "Option_coord_type_0");
    coord_[1] = named(new QRadioButton("Transformed"), "Option_coord_type_1");
    coord_[0]->setChecked(true);
    auto* coord_row = new QHBoxLayout;
    coord_row->addWidget(coord_[0]);
    coord_row->addWidget(coord_[1]);
    coord_row->addStretch();
    cl->addLayout(coord_row);
    direction_[0] = named(new QRadioButton("Line is Local Y, Station is Local X"), "Option_linedirection_0");
    direction_[1] = named(new QRadioButton("Line is Local X, Station is Local Y"), "Option_linedirection_1");
    direction_[grid::kLineAxis == grid::LineAxis::line_is_local_x ? 1 : 0]->setChecked(true);
    // All four radio buttons share one parent, so without these groups they would all exclude one
    // another. The groups make two independent pairs.
    auto* directions = new QButtonGroup(this);
    directions->addButton(direction_[0]);
    directions->addButton(direction_[1]);
    auto* coord_group = new QButtonGroup(this);
    coord_group->addButton(coord_[0]);
    coord_group->addButton(coord_[1]);
    cl->addWidget(direction_[0]);
    cl->addWidget(direction_[1]);
    lookup_ = named(new QCheckBox("Use Imported Locations"), "Check_lookup_locations");
    lookup_->setToolTip("In map coordinates, place readings at their surveyed position where one is held");
    cl->addWidget(lookup_);

    // The selected reading.
    auto* reading = new QGroupBox("Reading");
    auto* rl = new QGridLayout(reading);
    line_ = box("Text_line");
    station_ = box("Text_station");
    rl->addWidget(new QLabel("Line"), 0, 0);
    rl->addWidget(line_, 0, 1);
    rl->addWidget(new QLabel("Station"), 0, 2);
    rl->addWidget(station_, 0, 3);
    // The 0 to 31 range is only a placeholder; the constructor sets the real maximum.
    site_ = bar(Qt::Horizontal, "HScroll_site", 0, 31, "Step through the readings");
    rl->addWidget(site_, 1, 0, 1, 4);
    position_ = new QLabel;
    position_->setAlignment(Qt::AlignRight);
    position_->setStyleSheet("color: palette(mid);");
    rl->addWidget(position_, 2, 0, 1, 4);

    // Its electrodes.
    auto* edit = named(new QGroupBox("Electrodes"), "Frame_edit");
    auto* el = new QGridLayout(edit);
    app_res_ = box("Text_AppRes", true);
    el->addWidget(new QLabel("App Res"), 0, 0);
    el->addWidget(app_res_, 0, 1);
    static const char* const names[6] = {"Text_TxX1", "Text_TxX2", "Text_TxY", "Text_RxX1", "Text_RxX2", "Text_RxY"};
    static const char* const captions[6] = {"Tx C1", "Tx C2", "Tx Y", "Rx P1", "Rx P2", "Rx Y"};
    for (int i = 0; i < 6; ++i) {
        electrode_[i] = box(names[i]);
        const int row = 1 + i % 3, col = i < 3 ? 0 : 2;
        el->addWidget(new QLabel(captions[i]), row, col);
        el->addWidget(electrode_[i], row, col + 1);
        // textEdited fires only for user edits, not for setText, so filling the boxes does not
        // enable Save.
        connect(electrode_[i], &QLineEdit::textEdited, this, [this] { save_->setEnabled(true); });
    }

    // The surveyed point found by the last click.
    auto* found = named(new QGroupBox("Surveyed Location"), "Frame1");
    auto* fl = new QGridLayout(found);
    local_x_ = box("Text_local_x", true);
    local_y_ = box("Text_local_y", true);
    east_ = box("Text_east", true);
    north_ = box("Text_north", true);
    elev_ = box("Text_elev", true);
    fl->addWidget(new QLabel("Local X"), 0, 0);
    fl->addWidget(local_x_, 0, 1);
    fl->addWidget(new QLabel("Local Y"), 0, 2);
    fl->addWidget(local_y_, 0, 3);
    fl->addWidget(new QLabel("East"), 1, 0);
    fl->addWidget(east_, 1, 1);
    fl->addWidget(new QLabel("North"), 1, 2);
    fl->addWidget(north_, 1, 3);
    fl->addWidget(new QLabel("Elevation"), 2, 0);
    fl->addWidget(elev_, 2, 1);

    auto* find_bad = named(new QPushButton("Find Bad Location"), "Command_find_bad_location");
    find_bad->setToolTip("The next reading whose electrodes cannot be right");
    save_ = named(new QPushButton("Save Changes"), "Command_save_changes");
    save_->setEnabled(false);
    auto* reset = named(new QPushButton("Reset View"), "Command_reset_view");
    reset->setToolTip("Show the whole survey again");
    auto* done = named(new QPushButton("Done"), "Command_done_view");
    auto* buttons = new QGridLayout;
    buttons->addWidget(find_bad, 0, 0);
    buttons->addWidget(save_, 0, 1);
    buttons->addWidget(reset, 1, 0);
    buttons->addWidget(done, 1, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(coords);
    side->addWidget(reading);
    side->addWidget(edit);
    side->addWidget(found);
    side->addStretch();
    side->addLayout(buttons);
    auto* side_widget = new QWidget;
    side_widget->setLayout(side);
    side_widget->setFixedWidth(330);

    auto* top = new QHBoxLayout(this);
    top->addLayout(map_grid, 1);
    top->addWidget(side_widget);
    resize(1100, 720);

    connect(site_, &QScrollBar::valueChanged, this, [this](int v) { select_reading(v); });
    connect(scale_, &QScrollBar::valueChanged, this, &SiteMapForm::zoom_changed);
    connect(x_centre_, &QScrollBar::valueChanged, this, [this](int v) { pan_bar_moved(x_centre_, v, true); });
    connect(y_centre_, &QScrollBar::valueChanged, this, [this](int v) { pan_bar_moved(y_centre_, v, false); });
    for (QRadioButton* b : {coord_[0], coord_[1], direction_[0], direction_[1]})
        connect(b, &QRadioButton::clicked, this, &SiteMapForm::options_changed);
    connect(lookup_, &QCheckBox::clicked, this, &SiteMapForm::options_changed);
    connect(picture_, &SiteMapWidget::clicked, this, &SiteMapForm::map_clicked);
    connect(picture_, &SiteMapWidget::wheel_zoom, this, &SiteMapForm::wheel_zoom);
    connect(picture_, &SiteMapWidget::dragged, this, &SiteMapForm::display_site_map);
    connect(picture_, &SiteMapWidget::resized, this, &SiteMapForm::display_site_map);
    // Labels the pointer position X/Y in local coordinates and E/N otherwise, to one decimal
    // place.
    connect(picture_, &SiteMapWidget::pointer_moved, this, [this](double x, double y) {
        panel_[1]->setText((map_.options().coords == SiteCoords::local ? "X " : "E ") + q(format_number(x, "0.0")));
        panel_[2]->setText((map_.options().coords == SiteCoords::local ? "Y " : "N ") + q(format_number(y, "0.0")));
    });
    connect(find_bad, &QPushButton::clicked, this, &SiteMapForm::find_bad_location);
    connect(save_, &QPushButton::clicked, this, &SiteMapForm::save_changes);
    connect(reset, &QPushButton::clicked, this, &SiteMapForm::initialise_site_map);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

// The map is laid out again once the dialog is actually shown.
void SiteMapForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    display_site_map();
}

void SiteMapForm::display_reading_data() {
    // An out-of-range index shows empty texts from a default ReadingBoxes, disables the electrode
    // boxes and clears the picture's selection with -1.
    const bool any = current_ >= 0 && current_ < map_.reading_count();
    ReadingBoxes b;
    if (any) b = map_.boxes(current_);
    line_->setText(q(b.line));
    station_->setText(q(b.station));
    app_res_->setText(q(b.apparent_resistivity));
    const std::string* texts[6] = {&b.electrodes.c1, &b.electrodes.c2, &b.electrodes.tx_y,
                                   &b.electrodes.p1, &b.electrodes.p2, &b.electrodes.rx_y};
    for (int i = 0; i < 6; ++i) {
        electrode_[i]->setText(q(*texts[i]));
        electrode_[i]->setEnabled(any);
    }
    // The position is 1-based: a current_ of 0 among 250 readings shows "Reading 1 of 250".
    position_->setText(any ? QString("Reading %1 of %2").arg(current_ + 1).arg(map_.reading_count())
                           : QString("No readings"));
    // Save is turned off because the boxes now match the stored reading.
    save_->setEnabled(false);
    picture_->set_selected(any ? current_ : -1);
}

void SiteMapForm::initialise_site_map() {
    map_.initialise();
    display_site_map();
}

void SiteMapForm::display_site_map() {
    // The picture is laid out at the current zoom step. When lay_out returns true, the bar goes
    // back to 0 under a blocker; otherwise zoom_changed would lay out the map a second time.
    if (picture_->lay_out(scale_->value())) {
        const QSignalBlocker block(scale_);
        scale_->setValue(0);
    }
    panel_[0]->setText(map_.options().coords == SiteCoords::local ? "Local grid coordinates"
                                                                   : "Map coordinates (easting, northing)");
}

void SiteMapForm::select_reading(long long index) {
    current_ = index;
    display_reading_data();
}

// Rebuilds the whole option set from the controls on every click, so the order of the clicks does
// not matter.
void SiteMapForm::options_changed() {
    SiteMapOptions o;
    o.coords = coord_[1]->isChecked() ? SiteCoords::transformed : SiteCoords::local;
    o.direction = direction_[0]->isChecked() ? LineDirection::line_is_local_y : LineDirection::line_is_local_x;
    o.use_imported = lookup_->isChecked();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    map_.set_options(o);
    panel_[1]->clear();  // the pointer's position was in the other coordinates
    panel_[2]->clear();
    display_site_map();
    QApplication::restoreOverrideCursor();
}

void SiteMapForm::map_clicked(double px, double py) {
    // The negated test also rejects a NaN scale, so clicks before a usable layout do nothing.
    if (!(map_.x_scale() > 0)) return;
    // Cleared first so that values from an earlier click do not remain when no surveyed point is
    // found.
    for (QLineEdit* e : {local_x_, local_y_, east_, north_, elev_}) e->clear();
    double x, y;
    map_.from_picture(px, py, x, y);
    const long long found = map_.reading_near(x, y);
    // The slider is moved silently and select_reading is called directly, so the reading is
    // selected once. The nearest reading and the nearest surveyed point are looked up
    // independently.
    if (found >= 0) {
        const QSignalBlocker block(site_);
        site_->setValue(static_cast<int>(found));
        select_reading(found);
    }
    const long long point = map_.location_near(x, y);
    if (point >= 0) {
        const SiteLocation& l = map_.data().locations[static_cast<size_t>(point)];
        local_x_->setText(q(format_number(l.local_x, "0.0")));
        local_y_->setText(q(format_number(l.local_y, "0.0")));
        east_->setText(q(format_number(l.easting, "0.0")));
        north_->setText(q(format_number(l.northing, "0.0")));
        elev_->setText(q(format_number(l.elevation, "0.0")));
    }
}

void SiteMapForm::save_changes() {
    // The six texts are gathered in the order of electrode_. If save_electrodes returns false, the
    // boxes and saved_any_ are left as they are.
    if (current_ < 0 || current_ >= map_.reading_count()) return;
    const ElectrodeTexts t = {electrode_[0]->text().toStdString(), electrode_[1]->text().toStdString(),
                              electrode_[2]->text().toStdString(), electrode_[3]->text().toStdString(),
                              electrode_[4]->text().toStdString(), electrode_[5]->text().toStdString()};
    if (!save_electrodes(db_, map_, current_, t, ui_)) return;
    saved_any_ = true;
    const SiteReading& r = map_.reading(current_);
    app_res_->setText(q(format_number(r.apparent_resistivity, "0.0")));
    station_->setText(q(format_number(r.plot_point, "0.0")));
    picture_->invalidate();  // the reading's station may have moved
}

void SiteMapForm::find_bad_location() {
    // The search starts from current_. When nothing is found, the form beeps and counts the beep,
    // and the selection stays where it is.
    const long long found = map_.next_bad_location(current_);
    if (found < 0) {
        ++beeps_;
        QApplication::beep();
        return;
    }
    {
        const QSignalBlocker block(site_);
        site_->setValue(static_cast<int>(found));
    }
    select_reading(found);
}

void SiteMapForm::zoom_changed(int) { display_site_map(); }

// Each move pans by the bar's offset and then snaps the bar back to 0 under a blocker. A value of
// 3 becomes pan_by_bars(3, 0), and the next move starts again from the centre.
void SiteMapForm::pan_bar_moved(QScrollBar* b, int value, bool horizontal) {
    if (value == 0) return;
    map_.pan_by_bars(horizontal ? value : 0, horizontal ? 0 : value);
    display_site_map();
    const QSignalBlocker block(b);
    b->setValue(0);
}

void SiteMapForm::wheel_zoom(int steps, double px, double py) {
    const int old_step = scale_->value();
    // Clamped to the bar's range: from step 4, three wheel steps give 7, which becomes 5. At step
    // 5 the same wheel input changes nothing and returns early.
    const int new_step = std::clamp(old_step + steps, scale_->minimum(), scale_->maximum());
    if (new_step == old_step) return;
    // The zoom is taken about the pointer position, then the bar is set silently so that the map
    // is laid out only once, below.
    map_.zoom_about(old_step, new_step, px, py);
    const QSignalBlocker block(scale_);
    scale_->setValue(new_step);
    display_site_map();
}

// Returns false without showing anything when no database is open, when the load is stopped or
// when the load fails. The busy state is cleared on each of these paths.
bool open_site_map(LocationsApp& app) {
    Interaction& ui = app.interaction();
    if (!app.survey.db.is_open()) return false;
    SiteData data;
    try {
        ui.set_busy(true);
        // The selection function is optional; without it, a default ReadingSelection is used. The
        // run's abort flag is cleared and passed as the stop flag.
        ReadingSelection selection = app.reading_selection ? app.reading_selection() : ReadingSelection{};
        app.run.abort_requested = false;
        selection.stop = &app.run.abort_requested;
        data = load_site_data(app.survey.db, app.survey_header, selection, &ui);
        ui.set_busy(false);
    } catch (const SiteLoadStopped&) {
        ui.set_busy(false);  // Esc: the map is not shown
        return false;
    } catch (const std::exception& e) {
        ui.set_busy(false);
        ui.message("The reading locations could not be read\r\n" + std::string(e.what()), "", MessageIcon::exclamation);
        return false;
    }
    // The stations are placed with the window still busy and turning.
    KeepAlive turn(ui);
    const std::function<void()> keep_alive = [&turn] { turn(); };
    ui.set_busy(true);
    // Building the SiteMap places the stations and calls keep_alive as it goes.
    SiteMap map(std::move(data), app.survey_header, keep_alive);
    ui.set_busy(false);
    SiteMapForm form(app.survey.db, map, ui, &app.main_form());
    form.exec();
    // Saved corrections are passed to electrode_correction_saved before the result is returned.
    if (form.saved_any()) electrode_correction_saved(app.run, app.line_arrays);
    return form.saved_any();
}

}  // namespace korvel::ui
