#include "database/ui/survey_form.h"

#include "database/header_text.h"
#include "shell/run_state.h"
#include "shell/ui/qt_interaction.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

QComboBox* combo(const std::vector<std::string>& items, bool editable, const char* name) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    for (const auto& i : items) c->addItem(to_qt(i));
    c->setEditable(editable);
    return c;
}

QLineEdit* edit(const char* name, int max_length = 0) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    if (max_length > 0) e->setMaxLength(max_length);
    return e;
}

QPushButton* push(const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QGroupBox* page_box(const char* title, QLayout* layout) {
    auto* box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

std::string text(const QLineEdit* e) { return from_qt(e->text()); }
std::string text(const QComboBox* c) { return c->currentIndex() < 0 && !c->isEditable() ? std::string{} : from_qt(c->currentText()); }

void select(QComboBox* c, const std::string& item) {
    const int i = c->findText(to_qt(item));
    if (i >= 0) {
        c->setCurrentIndex(i);
    } else {
        c->setCurrentIndex(-1);
        if (c->isEditable()) c->setEditText(to_qt(item));
    }
}

}  // namespace

SurveyForm::SurveyForm(HeaderFileData& data, HeaderFormState& state, RunState& run,
                       Interaction& interaction, QWidget* parent)
    : QDialog(parent), data_(data), state_(state), run_(run), interaction_(interaction) {
    setObjectName("Form_survey");
    setWindowTitle("Survey Design Utility");
    setModal(true);
    build();
    // First use in a run.
    if (run_.header_accepted) {
        read_->setEnabled(false);
        create_->setEnabled(false);
        set_thresholds_view_only(true);
        header_to_form();
    } else {
        clear_survey_header();
    }
    flow_ = HeaderFormFlow{};
    show_page(1);
    move(100 / 15, 100 / 15);
    state_.header_edited = false;
}

QPushButton* SurveyForm::button(const char* object_name) const {
    return findChild<QPushButton*>(object_name);
}

void SurveyForm::build() {
    auto* outer = new QVBoxLayout(this);
    pages_ = new QStackedWidget;
    pages_->addWidget(new QWidget);  // index 0 unused: pages count from 1
    pages_->addWidget(build_start_page());
    pages_->addWidget(build_general_page());
    pages_->addWidget(build_contractor_page());
    pages_->addWidget(build_comments_page());
    pages_->addWidget(build_geography_page());
    pages_->addWidget(build_user_thresholds_page());
    pages_->addWidget(build_topography_page());
    pages_->addWidget(build_type_a_page());
    pages_->addWidget(build_type_b_page());
    outer->addWidget(pages_);

    auto* bar = new QHBoxLayout;
    previous_ = push("Previous", "Command_previous");
    next_ = push("Next", "Command_next");
    auto* cancel = push("Cancel", "Command_cancel");
    auto* done = push("Done", "Command_done");
    bar->addWidget(previous_);
    bar->addWidget(next_);
    bar->addStretch();
    bar->addWidget(cancel);
    bar->addWidget(done);
    outer->addLayout(bar);

    connect(next_, &QPushButton::clicked, this, [this] {
        HeaderFormFields f = fields();
        ThresholdPageLabels labels;
        const int from = flow_.page;
        if (flow_.next(f, state_, data_.thresholds, run_, interaction_, &labels)) {
            if (from == 2) rx_model_->setText(to_qt(f.rx_model_label));
            if (from == 5) apply_labels(labels);
        }
        show_page(flow_.page);
    });
    connect(previous_, &QPushButton::clicked, this, [this] {
        flow_.previous(fields(), state_, data_.thresholds, run_, interaction_);
        show_page(flow_.page);
    });
    connect(done, &QPushButton::clicked, this, [this] {
        flow_.done(fields(), state_, data_.thresholds, run_, interaction_);
        show_page(flow_.page);
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        flow_.cancel();
        show_page(flow_.page);
    });
}

QWidget* SurveyForm::build_start_page() {
    auto* l = new QVBoxLayout;
    read_ = push("Read Existing Header File", "Command_read");
    create_ = push("Create New Header File", "Command_create");
    edit_ = push("Edit Current Header File", "Command_edit");
    store_ = push("Store Current Header File", "Command_store");
    auto* cancel = push("Cancel", "Command_startcancel");
    auto* done = push("Done", "Command_startdone");
    for (QPushButton* b : {read_, create_, edit_, store_}) l->addWidget(b);
    auto* row = new QHBoxLayout;
    row->addWidget(cancel);
    row->addWidget(done);
    l->addLayout(row);
    l->addStretch();
    edit_->setEnabled(false);
    store_->setEnabled(false);
    connect(read_, &QPushButton::clicked, this, &SurveyForm::read_existing);
    connect(create_, &QPushButton::clicked, this, &SurveyForm::create_new);
    connect(edit_, &QPushButton::clicked, this, &SurveyForm::edit_current);
    connect(store_, &QPushButton::clicked, this, &SurveyForm::store_current);
    connect(done, &QPushButton::clicked, this, &SurveyForm::start_done);
    connect(cancel, &QPushButton::clicked, this, &SurveyForm::start_cancel);
    auto* w = new QWidget;
    w->setObjectName("Frame_surveysub_1");
    w->setLayout(l);
    return w;
}

QWidget* SurveyForm::build_general_page() {
    auto* f = new QFormLayout;
    project_ = edit("Text_projectname", 64);
    contact_ = edit("Text_contact", 64);
    mode_ = combo(header_lists::survey_modes, true, "Combo_surveymode");
    array_ = combo(header_lists::array_types, true, "Combo_arraytype");
    receiver_ = combo(header_lists::receivers, true, "Combo_receiver");
    downhole_ = new QCheckBox("Downhole Data");
    downhole_->setObjectName("Check_downhole");
    a_spacing_ = edit("Text_aspacing");
    report_ = edit("Text_reportnumber", 64);
    cost_code_ = edit("Text_costcode", 16);
    survey_lines_ = new QLabel;
    survey_lines_->setObjectName("Label_surveylines");
    survey_lines_->setWordWrap(true);
    start_ = edit("Text_startdate");
    finish_ = edit("Text_finishdate");
    cost_ = edit("Text_surveycost");
    production_cost_ = edit("Text_productioncost");
    production_rate_ = edit("Text_productionrate");
    f->addRow("Project Name", project_);
    f->addRow("Contact Person", contact_);
    f->addRow("Survey Mode", mode_);
    f->addRow("Array Type", array_);
    f->addRow("Receiver Model", receiver_);
    f->addRow("", downhole_);
    f->addRow("a Spacing (m)", a_spacing_);
    f->addRow("Report Number", report_);
    f->addRow("Cost Code", cost_code_);
    f->addRow("Survey Lines", survey_lines_);
    f->addRow("Survey Start Date", start_);
    f->addRow("Survey Finish Date", finish_);
    f->addRow("Survey Cost", cost_);
    f->addRow("Nominal production cost ($/day)", production_cost_);
    f->addRow("Average Production rate (km/day)", production_rate_);
    for (QLineEdit* e : {project_, contact_, a_spacing_, report_, cost_code_, start_, finish_, cost_,
                         production_cost_, production_rate_})
        watch(e);
    for (QComboBox* c : {mode_, array_}) connect(c, &QComboBox::currentTextChanged, this, [this] { changed(false); });
    connect(receiver_, qOverload<int>(&QComboBox::activated), this, &SurveyForm::receiver_chosen);
    connect(receiver_, &QComboBox::currentTextChanged, this, [this] { changed(false); });
    connect(downhole_, &QCheckBox::toggled, this, [this] { changed(false); });
    auto* box = page_box("General Survey Information", f);
    box->setObjectName("Frame_surveysub_2");
    return box;
}

QWidget* SurveyForm::build_contractor_page() {
    auto* f = new QFormLayout;
    contractor_ = edit("Text_contractor", 64);
    operator_ = edit("Text_operator", 64);
    job_ = edit("Text_jobnumber", 10);
    hours_ = edit("Text_hours");
    generator_ = edit("Text_generator", 16);
    days_ = edit("Text_days");
    rx_model_ = new QLabel;
    rx_model_->setObjectName("Label_rxmodel");
    rx_serial_ = edit("Text_rxserial", 32);
    tx_model_ = edit("Text_txmodel", 32);
    tx_serial_ = edit("Text_txserial", 32);
    f->addRow("Contractor", contractor_);
    f->addRow("Operator Name", operator_);
    f->addRow("Job Number", job_);
    f->addRow("Production hours", hours_);
    f->addRow("Generator Model", generator_);
    f->addRow("Production days", days_);
    f->addRow("Rx Model", rx_model_);
    f->addRow("Rx Serial Number", rx_serial_);
    f->addRow("Tx Model", tx_model_);
    f->addRow("Tx Serial Number", tx_serial_);
    for (QLineEdit* e : {contractor_, operator_, job_, hours_, generator_, days_, rx_serial_, tx_model_, tx_serial_})
        watch(e);
    auto* box = page_box("Contractor Information", f);
    box->setObjectName("Frame_surveysub_3");
    return box;
}

QWidget* SurveyForm::build_comments_page() {
    auto* l = new QVBoxLayout;
    comments_ = new QPlainTextEdit;
    comments_->setObjectName("Text_comments");
    comments_->setLineWrapMode(QPlainTextEdit::NoWrap);
    comments_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    comments_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->addWidget(comments_);
    auto* row = new QHBoxLayout;
    auto* clear = push("Clear Text", "Command_cleartext");
    auto* load = push("Load Text File", "Command_loadtext");
    row->addWidget(clear);
    row->addWidget(load);
    row->addStretch();
    l->addLayout(row);
    connect(comments_, &QPlainTextEdit::textChanged, this, [this] { changed(false); });
    connect(clear, &QPushButton::clicked, this, [this] { comments_->clear(); });
    connect(load, &QPushButton::clicked, this, [this] {
        std::string text;
        if (choose_and_read_comments(text, interaction_) != 0) return;
        comments_->setPlainText(to_qt(text));
        state_.header_unsaved = state_.header_edited = true;
    });
    auto* box = page_box("User Comments", l);
    box->setObjectName("Frame_surveysub_4");
    return box;
}

QWidget* SurveyForm::build_geography_page() {
    auto* f = new QFormLayout;
    map_sheets_ = edit("Text_mapsheets", 20);
    projection_ = combo(header_lists::projections, false, "Combo_projection");
    zone_ = edit("Text_zone");
    hemisphere_ = combo(header_lists::hemispheres, false, "Combo_hemisphere");
    datum_ = combo(header_lists::datums, false, "Combo_datum");
    spheroid_ = combo(header_lists::spheroids, false, "Combo_spheroid");
    map_easting_ = edit("Text_mapeasting");
    map_northing_ = edit("Text_mapnorthing");
    local_easting_ = edit("Text_localeasting");
    local_northing_ = edit("Text_localnorthing");
    azimuth_ = edit("Text_azimuth");
    f->addRow("1:250K map sheets", map_sheets_);
    f->addRow("Map Projection", projection_);
    f->addRow("Zone Number", zone_);
    f->addRow("Hemisphere", hemisphere_);
    f->addRow("Datum", datum_);
    f->addRow("Spheroid", spheroid_);
    f->addRow("Map easting origin", map_easting_);
    f->addRow("Map northing origin", map_northing_);
    f->addRow("Local grid easting origin", local_easting_);
    f->addRow("Local grid northing origin", local_northing_);
    f->addRow("Local grid azimuth ", azimuth_);
    f->addRow("", new QLabel("(degrees clockwise from grid north)"));
    auto* row = new QHBoxLayout;
    auto* read = push("Read from File", "Command_readrot");
    auto* store = push("Store in File", "Command_storerot");
    row->addWidget(read);
    row->addWidget(store);
    f->addRow(row);
    for (QLineEdit* e : {map_sheets_, zone_, map_easting_, map_northing_, local_easting_, local_northing_, azimuth_})
        watch(e);
    for (QComboBox* c : {projection_, hemisphere_, datum_, spheroid_})
        connect(c, &QComboBox::currentTextChanged, this, [this] { changed(false); });
    connect(read, &QPushButton::clicked, this, [this] {
        HeaderFormFields f = fields();
        if (choose_and_read_transform(f, data_.header, interaction_) == 0) set_fields(f);
    });
    connect(store, &QPushButton::clicked, this, [this] { choose_and_write_transform(fields(), interaction_); });
    auto* box = page_box("Geographical Information", f);
    box->setObjectName("Frame_surveysub_5");
    return box;
}

QWidget* SurveyForm::build_user_thresholds_page() {
    auto* l = new QVBoxLayout;
    null_thresholds_ = push("Set Thresholds to Null", "Command_nullthresholds");
    default_thresholds_ = push("Set Thresholds to Default", "Command_defaultthresholds");
    read_thresholds_ = push("Read Thresholds From File", "Command_readthresholds");
    edit_thresholds_ = push("Edit Thresholds", "Command_editthresholds");
    auto* store = push("Store Thresholds In File", "Command_storethresholds");
    for (QPushButton* b : {null_thresholds_, default_thresholds_, read_thresholds_, edit_thresholds_, store})
        l->addWidget(b);
    l->addStretch();
    connect(null_thresholds_, &QPushButton::clicked, this, [this] {
        set_null_thresholds(data_.thresholds);
        set_thresholds(data_.thresholds);
        run_.thresholds_changed = false;
    });
    connect(default_thresholds_, &QPushButton::clicked, this, [this] {
        set_default_thresholds(data_.thresholds, effective_receiver_model(fields(), state_));
        data_.thresholds.values[2] = 0.001;
        set_thresholds(data_.thresholds);
        run_.thresholds_changed = false;
    });
    // The threshold file routines belong to the threshold mode and come with it.
    connect(read_thresholds_, &QPushButton::clicked, this, [this] {
        interaction_.message("Reading thresholds from a file is not available yet");
    });
    connect(store, &QPushButton::clicked, this, [this] {
        interaction_.message("Storing thresholds in a file is not available yet");
    });
    connect(edit_thresholds_, &QPushButton::clicked, this, [this] { show_page(8); });
    auto* box = page_box("User Defined Thresholds", l);
    box->setObjectName("Frame_surveysub_6");
    return box;
}

QWidget* SurveyForm::build_topography_page() {
    auto* l = new QVBoxLayout;
    auto* select = push("Select XYZ file", "Command_selectxyz");
    topo_comment_ = edit("Text_topocomment", 64);
    auto* form = new QFormLayout;
    form->addRow(select);
    form->addRow("Comment Line", topo_comment_);
    l->addLayout(form);
    auto* note = new QLabel(
        "Note : the data in the XYZ file must be in Local Easting, Local Northing, Elevation order, where the "
        "Local Easting and Local Northing coordinates are in the same coordinate system as the x and y "
        "coordinates for the IP data");
    note->setWordWrap(true);
    l->addWidget(note);
    topo_grid_ = new QTableWidget(1, 4);
    topo_grid_->setObjectName("Grid_topo");
    topo_grid_->setHorizontalHeaderLabels({"N", "Local Easting", "Local Northing", "Elevation"});
    topo_grid_->verticalHeader()->setVisible(false);
    topo_grid_->setColumnWidth(0, 594 / 15);
    topo_grid_->horizontalHeader()->setStretchLastSection(true);
    l->addWidget(topo_grid_);
    elevation_ = edit("Text_elevation");
    auto* form2 = new QFormLayout;
    form2->addRow("Elevation datum (m)", elevation_);
    l->addLayout(form2);
    watch(topo_comment_);
    watch(elevation_);
    connect(topo_grid_, &QTableWidget::cellChanged, this, [this] { changed(false); });
    connect(select, &QPushButton::clicked, this, [this] {
        std::vector<TopoPoint> points;
        // Cancelled, or no such file: nothing changes; a failed read leaves no points.
        if (choose_and_read_topography(points, interaction_) == -2) return;
        show_topography(points, from_qt(topo_comment_->text()), from_qt(elevation_->text()));
        state_.header_unsaved = state_.header_edited = true;
    });
    auto* box = page_box("Topographic Information", l);
    box->setObjectName("Frame_surveysub_7");
    return box;
}

QWidget* SurveyForm::build_type_a_page() {
    auto* grid = new QGridLayout;
    mask_description_ = edit("Text_maskdescription", 80);
    grid->addWidget(new QLabel("Mask Description"), 0, 0);
    grid->addWidget(mask_description_, 0, 1, 1, 3);
    for (int i = 0; i < kTypeACount; ++i) {
        type_a_label_[i] = new QLabel(to_qt(type_a_threshold_caption(i, "Complex Resistivity", "")));
        type_a_label_[i]->setObjectName(QString("Label_threshold_%1").arg(i));
        threshold_[i] = edit(QString("Text_threshold_%1").arg(i).toLatin1().constData(), 20);
        const int row = 1 + i % 6, col = (i / 6) * 2;
        grid->addWidget(type_a_label_[i], row, col);
        grid->addWidget(threshold_[i], row, col + 1);
        watch(threshold_[i], true);
    }
    watch(mask_description_, true);
    auto* show_b = push("Show Type B", "Command_showtypeb");
    grid->addWidget(show_b, 8, 3);
    connect(show_b, &QPushButton::clicked, this, [this] { show_page(9); });
    auto* box = page_box("Data Quality Thresholds (Type A)", grid);
    box->setObjectName("Frame_surveysub_8");
    return box;
}

QWidget* SurveyForm::build_type_b_page() {
    auto* grid = new QGridLayout;
    threshold_[11] = edit("Text_threshold_11", 20);
    grid->addWidget(new QLabel("Minimum Number of Repeats"), 0, 0);
    grid->addWidget(threshold_[11], 0, 1);
    watch(threshold_[11], true);
    const char* heads[3] = {"App Res", "Raw Phase", "DC Phase"};
    for (int c = 0; c < 3; ++c) {
        type_b_head_[c] = new QLabel(heads[c]);
        type_b_head_[c]->setObjectName(QString("Label_typeb_%1").arg(c));
        grid->addWidget(type_b_head_[c], 1, c + 1);
    }
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(kTypeBRowCaptions[r]), 2 + r, 0);
        for (int c = 0; c < 3; ++c) {
            const int i = 12 + c * 4 + r;
            threshold_[i] = edit(QString("Text_threshold_%1").arg(i).toLatin1().constData(), 20);
            grid->addWidget(threshold_[i], 2 + r, c + 1);
            watch(threshold_[i], true);
        }
    }
    auto* done = push("Done", "Command_typebdone");
    grid->addWidget(done, 6, 3);
    connect(done, &QPushButton::clicked, this, [this] { show_page(6); });
    auto* box = page_box("Repeatability Thresholds (Type B)", grid);
    box->setObjectName("Frame_surveysub_9");
    return box;
}

