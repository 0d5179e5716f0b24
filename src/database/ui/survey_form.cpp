#include "database/ui/survey_form.h"

#include "database/survey_header.h"
#include "database/thresholds.h"
#include "shell/interaction.h"
#include "shell/run_state.h"
#include "shell/ui/qt_interaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace korvel::ui {

namespace {

// 594 twips at 15 twips a pixel.
constexpr int kNumberColumnWidth = 40;
constexpr int kFieldWidth = 200;

QLabel* caption_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A read-only value shown like a field.
QLabel* value_label(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(kFieldWidth);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Rows of caption and field in a grid of two such columns.
class FieldGrid {
public:
    explicit FieldGrid(QGridLayout* grid) : grid_(grid) {
        grid_->setHorizontalSpacing(10);
        grid_->setVerticalSpacing(8);
        grid_->setColumnMinimumWidth(2, 24);
        grid_->setColumnStretch(1, 1);
        grid_->setColumnStretch(4, 1);
    }
    void add(int column, const QString& caption, QWidget* field) {
        int& row = rows_[column];
        auto* label = caption_label(caption, field->parentWidget());
        label->setBuddy(field);
        grid_->addWidget(label, row, column * 3);
        grid_->addWidget(field, row, column * 3 + 1);
        ++row;
    }
    void add_widget(int column, QWidget* widget) {
        int& row = rows_[column];
        grid_->addWidget(widget, row, column * 3, 1, 2);
        ++row;
    }

private:
    QGridLayout* grid_;
    int rows_[2] = {0, 0};
};

void select_item(QComboBox* box, const std::string& text) {
    const int index = box->findText(to_qt(text), Qt::MatchExactly);
    box->setCurrentIndex(index);
    if (box->isEditable() && index < 0) box->setEditText(to_qt(text));
}

// A map list takes the header's value when it does not offer it yet, so
// the value shown is the value stored.
void select_or_add(QComboBox* box, const std::string& text) {
    if (!text.empty() && box->findText(to_qt(text), Qt::MatchExactly) < 0) box->addItem(to_qt(text));
    select_item(box, text);
}

void set_text(QLineEdit* box, const std::string& text) {
    const QString t = to_qt(text);
    if (box->text() != t) box->setText(t);
}

// Type A boxes on page 8 as (row, pair of columns): item 0 left at the top,
// the odd items on the right.
struct Place { int row; int column; };
constexpr Place kTypeAPlaces[kTypeACount] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1},
                                             {3, 0}, {3, 1}, {4, 0}, {4, 1}, {5, 0}};
constexpr int kTypeAFirstRow = 1;  // below the mask description

}  // namespace

