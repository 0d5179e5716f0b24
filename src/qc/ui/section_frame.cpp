/*
 * Builds the section display. SectionModel presents a SectionTable to the Grid_display view,
 * colouring and emboldening cells by class when colour is on and marking selected stations.
 * SectionFrame lays out the choosers, the tabbed views (grid and histogram share one page stack),
 * the station values grid, the Select Data group, the legends and the named buttons. show_table
 * takes each new table: it resets the model, hides rows, redraws the histogram and legends, and
 * returns to the grid; clear() also goes through it. Other code finds controls by object name, and
 * clicks and box edits leave through commands.
 */
#include "qc/ui/section_frame.h"

#include "shell/ui/named_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace korvel::ui {

namespace {

constexpr int kRowHeight = 17;  // 255 twips

// Sizes the box to `characters` characters of content, so its width doesn't change with the items
// it holds.
QComboBox* combo(const char* name, int characters) {
    auto* c = named(new QComboBox, name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(characters);
    return c;
}

QString qt(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Classes 1 to 3 are blue, green and magenta; 4 and any other number, 0 included, are red. Marked
// cells use class 4's red.
QColor section_class_colour(int colour_class) {
    switch (colour_class) {
    case 1: return QColor(0, 0, 255);
    case 2: return QColor(0, 255, 0);
    case 3: return QColor(255, 0, 255);
    default: return QColor(255, 0, 0);
    }
}

// ---------------------------------------------------------------- model

void SectionModel::set_table(SectionTable table) {
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
}

// Only foreground and font change, so the whole range is announced for those roles alone. A table
// with no rows or columns sends no notice.
void SectionModel::set_colour(bool on) {
    colour_ = on;
    if (table_.rows > 0 && table_.columns > 0)
        emit dataChanged(index(0, 0), index(table_.rows - 1, table_.columns - 1), {Qt::ForegroundRole, Qt::FontRole});
}

int SectionModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.rows; }
int SectionModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.columns; }

QVariant SectionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const SectionCell& cell = table_.cell(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        return qt(cell.text);
    case Qt::TextAlignmentRole:
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Class colours apply only to numeric cells with a class while colour is on. Otherwise a
        // marked cell is red, and any other cell keeps the view's default colour.
        if (colour_ && cell.numeric && cell.colour_class > 0) return section_class_colour(cell.colour_class);
        // A marked station's text in the fourth plot colour.
        if (cell.marked) return section_class_colour(4);
        return {};
    case Qt::BackgroundRole:
        return QColor(Qt::white);
    case Qt::FontRole: {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if ((colour_ && cell.colour_class > 0) || cell.marked) f.setBold(true);
        return f;
    }
    // Empty cells and cells that map to no station get no tooltip. Otherwise the tip is the row
    // header, plus the column header when the section is not RIP, plus the value to 9 significant
    // digits unless it is null.
    case Qt::ToolTipRole: {
        if (cell.text.empty()) return {};
        int n = 0, p = 0;
        if (!table_.station_at(index.row(), index.column(), n, p)) return {};
        QString tip = qt(table_.row_headers[static_cast<std::size_t>(index.row())]);
        if (!table_.rip) tip += "  " + qt(table_.column_headers[static_cast<std::size_t>(index.column())]);
        if (cell.numeric && !is_null_value(cell.value)) tip += "\n" + QString::number(cell.value, 'g', 9);
        return tip;
    }
    default:
        return {};
    }
}

QVariant SectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    const auto& headers = orientation == Qt::Horizontal ? table_.column_headers : table_.row_headers;
    // Sections outside the header lists give nothing; roles other than display fall back to the
    // base class.
    if (section < 0 || section >= static_cast<int>(headers.size())) return {};
    return qt(headers[static_cast<std::size_t>(section)]);
}

// ---------------------------------------------------------------- frame