void SurveyForm::watch(QLineEdit* e, bool threshold) {
    connect(e, &QLineEdit::textChanged, this, [this, threshold] { changed(threshold); });
}

void SurveyForm::changed(bool threshold) {
    state_.header_unsaved = true;
    state_.header_edited = true;
    if (threshold) run_.thresholds_changed = true;
}

void SurveyForm::show_page(int page) {
    flow_.page = page;
    pages_->setCurrentIndex(page);
    sync_bar();
}

void SurveyForm::sync_bar() {
    previous_->setEnabled(flow_.previous_enabled);
    next_->setEnabled(flow_.next_enabled);
}

void SurveyForm::apply_labels(const ThresholdPageLabels& l) {
    for (int i = 0; i < kTypeACount; ++i) {
        type_a_label_[i]->setText(to_qt(l.type_a[i]));
        type_a_label_[i]->setVisible(l.type_a_visible[i]);
        threshold_[i]->setVisible(l.type_a_visible[i]);
    }
    auto* grid = static_cast<QGridLayout*>(type_a_label_[8]->parentWidget()->layout());
    // "Min Number of Wi" takes the place of the hidden item 5.
    const int from = l.wi_in_place_of_5 ? 5 : 8;
    const int row = 1 + from % 6, col = (from / 6) * 2;
    grid->removeWidget(type_a_label_[8]);
    grid->removeWidget(threshold_[8]);
    grid->addWidget(type_a_label_[8], row, col);
    grid->addWidget(threshold_[8], row, col + 1);
    for (int c = 0; c < 3; ++c) type_b_head_[c]->setText(to_qt(l.type_b_heads[c]));
}