SurveyForm::SurveyForm(QWidget* parent) : QDialog(parent) {
    setObjectName("Form_survey");
    setWindowTitle("Survey Design Utility");
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName("Frame_survey");
    pages_->addWidget(make_start_page());
    pages_->addWidget(make_survey_page());
    pages_->addWidget(make_contractor_page());
    pages_->addWidget(make_comments_page());
    pages_->addWidget(make_geography_page());
    pages_->addWidget(make_threshold_buttons_page());
    pages_->addWidget(make_topography_page());
    pages_->addWidget(make_type_a_page());
    pages_->addWidget(make_type_b_page());

    // The bottom bar, always visible.
    auto* bar = new QFrame(this);
    bar->setObjectName("Frame_surveybar");
    bar->setFrameShape(QFrame::NoFrame);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    previous_ = button("Command_previous", "Previous");
    next_ = button("Command_next", "Next");
    auto* cancel = bar_cancel_ = button("Command_cancel", "Cancel");
    auto* done = bar_done_ = button("Command_done", "Done");
    for (QPushButton* b : {previous_, next_, cancel, done}) b->setAutoDefault(false);
    bar_layout->addWidget(previous_);
    bar_layout->addWidget(next_);
    bar_layout->addStretch(1);
    bar_layout->addWidget(cancel);
    bar_layout->addWidget(done);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(pages_, 1);
    layout->addWidget(separator);
    layout->addWidget(bar);

    connect(next_, &QPushButton::clicked, this, [this] { act([this] { session_.next(*ui_); }); });
    connect(previous_, &QPushButton::clicked, this, [this] { act([this] { session_.previous(*ui_); }); });
    connect(done, &QPushButton::clicked, this, [this] { act([this] { session_.done(*ui_); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { act([this] { session_.cancel(); }); });

    show_labels();
    for (QPushButton* b : {cancel, done}) b->setVisible(session_.flow.bar_finish_shown());
    setMinimumSize(sizeHint().expandedTo(QSize(780, 520)));
}

QPushButton* SurveyForm::button(const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setMinimumWidth(110);
    return b;
}

QLineEdit* SurveyForm::text_box(const char* name, int max_length) {
    auto* box = new QLineEdit(this);
    box->setObjectName(name);
    box->setMinimumWidth(kFieldWidth);
    if (max_length > 0) box->setMaxLength(max_length);
    connect(box, &QLineEdit::textEdited, this, [this] { changed(); });
    return box;
}

QComboBox* SurveyForm::list_box(const char* name, const std::vector<std::string>& items, bool editable) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setEditable(editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(kFieldWidth);
    for (const auto& item : items) box->addItem(to_qt(item));
    box->setCurrentIndex(-1);
    if (editable) connect(box->lineEdit(), &QLineEdit::textEdited, this, [this] { changed(); });
    connect(box, &QComboBox::activated, this, [this] { changed(); });
    return box;
}

QWidget* SurveyForm::make_page(int number, const QString& caption) {
    auto* page = new QFrame(this);
    page->setObjectName(QString("Frame_surveysub_%1").arg(number));
    page->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 8);
    layout->setSpacing(12);
    if (!caption.isEmpty()) {
        auto* title = new QLabel(caption, page);
        title->setObjectName(QString("Label_surveysub_%1").arg(number));
        QFont f = title->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.3);
        title->setFont(f);
        layout->addWidget(title);
        auto* rule = new QFrame(page);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        layout->addWidget(rule);
    }
    return page;
}

QWidget* SurveyForm::make_start_page() {
    QWidget* page = make_page(1, {});
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    auto* title = new QLabel("Survey Design Utility", page);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.6);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(page);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    start_hint_ = hint;

    read_ = button("Command_readheader", "Read Existing Header File");
    create_ = button("Command_newheader", "Create New Header File");
    edit_ = button("Command_editheader", "Edit Current Header File");
    store_ = button("Command_storeheader", "Store Current Header File");
    auto* cancel = button("Command_startcancel", "Cancel");
    auto* done = button("Command_startdone", "Done");

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    for (QPushButton* b : {read_, create_, edit_, store_}) {
        b->setMinimumSize(280, 36);
        column->addWidget(b);
    }
    column->addSpacing(16);
    auto* pair = new QHBoxLayout;
    pair->addWidget(cancel);
    pair->addWidget(done);
    column->addLayout(pair);

    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(column);
    centre->addStretch(1);

    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addSpacing(18);
    layout->addLayout(centre);
    layout->addStretch(2);

    connect(read_, &QPushButton::clicked, this, [this] { act([this] { session_.read_existing(*ui_); }); });
    connect(create_, &QPushButton::clicked, this, [this] { act([this] { session_.create_new(); }); });
    connect(edit_, &QPushButton::clicked, this, [this] { act([this] { session_.edit_current(); }); });
    connect(store_, &QPushButton::clicked, this, [this] {
        act([this] {
            const HeaderFileContext context = links_.file_context ? links_.file_context() : HeaderFileContext{};
            session_.store_current(context, *ui_);
        });
    });
    connect(done, &QPushButton::clicked, this, [this] {
        collect();
        if (session_.start_done(*ui_)) close_form(true);
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        session_.start_cancel();
        close_form(false);
    });
    return page;
}