SectionFrame::SectionFrame(QWidget* parent) : QWidget(parent) {
    setObjectName("Frame_sectiondisplay");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // The choosers in one row; hidden ones (the line of a gradient survey,
    // the RIP choosers elsewhere) leave no gap.
    auto* choices = new QHBoxLayout;
    const auto add = [&](const char* label_name, const char* caption, QWidget* w) {
        choices->addWidget(named(new QLabel(caption), label_name));
        choices->addWidget(w);
        choices->addSpacing(8);
    };
    add("Label_linelist_1", "Line to View", combo("Combo_linelist_1", 10));
    add("Label_outputvariable_1", "Variable to View", combo("Combo_outputvariable_1", 24));
    add("Label_outputvalue_1", "Value to View", combo("Combo_outputvalue_1", 16));
    add("Label_transmitter_0", "Transmitter", combo("Combo_transmitter_0", 8));
    add("Label_channel_0", "Channel to View", combo("Combo_channel_0", 10));
    choices->addStretch(1);
    layout->addLayout(choices);

    auto* caption = named(new QLabel, "Label_section_caption");
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    layout->addWidget(caption);

    auto* body = new QHBoxLayout;
    views_ = named(new QTabWidget, "Tab_section_views");
    views_->setDocumentMode(true);
    pages_ = new QStackedWidget;

    model_ = new SectionModel(this);
    grid_ = named(new QTableView, "Grid_display");
    grid_->setModel(model_);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are fixed at kRowHeight plus 3 pixels, and columns are as wide as ten "0" digits in the
    // fixed font, which fits values of up to ten characters.
    grid_->verticalHeader()->setDefaultSectionSize(kRowHeight + 3);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setDefaultSectionSize(QFontMetrics(QFontDatabase::systemFont(QFontDatabase::FixedFont))
                                                         .horizontalAdvance(QString(10, '0')));
    grid_->setCornerButtonEnabled(false);
    pages_->addWidget(grid_);

    histogram_ = named(new QCustomPlot, "Graph_histogram");
    histogram_->setMinimumSize(300, 200);
    pages_->addWidget(histogram_);
    views_->addTab(pages_, "Section");
    body->addWidget(views_, 1);

    // The station values grid stays hidden until a station click fills it; show_table hides it
    // again.
    station_values_ = named(new QTableWidget(0, 3), "Grid_station_values");
    station_values_->setHorizontalHeaderLabels({"n", "Dir", "Value"});
    station_values_->verticalHeader()->hide();
    station_values_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    station_values_->horizontalHeader()->setStretchLastSection(true);
    station_values_->setColumnWidth(0, 32);
    station_values_->setColumnWidth(1, 56);
    station_values_->setMaximumWidth(220);
    station_values_->hide();
    auto* side = new QVBoxLayout;
    side->addWidget(station_values_, 1);
    side->addWidget(build_selection_frame());
    side->addStretch(0);
    body->addLayout(side);
    layout->addLayout(body, 1);

    cell_legend_ = named(new QLabel, "Label_cell_legend");
    cell_legend_->setWordWrap(true);
    cell_legend_->hide();
    layout->addWidget(cell_legend_);

    legend_ = named(new QLabel, "Label_section_legend");
    legend_->setTextFormat(Qt::RichText);
    legend_->hide();
    layout->addWidget(legend_);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const char* text) {
        auto* b = named(new QPushButton(text), name);
        buttons->addWidget(b);
        return b;
    };
    // The colour and histogram buttons start disabled until show_section_controls finds valid
    // classes; "Data Section" and "Data Locations" start hidden.
    button("Command_colsect_0", "Colour Section")->setEnabled(false);
    button("Command_colsect_1", "Data Section")->hide();
    button("Command_hist", "Display Histogram")->setEnabled(false);
    button("Command_sect", "Display Data");
    button("Command_select_data", "Select Data");
    button("Command_data_locations", "Data Locations")->hide();
    button("Command_save_picture", "Save Picture ...");
    buttons->addStretch(1);
    button("Command_done_section", "Done");
    layout->addLayout(buttons);

    // A click passes on only a cell that station_at maps to a station; a double click also needs
    // the cell to have text.
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& i) {
        int n = 0, p = 0;
        if (commands.station_clicked && model_->table().station_at(i.row(), i.column(), n, p))
            commands.station_clicked(n, p);
    });
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        int n = 0, p = 0;
        if (commands.station_double_clicked && model_->table().station_at(i.row(), i.column(), n, p) &&
            !model_->table().cell(i.row(), i.column()).text.empty())
            commands.station_double_clicked(n, p);
    });
}