void SurveyForm::show_topography(const std::vector<TopoPoint>& points, const std::string& comment,
                                 const std::string& elevation) {
    topo_comment_->setText(to_qt(comment));
    elevation_->setText(to_qt(elevation));
    topo_grid_->setRowCount(points.empty() ? 1 : static_cast<int>(points.size()));
    topo_grid_->clearContents();
    for (int r = 0; r < static_cast<int>(points.size()); ++r) {
        auto* n = new QTableWidgetItem(QString::number(r + 1));
        n->setFlags(n->flags() & ~Qt::ItemIsEditable);
        topo_grid_->setItem(r, 0, n);
        topo_grid_->setItem(r, 1, new QTableWidgetItem(to_qt(points[r].easting)));
        topo_grid_->setItem(r, 2, new QTableWidgetItem(to_qt(points[r].northing)));
        topo_grid_->setItem(r, 3, new QTableWidgetItem(to_qt(points[r].elevation)));
    }
}

std::vector<TopoPoint> SurveyForm::topography_rows() const {
    std::vector<TopoPoint> points;
    auto cell = [this](int r, int c) {
        const QTableWidgetItem* item = topo_grid_->item(r, c);
        return item ? header_text::trimmed(from_qt(item->text())) : std::string{};
    };
    for (int r = 0; r < topo_grid_->rowCount(); ++r) {
        TopoPoint p{cell(r, 1), cell(r, 2), cell(r, 3)};
        if (p.easting.empty() && p.northing.empty() && p.elevation.empty()) continue;
        points.push_back(std::move(p));
    }
    return points;
}