QWidget* SurveyForm::make_survey_page() {
    QWidget* page = make_page(2, "General Survey Information");
    using namespace header_width;
    project_ = text_box("Text_projectname", name);
    contact_ = text_box("Text_contact", name);
    mode_ = list_box("Combo_surveymode", header_lists::survey_modes, true);
    array_ = list_box("Combo_arraytype", header_lists::array_types, true);
    receiver_ = list_box("Combo_receiver", header_lists::receivers, true);
    downhole_ = new QCheckBox("Downhole Data", this);
    downhole_->setObjectName("Check_downhole");
    connect(downhole_, &QCheckBox::clicked, this, [this] { changed(); });
    a_spacing_ = text_box("Text_aspacing", 0);
    report_ = text_box("Text_reportnumber", name);
    cost_code_ = text_box("Text_costcode", static_cast<int>(cost_code));
    survey_lines_ = value_label("Label_surveylines", this);
    start_ = text_box("Text_startdate", 10);
    finish_ = text_box("Text_finishdate", 10);
    start_->setPlaceholderText("dd/mm/yyyy");
    finish_->setPlaceholderText("dd/mm/yyyy");
    cost_ = text_box("Text_surveycost", 0);
    production_cost_ = text_box("Text_productioncost", 0);
    production_rate_ = text_box("Text_productionrate", 0);

    // The receiver list asks for a user-defined name when that is chosen.
    connect(receiver_, &QComboBox::activated, this, [this](int index) {
        const std::string item = from_qt(receiver_->itemText(index));
        act([this, item] { session_.receiver_chosen(item, *ui_); });
    });

    auto* grid = new QGridLayout;
    FieldGrid g(grid);
    g.add(0, "Project Name", project_);
    g.add(0, "Contact Person", contact_);
    g.add(0, "Report Number", report_);
    g.add(0, "Cost Code", cost_code_);
    g.add(0, "Survey Lines", survey_lines_);
    g.add(0, "Survey Start Date", start_);
    g.add(0, "Survey Finish Date", finish_);
    g.add(1, "Survey Mode", mode_);
    g.add(1, "Array Type", array_);
    g.add(1, "Receiver Model", receiver_);
    g.add(1, "a Spacing (m)", a_spacing_);
    g.add_widget(1, downhole_);
    g.add(1, "Survey Cost", cost_);
    g.add(1, "Nominal production cost ($/day)", production_cost_);
    g.add(1, "Average Production rate (km/day)", production_rate_);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    layout->addStretch(1);
    return page;
}

QWidget* SurveyForm::make_contractor_page() {
    QWidget* page = make_page(3, "Contractor Information");
    using namespace header_width;
    contractor_ = text_box("Text_contractor", name);
    operator_ = text_box("Text_operator", name);
    job_ = text_box("Text_jobnumber", static_cast<int>(job_number));
    hours_ = text_box("Text_productionhours", 0);
    generator_ = text_box("Text_generator", static_cast<int>(generator));
    days_ = text_box("Text_productiondays", 0);
    rx_model_ = value_label("Label_rxmodel", this);
    rx_serial_ = text_box("Text_rxserial", static_cast<int>(model));
    tx_model_ = text_box("Text_txmodel", static_cast<int>(model));
    tx_serial_ = text_box("Text_txserial", static_cast<int>(model));

    auto* grid = new QGridLayout;
    FieldGrid g(grid);
    g.add(0, "Contractor", contractor_);
    g.add(0, "Operator Name", operator_);
    g.add(0, "Job Number", job_);
    g.add(0, "Production hours", hours_);
    g.add(0, "Production days", days_);
    g.add(1, "Generator Model", generator_);
    g.add(1, "Rx Model", rx_model_);
    g.add(1, "Rx Serial Number", rx_serial_);
    g.add(1, "Tx Model", tx_model_);
    g.add(1, "Tx Serial Number", tx_serial_);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    layout->addStretch(1);
    return page;
}

