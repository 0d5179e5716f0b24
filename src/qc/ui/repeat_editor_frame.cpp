#include "qc/ui/repeat_editor_frame.h"

#include "shell/text_utils.h"
#include "shell/ui/named_control.h"
#include "shell/ui/qt_interaction.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <vector>

namespace korvel::ui {

namespace {

// Colours of the shown codes: used readings in green, readings the user
// brought back in blue, skipped ones in red, field flags in amber.
QColor code_colour(const std::string& code) {
    const std::string c = trim(code);
    if (c == "PASS" || c == "RAW") return QColor(0x1b, 0x6e, 0x20);
    if (starts_with(c, "USE")) return QColor(0x15, 0x4f, 0xa8);
    if (c == "FLAG") return QColor(0xa8, 0x5c, 0x00);
    if (starts_with(c, "SK")) return QColor(0xb7, 0x1c, 0x1c);
    return {};
}

QColor code_background(const std::string& code) {
    const std::string c = trim(code);
    if (starts_with(c, "SK")) return QColor(0xfd, 0xec, 0xea);
    if (c == "FLAG") return QColor(0xff, 0xf4, 0xe0);
    if (starts_with(c, "USE")) return QColor(0xe8, 0xf0, 0xfc);
    return {};
}

// A read-only grid of texts. Code columns are coloured by their code, and
// a value that fails its threshold ("*" in front) is drawn in red.
class TextGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void set(std::vector<std::string> header, std::vector<std::string> row_header,
             std::vector<std::vector<std::string>> rows, std::vector<bool> code_columns) {
        beginResetModel();
        header_ = std::move(header);
        row_header_ = std::move(row_header);
        rows_ = std::move(rows);
        codes_ = std::move(code_columns);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(header_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const auto& row = rows_[static_cast<std::size_t>(index.row())];
        const std::size_t c = static_cast<std::size_t>(index.column());
        const std::string text = c < row.size() ? row[c] : std::string{};
        const bool code = c < codes_.size() && codes_[c];
        switch (role) {
            case Qt::DisplayRole:
                return to_qt(text);
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(code ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            case Qt::ForegroundRole:
                if (code) return code_colour(text);
                if (!text.empty() && text[0] == '*') return QColor(0xb7, 0x1c, 0x1c);
                return {};
            case Qt::BackgroundRole:
                if (code) {
                    const QColor b = code_background(text);
                    if (b.isValid()) return b;
                }
                return {};
            case Qt::FontRole:
                if (code) {
                    QFont f;
                    f.setBold(true);
                    return f;
                }
                return {};
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const auto& names = orientation == Qt::Horizontal ? header_ : row_header_;
        if (section < 0 || section >= static_cast<int>(names.size())) return {};
        return to_qt(names[static_cast<std::size_t>(section)]);
    }

private:
    std::vector<std::string> header_, row_header_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<bool> codes_;
};

QTableView* grid(const char* name, QAbstractTableModel* model) {
    auto* view = named(new QTableView, name);
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

QPushButton* button(const char* name, const QString& text, QWidget* owner, const std::function<void()>& on_click) {
    auto* b = named(new QPushButton(text), name);
    QObject::connect(b, &QPushButton::clicked, owner, on_click);
    return b;
}

QLabel* caption_label(const char* name, const char* text) { return named(new QLabel(text), name); }

QColor fallback_colour(int reading) {
    static const QColor colours[] = {Qt::blue,         Qt::red,      QColor(0, 128, 0), Qt::magenta,
                                     QColor(0, 128, 128), QColor(160, 82, 45), Qt::darkBlue, Qt::darkRed,
                                     QColor(128, 128, 0), Qt::darkMagenta, QColor(255, 140, 0), Qt::black};
    return colours[reading % 12];
}

}  // namespace

RepeatEditorFrame::RepeatEditorFrame(const RepeatEditorState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("Frame_repeat_editor");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = named(new QGroupBox("Repeat Readings"), "Frame_repeat_box");
    outer->addWidget(box);
    auto* layout = new QVBoxLayout(box);

    // ---- caption and choosers
    auto* top = new QHBoxLayout;
    caption_ = named(new QLabel, "Label_repeat_caption");
    QFont big = caption_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.15);
    caption_->setFont(big);
    top->addWidget(caption_, 1);
    top->addWidget(caption_label("Label_transmitter_1", "Transmitter"));
    top->addWidget(named(new QComboBox, "Combo_transmitter_1"));
    top->addWidget(caption_label("Label_channel_1", "Channel"));
    auto* channel = named(new QComboBox, "Combo_channel_1");
    channel->setMinimumContentsLength(12);
    top->addWidget(channel);
    layout->addLayout(top);

    auto* graph_row = new QHBoxLayout;
    graph_row->addWidget(caption_label("Label_graph", "Graph"));
    auto* types = named(new QComboBox, "Combo_repeattype");
    types->setMinimumContentsLength(18);
    graph_row->addWidget(types);
    graph_row->addSpacing(16);
    for (auto [label, text, name] : {std::tuple{"Label_raw", "Raw Phz", "Text_raw"}, std::tuple{"Label_dc", "DC Phz", "Text_dc"}}) {
        graph_row->addWidget(caption_label(label, text));
        auto* edit = named(new QLineEdit, name);
        edit->setReadOnly(true);
        edit->setMaximumWidth(90);
        edit->setAlignment(Qt::AlignRight);
        graph_row->addWidget(edit);
    }
    graph_row->addStretch(1);
    layout->addLayout(graph_row);

    // ---- the grids
    auto* readings_model = new TextGridModel(this);
    auto* statistics_model = new TextGridModel(this);
    readings_model_ = readings_model;
    statistics_model_ = statistics_model;
    readings_ = grid("Grid_repeats", readings_model);
    readings_->setToolTip("Click a code to change it; right-click to change every reading showing that code");
    readings_->viewport()->installEventFilter(this);
    statistics_ = grid("Grid_repeatstats", statistics_model);
    statistics_->setAlternatingRowColors(false);
    statistics_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    statistics_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    statistics_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    statistics_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The gradient positions of a chosen reading, beside the readings.
    auto* positions = named(new QGroupBox("Reading Positions"), "Frame_gradient");
    auto* positions_layout = new QGridLayout(positions);
    const char* boxes[6][2] = {{"Tx C1", "Text_TxX1"}, {"Tx C2", "Text_TxX2"}, {"Tx Y", "Text_TxY"},
                               {"Rx P1", "Text_RxX1"}, {"Rx P2", "Text_RxX2"}, {"Rx Y", "Text_RxY"}};
    for (int k = 0; k < 6; ++k) {
        positions_layout->addWidget(new QLabel(boxes[k][0]), k, 0);
        auto* edit = named(new QLineEdit, boxes[k][1]);
        edit->setAlignment(Qt::AlignRight);
        edit->setMaximumWidth(110);
        positions_layout->addWidget(edit, k, 1);
    }
    auto* close = named(new QPushButton("x"), "Command_close_gradient");
    close->setFixedWidth(28);
    close->setToolTip("Hide the positions");
    connect(close, &QPushButton::clicked, this, [this] {
        if (commands.close_gradient) commands.close_gradient();
    });
    positions_layout->addWidget(close, 0, 2, Qt::AlignTop);
    positions_layout->addWidget(button("Command_save_gradient", "Save Changes", this, [this] {
                                    if (commands.save_gradient) commands.save_gradient();
                                }),
                                6, 0, 1, 3);
    positions_layout->setRowStretch(7, 1);
    positions->hide();
    auto* readings_row = new QHBoxLayout;
    readings_row->addWidget(readings_, 1);
    readings_row->addWidget(positions, 0);
    layout->addLayout(readings_row, 3);
    // While the plot stands in place of the readings, their row takes no room.
    readings_layout_ = layout;
    readings_row_ = readings_row;
    readings_->installEventFilter(this);
    layout->addWidget(statistics_, 0);

    // ---- the plot and its toggle column
    auto* plot_row = new QHBoxLayout;
    graph_ = named(new QWidget, "wdgraph_repeats");
    auto* graph_layout = new QVBoxLayout(graph_);
    graph_layout->setContentsMargins(0, 0, 0, 0);
    graph_->setMinimumSize(320, 240);
    plot_row->addWidget(graph_, 1);
    auto* toggles = named(new QGroupBox("Use"), "Frame_toggle");
    auto* toggle_layout = new QVBoxLayout(toggles);
    for (int i = 0; i < kToggleBoxes; ++i) {
        boxes_[i] = named(new QCheckBox(QString::number(i + 1)), QString("Check_repeat_%1").arg(i));
        connect(boxes_[i], &QCheckBox::clicked, this, [this, i] {
            if (!refreshing_ && commands.toggle) commands.toggle(i);
        });
        toggle_layout->addWidget(boxes_[i]);
    }
    scroll_ = named(new QScrollBar(Qt::Horizontal), "HScroll_repeat");
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
        if (!refreshing_ && commands.scroll) commands.scroll(v);
    });
    toggle_layout->addWidget(scroll_);
    toggle_layout->addStretch(1);
    plot_row->addWidget(toggles);
    auto* plot_box = new QVBoxLayout;
    plot_box->addLayout(plot_row, 1);
    auto* plot_holder = named(new QWidget, "Frame_repeat_plot");
    plot_box->setContentsMargins(0, 0, 0, 0);
    plot_holder->setLayout(plot_box);
    layout->addWidget(plot_holder, 3);