void SurveyForm::set_thresholds(const Thresholds& t) {
    HeaderFileData only;
    only.thresholds = t;
    HeaderFormState scratch = state_;
    const HeaderFormFields f = korvel::header_to_form(only, "", scratch);
    for (int i = 0; i < kThresholdCount; ++i) threshold_[i]->setText(to_qt(f.thresholds[i]));
    mask_description_->setText(to_qt(f.mask_description));
}

HeaderFormFields SurveyForm::fields() const {
    HeaderFormFields f;
    f.project_name = text(project_);
    f.contact = text(contact_);
    f.survey_mode = text(mode_);
    f.array_type = text(array_);
    f.receiver_model = text(receiver_);
    f.downhole = downhole_->isChecked();
    f.a_spacing = text(a_spacing_);
    f.report_number = text(report_);
    f.cost_code = text(cost_code_);
    f.survey_lines = from_qt(survey_lines_->text());
    f.start_date = text(start_);
    f.finish_date = text(finish_);
    f.survey_cost = text(cost_);
    f.production_cost = text(production_cost_);
    f.production_rate = text(production_rate_);
    f.contractor = text(contractor_);
    f.operator_name = text(operator_);
    f.job_number = text(job_);
    f.production_hours = text(hours_);
    f.generator = text(generator_);
    f.production_days = text(days_);
    f.rx_model_label = from_qt(rx_model_->text());
    f.rx_serial = text(rx_serial_);
    f.tx_model = text(tx_model_);
    f.tx_serial = text(tx_serial_);
    f.comments = from_qt(comments_->toPlainText().replace("\n", "\r\n"));
    f.map_sheets = text(map_sheets_);
    f.map_projection = text(projection_);
    f.zone = text(zone_);
    f.hemisphere = text(hemisphere_);
    f.datum = text(datum_);
    f.spheroid = text(spheroid_);
    f.map_easting = text(map_easting_);
    f.map_northing = text(map_northing_);
    f.local_easting = text(local_easting_);
    f.local_northing = text(local_northing_);
    f.azimuth = text(azimuth_);
    f.mask_description = text(mask_description_);
    for (int i = 0; i < kThresholdCount; ++i) f.thresholds[i] = text(threshold_[i]);
    f.topo_comment = text(topo_comment_);
    f.elevation_datum = text(elevation_);
    f.topography = topography_rows();
    return f;
}