QWidget* SectionFrame::build_selection_frame() {
    // The marking selection: readings of a block or date range, or whose
    // codes failed or overrode a threshold, are marked in the section.
    auto* frame = named(new QGroupBox("Select Data"), "Frame_select_data");
    auto* grid = new QGridLayout(frame);
    const char* ranges[][3] = {{"Check_select_block_0", "Text_select_block_0", "Start Block"},
                               {"Check_select_block_1", "Text_select_block_1", "End Block"},
                               {"Check_select_date_0", "Text_select_date_0", "Start Date"},
                               {"Check_select_date_1", "Text_select_date_1", "End Date"}};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(named(new QCheckBox(ranges[r][2]), ranges[r][0]), r, 0);
        auto* box = named(new QLineEdit, ranges[r][1]);
        box->setMaximumWidth(110);
        grid->addWidget(box, r, 1);
        // Rows 0 and 1 are the block boxes and rows 2 and 3 the date boxes; i picks the start (0)
        // or end (1) box, so r = 3 is date box 1.
        const int i = r % 2;
        const bool block = r < 2;
        connect(box, &QLineEdit::editingFinished, this, [this, i, block] {
            const auto& left = block ? commands.block_box_left : commands.date_box_left;
            if (left) left(i);
        });
    }
    const char* conditions[][2] = {{"Check_failed_A", "Failed Type A"},
                                   {"Check_override_A", "Override Type A"},
                                   {"Check_failed_B", "Failed Type B"},
                                   {"Check_override_B", "Override Type B"}};
    // The condition boxes sit in rows 4 to 7 and span both columns.
    for (int r = 0; r < 4; ++r) grid->addWidget(named(new QCheckBox(conditions[r][1]), conditions[r][0]), 4 + r, 0, 1, 2);
    const char* buttons[][2] = {{"Command_reset_blocks", "Reset Blocks"},
                                {"Command_reset_dates", "Reset Dates"},
                                {"Command_select_apply", "Apply"},
                                {"Command_select_cancel", "Cancel"}};
    // The buttons fill rows 8 and 9, two to a row: b = 2 lands in row 9, column 0.
    for (int b = 0; b < 4; ++b) grid->addWidget(named(new QPushButton(buttons[b][1]), buttons[b][0]), 8 + b / 2, b % 2);
    frame->setMaximumWidth(240);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    frame->hide();
    return frame;
}

void SectionFrame::show_table(SectionTable table) {
    // Colour is switched off before the new table arrives, so a new section always starts
    // uncoloured. row_hidden must hold one entry for each row.
    model_->set_colour(false);
    model_->set_table(std::move(table));
    const SectionTable& t = model_->table();
    for (int r = 0; r < t.rows; ++r) grid_->setRowHidden(r, t.row_hidden[static_cast<std::size_t>(r)]);
    grid_->verticalHeader()->setVisible(true);
    station_values_->hide();
    draw_histogram();
    show_legend();
    cell_legend_->setText(qt(t.cell_legend));
    cell_legend_->setVisible(!t.cell_legend.empty());
    pages_->setCurrentWidget(grid_);
}

void SectionFrame::clear() {
    SectionTable empty;
    // A single blank cell, with every vector sized to match one row and one column, so the model
    // and the row hiding in show_table stay in range.
    empty.rows = empty.columns = 1;
    empty.cells.resize(1);
    empty.column_headers = {""};
    empty.row_headers = {""};
    empty.row_hidden = {false};
    show_table(std::move(empty));
}

void SectionFrame::set_colour(bool on) {
    // Colour can be turned on only when the table's classes are valid; the legend follows the
    // model's state.
    model_->set_colour(on && model_->table().classes.valid);
    show_legend();
}

void SectionFrame::show_histogram(bool on) {
    pages_->setCurrentWidget(on ? static_cast<QWidget*>(histogram_) : grid_);
    // The histogram takes the section's tab: the tab says so, and is brought
    // forward, so it never shows unannounced behind another view.
    views_->setTabText(views_->indexOf(pages_), on ? "Histogram" : "Section");
    if (on) {
        views_->setCurrentWidget(pages_);
        histogram_->replot();
    }
}

// Returns false while the frame is hidden, even when the histogram page is current.
bool SectionFrame::histogram_showing() const { return isVisible() && pages_->currentWidget() == histogram_; }

// Replaces every row with the readings given; values are right-aligned and the other columns
// centred.
void SectionFrame::show_station_readings(const std::vector<StationReading>& readings) {
    station_values_->setRowCount(static_cast<int>(readings.size()));
    for (int r = 0; r < static_cast<int>(readings.size()); ++r) {
        const StationReading& s = readings[static_cast<std::size_t>(r)];
        const QString texts[3] = {qt(s.number), qt(s.direction), qt(s.value)};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(c == 2 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter);
            station_values_->setItem(r, c, item);
        }
    }
    station_values_->show();
}