QWidget* SurveyForm::make_comments_page() {
    QWidget* page = make_page(4, "User Comments");
    comments_ = new QPlainTextEdit(this);
    comments_->setObjectName("Text_comments");
    comments_->setLineWrapMode(QPlainTextEdit::NoWrap);
    comments_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    comments_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(comments_, &QPlainTextEdit::textChanged, this, [this] { changed(); });
    auto* clear = button("Command_cleartext", "Clear Text");
    auto* load = button("Command_loadtext", "Load Text File");
    connect(clear, &QPushButton::clicked, this, [this] { act([this] { session_.clear_comments(); }); });
    connect(load, &QPushButton::clicked, this, [this] { act([this] { session_.load_comments(*ui_); }); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    buttons->addWidget(load);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addWidget(comments_, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* SurveyForm::make_geography_page() {
    QWidget* page = make_page(5, "Geographical Information");
    map_sheets_ = text_box("Text_mapsheets", 20);
    projection_ = list_box("Combo_projection", header_lists::projections, false);
    zone_ = text_box("Text_zone", 0);
    hemisphere_ = list_box("Combo_hemisphere", header_lists::hemispheres, false);
    // Datum and spheroid take any name the user types.
    datum_ = list_box("Combo_datum", header_lists::datums, true);
    spheroid_ = list_box("Combo_spheroid", header_lists::spheroids, true);
    map_easting_ = text_box("Text_mapeasting", 0);
    map_northing_ = text_box("Text_mapnorthing", 0);
    local_easting_ = text_box("Text_localeasting", 0);
    local_northing_ = text_box("Text_localnorthing", 0);
    azimuth_ = text_box("Text_azimuth", 0);
    auto* note = new QLabel("(degrees clockwise from grid north)", this);
    note->setEnabled(false);
    auto* read = button("Command_readtransform", "Read from File");
    auto* store = button("Command_storetransform", "Store in File");
    connect(read, &QPushButton::clicked, this, [this] { act([this] { session_.read_transform(*ui_); }); });
    connect(store, &QPushButton::clicked, this, [this] { act([this] { session_.store_transform(*ui_); }); });

    auto* grid = new QGridLayout;
    FieldGrid g(grid);
    g.add(0, "1:250K map sheets", map_sheets_);
    g.add(0, "Map Projection", projection_);
    g.add(0, "Zone Number", zone_);
    g.add(0, "Hemisphere", hemisphere_);
    g.add(0, "Datum", datum_);
    g.add(0, "Spheroid", spheroid_);
    g.add(1, "Map easting origin", map_easting_);
    g.add(1, "Map northing origin", map_northing_);
    g.add(1, "Local grid easting origin", local_easting_);
    g.add(1, "Local grid northing origin", local_northing_);
    g.add(1, "Local grid azimuth ", azimuth_);
    grid->addWidget(note, 5, 4);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(read);
    buttons->addWidget(store);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

QWidget* SurveyForm::make_threshold_buttons_page() {
    QWidget* page = make_page(6, "User Defined Thresholds");
    null_ = button("Command_nullthresholds", "Set Thresholds to Null");
    default_ = button("Command_defaultthresholds", "Set Thresholds to Default");
    read_thresholds_ = button("Command_readthresholds", "Read Thresholds From File");
    edit_thresholds_ = button("Command_editthresholds", "Edit Thresholds");
    store_thresholds_ = button("Command_storethresholds", "Store Thresholds In File");
    connect(null_, &QPushButton::clicked, this, [this] { act([this] { session_.set_thresholds_null(); }); });
    connect(default_, &QPushButton::clicked, this,
            [this] { act([this] { session_.set_thresholds_default(); }); });
    connect(edit_thresholds_, &QPushButton::clicked, this,
            [this] { act([this] { session_.show_thresholds(); }); });
    // The threshold file routines come with the threshold files themselves.
    connect(read_thresholds_, &QPushButton::clicked, this,
            [this] { act([this] { session_.read_thresholds(*ui_); }); });
    connect(store_thresholds_, &QPushButton::clicked, this,
            [this] { act([this] { session_.store_thresholds(*ui_); }); });

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    for (QPushButton* b : {null_, default_, read_thresholds_, edit_thresholds_, store_thresholds_}) {
        b->setMinimumSize(280, 34);
        column->addWidget(b);
    }
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(column);
    centre->addStretch(1);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addStretch(1);
    layout->addLayout(centre);
    layout->addStretch(2);
    return page;
}

QWidget* SurveyForm::make_topography_page() {
    QWidget* page = make_page(7, "Topographic Information");
    auto* select = button("Command_selectxyz", "Select XYZ file");
    connect(select, &QPushButton::clicked, this, [this] { act([this] { session_.select_topography(*ui_); }); });
    topo_comment_ = text_box("Text_topocomment", static_cast<int>(header_width::topo_comment));
    elevation_ = text_box("Text_elevation", 0);
    auto* note = new QLabel(
        "Note : the data in the XYZ file must be in Local Easting, Local Northing, Elevation order, "
        "where the Local Easting and Local Northing coordinates are in the same coordinate system as "
        "the x and y coordinates for the IP data",
        this);
    note->setWordWrap(true);
    topography_ = new QTableWidget(this);
    topography_->setObjectName("Grid_topography");
    topography_->setColumnCount(4);
    topography_->setHorizontalHeaderLabels({"N", "Local Easting", "Local Northing", "Elevation"});
    topography_->verticalHeader()->setVisible(false);
    topography_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    topography_->setSelectionBehavior(QAbstractItemView::SelectRows);
    topography_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    topography_->setColumnWidth(0, kNumberColumnWidth);
    for (int c = 1; c < 4; ++c) topography_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);

    auto* top = new QGridLayout;
    FieldGrid g(top);
    g.add(0, "Comment Line", topo_comment_);
    g.add(1, "Elevation datum (m)", elevation_);
    auto* row = new QHBoxLayout;
    row->addWidget(select);
    row->addStretch(1);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(row);
    layout->addLayout(top);
    layout->addWidget(note);
    layout->addWidget(topography_, 1);
    return page;
}

QWidget* SurveyForm::make_type_a_page() {
    QWidget* page = make_page(8, "Data Quality Thresholds (Type A)");
    mask_description_ = text_box("Text_maskdescription", 80);
    disconnect(mask_description_, &QLineEdit::textEdited, this, nullptr);
    connect(mask_description_, &QLineEdit::textEdited, this, [this] { changed(true); });
    type_a_grid_ = new QGridLayout;
    FieldGrid g(type_a_grid_);
    auto* description = caption_label("Mask Description", this);
    description->setBuddy(mask_description_);
    type_a_grid_->addWidget(description, 0, 0);
    type_a_grid_->addWidget(mask_description_, 0, 1, 1, 4);
    for (int i = 0; i < kTypeACount; ++i) {
        auto* box = text_box(QString("Text_threshold_%1").arg(i).toLatin1().constData(), 20);
        disconnect(box, &QLineEdit::textEdited, this, nullptr);
        connect(box, &QLineEdit::textEdited, this, [this] { changed(true); });
        box->setMinimumWidth(120);
        threshold_boxes_[i] = box;
        auto* label = caption_label({}, this);
        label->setObjectName(QString("Label_threshold_%1").arg(i));
        label->setMinimumWidth(150);
        type_a_labels_[i] = label;
    }
    auto* show_b = button("Command_showtypeb", "Show Type B");
    connect(show_b, &QPushButton::clicked, this, [this] { act([this] { session_.show_type_b(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(show_b);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(type_a_grid_);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

QWidget* SurveyForm::make_type_b_page() {
    QWidget* page = make_page(9, "Repeatability Thresholds (Type B)");
    auto make_box = [this](int i) {
        auto* box = text_box(QString("Text_threshold_%1").arg(i).toLatin1().constData(), 20);
        disconnect(box, &QLineEdit::textEdited, this, nullptr);
        connect(box, &QLineEdit::textEdited, this, [this] { changed(true); });
        box->setMinimumWidth(120);
        threshold_boxes_[i] = box;
        return box;
    };
    auto* repeats = new QHBoxLayout;
    auto* repeats_label = caption_label("Minimum Number of Repeats", this);
    QLineEdit* box11 = make_box(11);
    repeats_label->setBuddy(box11);
    repeats->addWidget(repeats_label);
    repeats->addWidget(box11);
    repeats->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    for (int c = 0; c < 3; ++c) {
        auto* head = new QLabel(this);
        head->setObjectName(QString("Label_typeb_%1").arg(c));
        head->setAlignment(Qt::AlignCenter);
        QFont f = head->font();
        f.setBold(true);
        head->setFont(f);
        type_b_heads_[c] = head;
        grid->addWidget(head, 0, c + 1);
        grid->setColumnStretch(c + 1, 1);
    }
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(caption_label(kTypeBRowCaptions[r], this), r + 1, 0);
        for (int c = 0; c < 3; ++c) grid->addWidget(make_box(12 + c * 4 + r), r + 1, c + 1);
    }
    auto* done = button("Command_typebdone", "Done");
    connect(done, &QPushButton::clicked, this, [this] { act([this] { session_.type_b_done(); }); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(repeats);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

void SurveyForm::prepare(Interaction& ui, SurveyHeader& header, HeaderFormUse use,
                         const HeaderFormLinks& links) {
    ui_ = &ui;
    links_ = links;
    session_.attach(*links.run, header, *links.thresholds, links.ordinates);
    session_.windows_emptied = links.windows_emptied;
    if (!session_.created) session_.create();
    if (use == HeaderFormUse::new_survey) {
        session_.prepare_new_survey();
    } else {
        session_.prepare_edit();
    }
    show_state();
}

void SurveyForm::changed(bool threshold) {
    if (loading_ || !session_.attached()) return;
    collect();
    session_.field_changed(threshold);
}

void SurveyForm::act(const std::function<void()>& command) {
    if (!session_.attached()) return;
    collect();
    report_errors(*ui_, command);
    show_state();
}

void SurveyForm::collect() {
    HeaderFormFields& f = session_.fields;
    auto text = [](const QLineEdit* box) { return from_qt(box->text()); };
    f.project_name = text(project_);
    f.contact = text(contact_);
    f.survey_mode = from_qt(mode_->currentText());
    f.array_type = from_qt(array_->currentText());
    f.receiver_model = from_qt(receiver_->currentText());
    f.downhole = downhole_->isChecked();
    f.a_spacing = text(a_spacing_);
    f.report_number = text(report_);
    f.cost_code = text(cost_code_);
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
    f.rx_serial = text(rx_serial_);
    f.tx_model = text(tx_model_);
    f.tx_serial = text(tx_serial_);
    // The comment text keeps the program's CR LF line ends.
    f.comments = from_qt(comments_->toPlainText().replace('\n', "\r\n"));
    f.map_sheets = text(map_sheets_);
    f.map_projection = from_qt(projection_->currentText());
    f.zone = text(zone_);
    f.hemisphere = from_qt(hemisphere_->currentText());
    f.datum = from_qt(datum_->currentText());
    f.spheroid = from_qt(spheroid_->currentText());
    f.map_easting = text(map_easting_);
    f.map_northing = text(map_northing_);
    f.local_easting = text(local_easting_);
    f.local_northing = text(local_northing_);
    f.azimuth = text(azimuth_);
    f.mask_description = text(mask_description_);
    for (int i = 0; i < kThresholdCount; ++i) f.thresholds[i] = text(threshold_boxes_[i]);
    f.topo_comment = text(topo_comment_);
    f.elevation_datum = text(elevation_);
}

void SurveyForm::show_state() {
    loading_ = true;
    const HeaderFormFields& f = session_.fields;
    set_text(project_, f.project_name);
    set_text(contact_, f.contact);
    select_item(mode_, f.survey_mode);
    select_item(array_, f.array_type);
    select_item(receiver_, f.receiver_model);
    downhole_->setChecked(f.downhole);
    set_text(a_spacing_, f.a_spacing);
    set_text(report_, f.report_number);
    set_text(cost_code_, f.cost_code);
    survey_lines_->setText(to_qt(f.survey_lines));
    set_text(start_, f.start_date);
    set_text(finish_, f.finish_date);
    set_text(cost_, f.survey_cost);
    set_text(production_cost_, f.production_cost);
    set_text(production_rate_, f.production_rate);
    set_text(contractor_, f.contractor);
    set_text(operator_, f.operator_name);
    set_text(job_, f.job_number);
    set_text(hours_, f.production_hours);
    set_text(generator_, f.generator);
    set_text(days_, f.production_days);
    rx_model_->setText(to_qt(f.rx_model_label));
    set_text(rx_serial_, f.rx_serial);
    set_text(tx_model_, f.tx_model);
    set_text(tx_serial_, f.tx_serial);
    const QString comments = to_qt(f.comments).replace("\r\n", "\n");
    if (comments_->toPlainText() != comments) comments_->setPlainText(comments);
    set_text(map_sheets_, f.map_sheets);
    select_or_add(projection_, f.map_projection);
    set_text(zone_, f.zone);
    select_or_add(hemisphere_, f.hemisphere);
    select_or_add(datum_, f.datum);
    select_or_add(spheroid_, f.spheroid);
    set_text(map_easting_, f.map_easting);
    set_text(map_northing_, f.map_northing);
    set_text(local_easting_, f.local_easting);
    set_text(local_northing_, f.local_northing);
    set_text(azimuth_, f.azimuth);
    set_text(mask_description_, f.mask_description);
    for (int i = 0; i < kThresholdCount; ++i) set_text(threshold_boxes_[i], f.thresholds[i]);
    show_topography();

    const HeaderFormControls& c = session_.controls;
    start_hint_->setText(c.read_visible
                             ? "Read a survey header file or start a new one, walk through its pages, then store it."
                             : "Edit the survey header on its pages, then store it.");
    read_->setVisible(c.read_visible);
    create_->setVisible(c.create_visible);
    read_->setEnabled(c.read_enabled);
    create_->setEnabled(c.create_enabled);
    edit_->setEnabled(c.edit_enabled);
    store_->setEnabled(c.store_enabled);
    for (QWidget* w : std::initializer_list<QWidget*>{a_spacing_, array_, mode_, downhole_})
        w->setEnabled(c.design_enabled);
    receiver_->setEnabled(c.receiver_enabled);
    const bool editable = !c.thresholds_view_only;
    for (QWidget* w : std::initializer_list<QWidget*>{read_thresholds_, default_, null_, mask_description_})
        w->setEnabled(editable);
    for (QLineEdit* box : threshold_boxes_) box->setEnabled(editable);
    edit_thresholds_->setText(editable ? "Edit Thresholds" : "View Thresholds");

    show_labels();
    pages_->setCurrentIndex(session_.flow.page - 1);
    previous_->setEnabled(session_.flow.previous_enabled);
    next_->setEnabled(session_.flow.next_enabled);
    bar_cancel_->setVisible(session_.flow.bar_finish_shown());
    bar_done_->setVisible(session_.flow.bar_finish_shown());
    loading_ = false;
}

void SurveyForm::show_labels() {
    const ThresholdPageLabels& l = session_.labels;
    for (int i = 0; i < kTypeACount; ++i) {
        QLabel* label = type_a_labels_[i];
        QLineEdit* box = threshold_boxes_[i];
        Place place = kTypeAPlaces[i];
        if (i == 8 && l.wi_in_place_of_5) place = kTypeAPlaces[5];
        const int row = kTypeAFirstRow + place.row;
        const int column = place.column * 3;
        if (type_a_grid_->itemAtPosition(row, column + 1) == nullptr ||
            type_a_grid_->itemAtPosition(row, column + 1)->widget() != box) {
            type_a_grid_->removeWidget(label);
            type_a_grid_->removeWidget(box);
            type_a_grid_->addWidget(label, row, column);
            type_a_grid_->addWidget(box, row, column + 1);
        }
        label->setText(to_qt(l.type_a[i]));
        label->setBuddy(box);
        const bool visible = l.type_a_visible[i];
        label->setVisible(visible);
        box->setVisible(visible);
    }
    for (int c = 0; c < 3; ++c) type_b_heads_[c]->setText(to_qt(l.type_b_heads[c]));
}

void SurveyForm::show_topography() {
    const HeaderFormFields& f = session_.fields;
    set_text(elevation_, f.elevation_datum);
    set_text(topo_comment_, f.topo_comment);
    const auto& points = f.topography;
    topography_->setRowCount(points.empty() ? 1 : static_cast<int>(points.size()));
    if (points.empty()) {
        for (int c = 0; c < 4; ++c) topography_->setItem(0, c, new QTableWidgetItem);
        return;
    }
    for (int r = 0; r < static_cast<int>(points.size()); ++r) {
        const TopoPoint& p = points[r];
        const QString cells[4] = {QString::number(r + 1), to_qt(p.easting), to_qt(p.northing),
                                  to_qt(p.elevation)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            topography_->setItem(r, c, item);
        }
    }
}

void SurveyForm::reject() {}

void SurveyForm::close_form(bool accepted) {
    QDialog::done(accepted ? QDialog::Accepted : QDialog::Rejected);
}

bool show_header_form(QWidget* parent, Interaction& ui, SurveyHeader& header, HeaderFormUse use,
                      const HeaderFormLinks& links) {
    // One form for the whole run, kept under the main window between uses.
    SurveyForm* form = parent ? parent->findChild<SurveyForm*>("Form_survey", Qt::FindDirectChildrenOnly)
                              : nullptr;
    std::unique_ptr<SurveyForm> owned;
    if (!form) {
        form = new SurveyForm(parent);
        if (!parent) owned.reset(form);
        // 100 twips from the top and left of the main window.
        if (parent) form->move(parent->mapToGlobal(QPoint(7, 7)));
    }
    form->prepare(ui, header, use, links);
    form->exec();
    RunState& run = *links.run;
    if (form->session().state.header_edited && run.database_open && links.store_header) {
        links.store_header();
        form->session().state.header_unsaved = false;
    }
    return run.header_accepted;
}

}  // namespace korvel::ui