void SurveyForm::set_fields(const HeaderFormFields& f) {
    project_->setText(to_qt(f.project_name));
    contact_->setText(to_qt(f.contact));
    select(mode_, f.survey_mode);
    select(array_, f.array_type);
    select(receiver_, f.receiver_model);
    downhole_->setChecked(f.downhole);
    a_spacing_->setText(to_qt(f.a_spacing));
    report_->setText(to_qt(f.report_number));
    cost_code_->setText(to_qt(f.cost_code));
    survey_lines_->setText(to_qt(f.survey_lines));
    start_->setText(to_qt(f.start_date));
    finish_->setText(to_qt(f.finish_date));
    cost_->setText(to_qt(f.survey_cost));
    production_cost_->setText(to_qt(f.production_cost));
    production_rate_->setText(to_qt(f.production_rate));
    contractor_->setText(to_qt(f.contractor));
    operator_->setText(to_qt(f.operator_name));
    job_->setText(to_qt(f.job_number));
    hours_->setText(to_qt(f.production_hours));
    generator_->setText(to_qt(f.generator));
    days_->setText(to_qt(f.production_days));
    rx_model_->setText(to_qt(f.rx_model_label));
    rx_serial_->setText(to_qt(f.rx_serial));
    tx_model_->setText(to_qt(f.tx_model));
    tx_serial_->setText(to_qt(f.tx_serial));
    QString comments = to_qt(f.comments);
    comments_->setPlainText(comments.replace("\r\n", "\n"));
    map_sheets_->setText(to_qt(f.map_sheets));
    select(projection_, f.map_projection);
    zone_->setText(to_qt(f.zone));
    select(hemisphere_, f.hemisphere);
    select(datum_, f.datum);
    select(spheroid_, f.spheroid);
    map_easting_->setText(to_qt(f.map_easting));
    map_northing_->setText(to_qt(f.map_northing));
    local_easting_->setText(to_qt(f.local_easting));
    local_northing_->setText(to_qt(f.local_northing));
    azimuth_->setText(to_qt(f.azimuth));
    mask_description_->setText(to_qt(f.mask_description));
    for (int i = 0; i < kThresholdCount; ++i) threshold_[i]->setText(to_qt(f.thresholds[i]));
    show_topography(f.topography, f.topo_comment, f.elevation_datum);
}