void SectionFrame::add_view(QWidget* view, const QString& title) { views_->addTab(view, title); }

void SectionFrame::draw_histogram() {
    // Rebuilds the plot on each call. Clearing the layout deletes the old axis rect, so xAxis and
    // yAxis are pointed at the new rect's axes.
    histogram_->clearPlottables();
    histogram_->plotLayout()->clear();
    auto* rect = new QCPAxisRect(histogram_);
    histogram_->plotLayout()->addElement(0, 0, rect);
    // The four colours' legend: each class by its upper limit, as the colour
    // section's legend names them.
    auto* legend = new QCPLegend;
    rect->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    legend->setLayer(QStringLiteral("legend"));
    legend->setVisible(false);
    histogram_->xAxis = static_cast<QCPAxisRect*>(histogram_->plotLayout()->element(0, 0))->axis(QCPAxis::atBottom);
    histogram_->yAxis = static_cast<QCPAxisRect*>(histogram_->plotLayout()->element(0, 0))->axis(QCPAxis::atLeft);
    const SectionTable& t = model_->table();
    const ColourClasses& c = t.classes;
    auto* title = new QCPTextElement(histogram_, qt(t.histogram_title), QFont(font().family(), 11, QFont::Bold));
    // The title row is inserted above the rect after the axis pointers have been taken, pushing
    // the rect down to row 1.
    histogram_->plotLayout()->insertRow(0);
    histogram_->plotLayout()->addElement(0, 0, title);
    histogram_->yAxis->setLabel("%");
    histogram_->xAxis->setLabel(qt(t.histogram_units));
    // Without valid classes only the title, the axis labels and the empty axes are drawn.
    if (!c.valid) {
        histogram_->replot();
        return;
    }
    // One bar per bin in the colour of the class its position falls in.
    QVector<double> keys[kSectionClasses], values[kSectionClasses];
    double top = 0;
    for (int i = 0; i < kHistogramBins; ++i) {
        const double x = c.bar_position(i), y = c.bar_percent(i);
        // class_of counts from 1, so k = class - 1 indexes the arrays; top keeps the tallest bar
        // for the y range.
        const int k = c.class_of(x) - 1;
        keys[k].push_back(x);
        values[k].push_back(y);
        top = std::max(top, y);
    }
    for (int k = 0; k < kSectionClasses; ++k) {
        auto* bars = new QCPBars(histogram_->xAxis, histogram_->yAxis);
        // Bars take 90% of the bin width, leaving a gap between neighbours.
        bars->setWidth(c.width * 0.9);
        const QColor colour = section_class_colour(k + 1);
        bars->setPen(QPen(colour.darker(150)));
        bars->setBrush(colour);
        bars->setData(keys[k], values[k], true);
        // A class 2 limit of 15.5 is listed as "Class 2: ≤ 15.5".
        bars->setName(QString("Class %1: %2 %3")
                          .arg(k + 1)
                          .arg(QString::fromUtf8("\u2264"))
                          .arg(QString::number(c.limits[static_cast<std::size_t>(k)], 'g', 6)));
        bars->addToLegend(legend);
    }
    legend->setVisible(true);
    // The x range reaches one bin width past each end. The y range reaches 110% of the tallest bar
    // plus 1, so a top of 40 gives 45.
    histogram_->xAxis->setRange(c.minimum - c.width, c.maximum + c.width);
    histogram_->yAxis->setRange(0, top * 1.1 + 1);
    histogram_->replot();
}

void SectionFrame::show_legend() {
    const ColourClasses& c = model_->table().classes;
    // The legend shows only while the model is coloured and the classes are valid; it gives one
    // coloured square per class with its upper limit.
    if (!model_->colour() || !c.valid) {
        legend_->hide();
        return;
    }
    QString html = "Class limits: ";
    for (int k = 0; k < kSectionClasses; ++k) {
        const QColor colour = section_class_colour(k + 1);
        html += QString("<span style='color:%1'>&#9632;</span> &le; %2&nbsp;&nbsp;&nbsp;")
                    .arg(colour.name())
                    .arg(QString::number(c.limits[static_cast<std::size_t>(k)], 'g', 6));
    }
    legend_->setText(html);
    legend_->show();
}

}  // namespace korvel::ui