    // ---- stepping, the view switch, Done and Cancel
    auto* bottom = new QHBoxLayout;
    auto* pad = new QGridLayout;
    pad->setSpacing(2);
    const char* texts[8] = {"N", "S", "NW", "NE", "SW", "SE", "<< Previous", "Next >>"};
    const int cells[8][2] = {{0, 2}, {2, 2}, {0, 1}, {0, 3}, {2, 1}, {2, 3}, {1, 0}, {1, 4}};
    for (int k = 0; k < 8; ++k) {
        auto* b = button(kRepeatSteps[k].control, texts[k], this, [this, k] {
            if (commands.step) commands.step(k);
        });
        b->setToolTip(k < 6 ? "Move to the neighbouring station" : k == 6 ? "Previous repeat" : "Next repeat");
        if (k < 6) b->setFixedWidth(42);
        pad->addWidget(b, cells[k][0], cells[k][1]);
    }
    bottom->addLayout(pad);
    bottom->addStretch(1);
    auto* display = button("Command_display_repeats", "Display Plot", this, [this] {
        if (commands.display) commands.display();
    });
    display->setMinimumWidth(110);
    bottom->addWidget(display, 0, Qt::AlignBottom);
    bottom->addSpacing(12);
    auto* done = button("Command_done_repeats", "Done", this, [this] {
        if (commands.done) commands.done();
    });
    done->setDefault(true);
    bottom->addWidget(done, 0, Qt::AlignBottom);
    bottom->addWidget(button("Command_cancel_repeats", "Cancel", this, [this] {
                          if (commands.cancel) commands.cancel();
                      }),
                      0, Qt::AlignBottom);
    layout->addLayout(bottom);
    plot_holder->setVisible(false);
}

bool RepeatEditorFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == readings_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        readings_layout_->setStretchFactor(readings_row_, event->type() == QEvent::ShowToParent ? 3 : 0);
    if (watched == readings_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = readings_->indexAt(press->position().toPoint());
        if (index.isValid() && commands.cell &&
            (press->button() == Qt::LeftButton || press->button() == Qt::RightButton))
            commands.cell(index.row(), index.column(), press->button() == Qt::RightButton);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RepeatEditorFrame::refresh() {
    refreshing_ = true;
    caption_->setText(to_qt(state_.caption));
    const RepeatEditor& e = state_.editor;
    const int count = state_.shown ? e.reading_count() : 0;

    std::vector<std::string> header = repeat_grid_header(state_.survey, state_.channel_label);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> numbers;
    for (int i = 0; i < count; ++i) {
        rows.push_back(repeat_grid_row(e, state_.survey, i));
        numbers.push_back(std::to_string(i + 1));
    }
    std::vector<bool> codes(header.size(), false);
    codes[kRepeatDataTypeColumn] = true;
    for (int c : kRepeatStatusColumns) codes[static_cast<std::size_t>(c)] = true;
    const bool new_station = readings_model_->rowCount() != count || readings_model_->columnCount() != static_cast<int>(header.size());
    static_cast<TextGridModel*>(readings_model_)->set(header, numbers, rows, codes);
    if (new_station) readings_->resizeColumnsToContents();

    std::vector<std::string> stats_header = {header.size() > 1 ? header[1] : "", header.size() > 3 ? header[3] : "",
                                             header.size() > 5 ? header[5] : ""};
    std::vector<std::vector<std::string>> stats_rows;
    std::vector<std::string> stats_names;
    if (count > 0) {
        for (auto& row : repeat_statistics_rows(e)) {
            stats_names.push_back(trim(row.front()));
            stats_rows.emplace_back(row.begin() + 1, row.end());
        }
    }
    static_cast<TextGridModel*>(statistics_model_)->set(stats_header, stats_names, stats_rows, {});
    // Six rows, no scrolling: the grid's height follows its header.
    statistics_->setFixedHeight(statistics_->horizontalHeader()->sizeHint().height() +
                                6 * statistics_->verticalHeader()->defaultSectionSize() + 2 * statistics_->frameWidth());

    const auto toggles = toggle_boxes(state_);
    for (int i = 0; i < kToggleBoxes; ++i) {
        const ToggleBox& t = toggles[static_cast<std::size_t>(i)];
        QCheckBox* b = boxes_[i];
        b->setVisible(t.shown);
        b->setChecked(t.ticked);
        b->setText(QString::number(t.reading + 1));
        const QColor c = series_colour ? series_colour(t.reading) : fallback_colour(t.reading);
        b->setStyleSheet(QString("QCheckBox { color: %1; font-weight: bold; }").arg(c.name()));
    }
    const int maximum = toggle_scroll_maximum(state_);
    scroll_->setVisible(maximum > 0);
    scroll_->setRange(0, maximum);
    scroll_->setValue(state_.toggle_offset);
    refreshing_ = false;
}

}  // namespace korvel::ui