void SurveyForm::header_to_form() {
    set_fields(korvel::header_to_form(data_, data_.header.survey_lines, state_));
    state_.header_unsaved = false;
}

void SurveyForm::clear_survey_header() {
    clear_survey_header_values(data_.header);
    data_.thresholds.values.fill(kNullValue);
    header_to_form();
}

void SurveyForm::set_thresholds_view_only(bool view_only) {
    for (QPushButton* b : {read_thresholds_, default_thresholds_, null_thresholds_}) b->setEnabled(!view_only);
    mask_description_->setEnabled(!view_only);
    for (QLineEdit* e : threshold_) e->setEnabled(!view_only);
    edit_thresholds_->setText(view_only ? "View Thresholds" : "Edit Thresholds");
}

void SurveyForm::setup_for_new_survey() {
    for (QPushButton* b : {read_, create_, edit_, store_}) {
        b->setVisible(true);
        b->setEnabled(true);
    }
    set_thresholds_view_only(false);
    for (QWidget* w : std::initializer_list<QWidget*>{array_, a_spacing_, receiver_, mode_, downhole_})
        w->setEnabled(true);
}

void SurveyForm::setup_for_edit() {
    read_->setVisible(false);
    create_->setVisible(false);
    edit_->setEnabled(true);
    store_->setEnabled(true);
    set_thresholds_view_only(true);
    for (QWidget* w : std::initializer_list<QWidget*>{a_spacing_, array_, mode_, downhole_}) w->setEnabled(false);
    receiver_->setEnabled(!header_text::starts_with(header_text::trimmed(data_.header.rx_model), "GDP"));
}

void SurveyForm::read_existing() {
    std::string path;
    if (choose_header_file(path, interaction_) != 0) return;
    HeaderFileData read = data_;
    read.ordinates.clear();
    read.header.survey_lines.clear();
    std::string version;
    if (read_header_file(path, read, version, run_, interaction_) != 0) return;
    data_ = std::move(read);
    if (header_read) header_read();
    header_to_form();
    run_.thresholds_changed = false;
    edit_->setEnabled(true);
    store_->setEnabled(true);
    flow_.previous_enabled = false;
    flow_.next_enabled = true;
    show_page(2);
}

void SurveyForm::create_new() {
    clear_survey_header();
    edit_->setEnabled(true);
    store_->setEnabled(true);
    flow_.previous_enabled = false;
    flow_.next_enabled = true;
    show_page(2);
}

void SurveyForm::edit_current() {
    if (!state_.header_edited) {
        if (run_.header_accepted) {
            read_->setEnabled(false);
            create_->setEnabled(false);
            set_thresholds_view_only(true);
            header_to_form();
            run_.thresholds_changed = false;
            state_.header_unsaved = false;
            state_.header_edited = false;
        } else {
            clear_survey_header();
        }
    }
    flow_.previous_enabled = false;
    flow_.next_enabled = true;
    show_page(2);
}

void SurveyForm::store_current() {
    const HeaderFormFields f = fields();
    const std::string message = store_header_message(f, state_, data_.thresholds, run_.header_accepted);
    if (!message.empty()) {
        interaction_.message(message);
        return;
    }
    if (state_.header_edited) korvel::form_to_header(f, state_, data_);
    const HeaderFileContext context = file_context ? file_context() : HeaderFileContext{};
    if (save_header_file(0, data_, context, run_, interaction_) == 0) state_.header_unsaved = false;
}

void SurveyForm::start_done() {
    const std::string message = start_done_message(fields(), state_, run_);
    if (!message.empty()) {
        interaction_.message(message);
        return;
    }
    run_.header_accepted = true;
    run_.thresholds_changed = false;
    allow_close_ = true;
    accept();
    allow_close_ = false;
}

void SurveyForm::start_cancel() {
    state_.header_unsaved = false;
    state_.header_edited = false;
    allow_close_ = true;
    done(QDialog::Rejected);
    allow_close_ = false;
}

void SurveyForm::receiver_chosen(int index) {
    if (flow_.page != 2) return;
    if (receiver_->itemText(index) == header_lists::user_defined)
        state_.user_receiver_model = ask_user_receiver_model(state_.user_receiver_model, interaction_);
    state_.header_unsaved = state_.header_edited = true;
}

void SurveyForm::closeEvent(QCloseEvent* event) {
    if (allow_close_) QDialog::closeEvent(event);
    else event->ignore();
}

void SurveyForm::reject() {
    if (allow_close_) QDialog::reject();
}

}  // namespace korvel::ui
