#include "import/ui/gdp_scan_form.h"

#include "import/gdp_import.h"
#include "import/import_store.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include "control_resizer.h"
#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace korvel::ui {

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

// The form's size while the program runs: kept when it closes, given back
// when it opens again.
QSize& remembered_size() {
    static QSize size;
    return size;
}

constexpr int kClientWidth = 960, kClientHeight = 600;

template <class W>
W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
    return w;
}

QLabel* label(QWidget* parent, const char* text, int x, int y, int width = 110) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString("Label_") + QString(text).toLower().replace(' ', '_').remove('/'));
    l->setGeometry(x, y, width, 22);
    return l;
}

// Outline boxes drawn over the block's text at the fields' columns.
class TemplateOverlay : public QWidget {
public:
    TemplateOverlay(QPlainTextEdit* text, QWidget* parent) : QWidget(parent), text_(text) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("qt_template_overlay");
    }
    void set_boxes(std::vector<GdpTemplateBox> boxes) {
        boxes_ = std::move(boxes);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (boxes_.empty()) return;
        QPainter p(this);
        p.setPen(QPen(QColor(0, 0, 200), 1));
        const QFontMetrics fm(text_->font());
        const double w = fm.horizontalAdvance(QString(10, 'M')) / 10.0;
        const int h = fm.lineSpacing();
        const QPoint origin = text_->viewport()->mapTo(parentWidget(), QPoint(0, 0)) - pos();
        const int top = origin.y() + static_cast<int>(text_->document()->documentMargin()) -
                        text_->verticalScrollBar()->value() * h;
        const int left = origin.x() + static_cast<int>(text_->document()->documentMargin()) -
                         text_->horizontalScrollBar()->value();
        for (const auto& b : boxes_) {
            const QRect r(left + static_cast<int>((b.first - 1) * w), top + static_cast<int>(b.line - 1) * h,
                          static_cast<int>((b.last - b.first + 1) * w), h);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

private:
    QPlainTextEdit* text_;
    std::vector<GdpTemplateBox> boxes_;
};

// The spread sketch of a dipole block.
class SpreadPicture : public QWidget {
public:
    using QWidget::QWidget;
    void set(double lowest, double a, int stations, double tx) {
        lowest_ = lowest;
        a_ = a;
        stations_ = stations;
        tx_ = tx;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (a_ <= 0 || stations_ <= 0) return;
        const int margin = 20;
        const double span = a_ * stations_;
        const double scale = (width() - 2 * margin) / span;
        const int y = height() / 2;
        p.setPen(Qt::black);
        p.drawLine(margin, y, width() - margin, y);
        for (int k = 0; k <= stations_; ++k) {
            const int x = margin + static_cast<int>(k * a_ * scale);
            p.drawLine(x, y - 4, x, y + 4);
            p.drawText(QRect(x - 30, y + 6, 60, 16), Qt::AlignHCenter, qt(format_number(lowest_ + k * a_, "0")));
        }
        p.setPen(QPen(Qt::red, 3));
        const int x1 = margin + static_cast<int>((tx_ - lowest_) * scale);
        p.drawLine(x1, y, x1 + static_cast<int>(a_ * scale), y);
    }

private:
    double lowest_ = 0, a_ = 0, tx_ = 0;
    int stations_ = 0;
};

}  // namespace

GdpScanFormDialog::GdpScanFormDialog(ImportContext& ctx, GdpScanSession& session, QWidget* parent)
    : QDialog(parent), ctx_(ctx), s_(session) {
    setObjectName("Form_scan_gdp");
    setWindowTitle("GDP File Scan");
    build();
    if (remembered_size().isValid()) resize(remembered_size());
    load();
}

GdpScanFormDialog::~GdpScanFormDialog() = default;

int GdpScanFormDialog::run(ImportContext& ctx, GdpScanSession& session, QWidget* parent) {
    GdpScanFormDialog form(ctx, session, parent);
    return form.exec() == QDialog::Accepted ? kImportStored : kImportFailed;
}

QAction* GdpScanFormDialog::action(const QString& name) const {
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

void GdpScanFormDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    bar->setObjectName("qt_menubar");
    layout->setMenuBar(bar);
    // The controls sit where the form's design puts them; the resizer scales
    // them with the form.
    client_ = new QWidget(this);
    client_->setObjectName("Form_scan_gdp_client");
    client_->setMinimumSize(480, 300);
    client_->resize(kClientWidth, kClientHeight);
    layout->addWidget(client_);

    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    tree_ = place(new QTreeWidget(client_), "TreeView_blocks", 8, 8, 250, 548);
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);

    tabs_ = place(new QTabWidget(client_), "Tab_record", 266, 8, 686, 548);
    auto page = [this](const char* name, const char* caption) {
        auto* w = new QWidget;
        w->setObjectName(name);
        tabs_->addTab(w, caption);
        return w;
    };
    // "Raw Block"
    QWidget* raw = page("Page_raw", "Raw Block");
    text_block_ = place(new QPlainTextEdit(raw), "Text_block", 6, 6, 670, 470);
    text_block_->setFont(mono);
    text_block_->setLineWrapMode(QPlainTextEdit::NoWrap);
    template_overlay_ = new TemplateOverlay(text_block_, raw);
    template_overlay_->setGeometry(text_block_->geometry());
    check_template_ = place(new QCheckBox("Display Data Template", raw), "Check_display_template", 6, 484, 200, 24);
    save_changes_ = place(new QPushButton("Save Changes", raw), "Command_save_changes", 440, 482, 110, 28);
    clear_changes_ = place(new QPushButton("Clear Changes", raw), "Command_clear_changes", 560, 482, 110, 28);

    // "Header Information"
    QWidget* info = page("Page_header", "Header Information");
    auto field = [this](QWidget* parent, const char* key, const char* caption, int x, int y) {
        label(parent, caption, x, y);
        auto* e = place(new QLineEdit(parent), (std::string("Text_") + key).c_str(), x + 112, y, 150, 22);
        e->setReadOnly(true);
        fields_[key] = e;
    };
    auto* frame_header = place(new QGroupBox("Block", info), "Frame_header", 6, 6, 670, 130);
    field(frame_header, "mode", "Operation Mode", 10, 22);
    field(frame_header, "version", "Software Version", 10, 48);
    field(frame_header, "date", "Reading Date", 10, 74);
    field(frame_header, "time", "Reading Time", 340, 22);
    field(frame_header, "voltage", "Reading Voltage", 340, 48);
    field(frame_header, "array", "Reading Array", 340, 74);
    check_skip_block_ = place(new QCheckBox("Skipped by the receiver", frame_header), "Check_skip_block", 10, 100, 250, 22);
    frame_header_block_ = place(new QGroupBox("Header Block", info), "Frame_header_block", 6, 142, 670, 180);
    const char* hb[][2] = {{"operator", "Operator"}, {"txid", "Tx ID"},   {"a_spacing", "A spacing"},
                           {"direction", "Direction"}, {"line", "Line"}, {"job", "Job"},
                           {"spread", "Spread"},     {"mav", "MAV"},     {"ax", "Ax"},
                           {"bx", "Bx"}};
    for (int i = 0; i < 10; ++i) field(frame_header_block_, hb[i][0], hb[i][1], i < 5 ? 10 : 340, 22 + (i % 5) * 30);
    frame_data_block_ = place(new QGroupBox("Data Block", info), "Frame_data_block", 6, 142, 670, 150);
    const char* db[][2] = {{"tx", "Tx"},         {"rx", "Rx"},       {"filter_used", "Filter Used"},
                           {"filter", "Filter"}, {"frequency", "Frequency"}, {"cycles", "Cycles"},
                           {"current", "Tx Current"}, {"syscal", "Sys/Cal"}};
    for (int i = 0; i < 8; ++i) field(frame_data_block_, db[i][0], db[i][1], i < 4 ? 10 : 340, 22 + (i % 4) * 30);
    fields_["syscal"]->hide();

    // "Data"
    QWidget* data = page("Page_data", "Data");
    frame_header_data_ = place(new QGroupBox("Channel Settings", data), "Frame_header_data", 6, 6, 670, 500);
    grid_header_data_ = place(new QTableWidget(frame_header_data_), "Grid_header_data", 10, 22, 650, 468);
    frame_data_ = place(new QGroupBox("Channels", data), "Frame_data", 6, 6, 670, 500);
    grid_data_channels_ = place(new QTableWidget(frame_data_), "Grid_data_channels", 10, 22, 650, 150);
    label(frame_data_, "Channel", 10, 180, 60);
    combo_channel_ = place(new QComboBox(frame_data_), "Combo_channel", 72, 180, 80, 24);
    check_skip_reading_ = place(new QCheckBox("Skipped", frame_data_), "Check_skip_reading", 164, 180, 100, 24);
    label(frame_data_, "Plot Type", 280, 180, 70);
    combo_cr_plot_ = place(new QComboBox(frame_data_), "Combo_cr_plot", 352, 180, 110, 24);
    combo_cr_plot_->addItems({"Phase", "Spectral"});
    grid_data_ = place(new QTableWidget(frame_data_), "Grid_data", 10, 212, 250, 278);
    chart_data_ = place(new QCustomPlot(frame_data_), "Chart_data_plot", 268, 212, 392, 190);
    picture_locations_ = place(new SpreadPicture(frame_data_), "Picture_locations", 268, 408, 392, 82);

    // "Errors"
    QWidget* errors = page("Page_errors", "Errors");
    text_errors_ = place(new QPlainTextEdit(errors), "Text_errors", 6, 6, 670, 500);
    text_errors_->setReadOnly(true);

    // "Time Line"
    QWidget* line = page("Page_timeline", "Time Line");
    chart_timeline_ = place(new QCustomPlot(line), "Chart_timeline", 6, 6, 670, 420);
    label(line, "Display Mode", 6, 436, 90);
    combo_timeline_ = place(new QComboBox(line), "Combo_timeline", 100, 436, 260, 24);
    combo_timeline_->addItems({"Elapsed Time From Previous Reading", "From First Reading"});
    label(line, "Maximum Duration", 380, 436, 120);
    text_maxtime_ = place(new QLineEdit("20", line), "Text_maxtime", 504, 436, 60, 24);
    label(line, "Block Number", 6, 470, 90);
    text_block_number_ = place(new QLineEdit(line), "Text_block_number", 100, 470, 80, 24);
    label(line, "Reading Time", 200, 470, 90);
    text_reading_time_ = place(new QLineEdit(line), "Text_reading_time", 294, 470, 160, 24);

    // Below the tabs.
    label(client_, "Current Block", 266, 566, 90);
    text_current_block_ = place(new QLineEdit(client_), "Text_current_block", 360, 566, 70, 24);
    text_current_block_->setReadOnly(true);
    auto* check = place(new QPushButton("Check Validity", client_), "Command_check_validity", 560, 564, 120, 28);
    auto* cancel = place(new QPushButton("Cancel", client_), "Command_cancel", 692, 564, 120, 28);
    auto* done = place(new QPushButton("Import", client_), "Command_done", 824, 564, 128, 28);

    client_->installEventFilter(this);
    resizer_ = new ControlResizer(client_);
    resizer_->setObjectName("wdControlResizer");
    resizer_->hide();

    build_menus();
    resize(kClientWidth, kClientHeight + bar->sizeHint().height());

    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (filling_) return;
        gdp_tick(s_, static_cast<size_t>(item->data(0, Qt::UserRole).toInt()), item->checkState(0) == Qt::Checked);
        refresh_tree();
    });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!filling_) display_scan_data();
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu popup(this);
        popup.addAction(action("Turn On All"));
        popup.addAction(action("Turn Off All"));
        popup.exec(tree_->viewport()->mapToGlobal(at));
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int page) {
        if (page < 4) display_scan_data();
        else display_timeline();
    });
    connect(text_block_, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_) return;
        save_changes_->setEnabled(true);
        clear_changes_->setEnabled(true);
    });
    connect(check_template_, &QCheckBox::toggled, this, [this] { display_template(); });
    connect(text_block_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { template_overlay_->update(); });
    connect(text_block_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { template_overlay_->update(); });
    connect(save_changes_, &QPushButton::clicked, this, [this] { save_changes(); });
    connect(clear_changes_, &QPushButton::clicked, this, [this] { clear_changes(); });
    connect(check, &QPushButton::clicked, this, [this] { check_validity(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(done, &QPushButton::clicked, this, [this] { import_clicked(); });
    connect(combo_channel_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) display_data_reading();
    });
    connect(combo_cr_plot_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) display_data_reading();
    });
    connect(combo_timeline_, &QComboBox::currentIndexChanged, this, [this] { display_timeline(); });
    connect(text_maxtime_, &QLineEdit::editingFinished, this, [this] { display_timeline(); });
    connect(chart_timeline_, &QCustomPlot::plottableClick, this, [this](QCPAbstractPlottable*, int point, QMouseEvent*) {
        if (point < 0 || static_cast<size_t>(point) >= timeline_.blocks.size()) return;
        const GdpBlock& b = s_.file.blocks[timeline_.blocks[static_cast<size_t>(point)]];
        text_block_number_->setText(qt(gdp_four_digits(b.block_number)));
        text_reading_time_->setText(qt(format_general_date(b.time)));
    });
}

void GdpScanFormDialog::build_menus() {
    auto* bar = qobject_cast<QMenuBar*>(layout()->menuBar());
    auto add = [this](QMenu* menu, const QString& text, bool checkable, auto handler) {
        QAction* a = menu->addAction(text);
        a->setCheckable(checkable);
        actions_[QString(text).remove('&')] = a;
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QMenu* file = bar->addMenu("&File");
    add(file, "Open GDP File", false, [this] {
        if (open_gdp_file_command(s_, ctx_.import.import_file_path, ctx_.ui)) load();
    });
    add(file, "Save GDP File", false, [this] { save_gdp_file_command(s_, ctx_.ui); });
    QMenu* conv = bar->addMenu("&Coordinate Convention");
    const char* conventions[] = {"&Lowest", "&Centre", "&Highest", "Clo&sest"};
    for (int i = 0; i < 4; ++i)
        add(conv, conventions[i], true, [this, i] {
            s_.coordinate_convention = i;
            ctx_.import.coordinate_convention = i;
            refresh_menus();
        });
    menu_frequencies_ = bar->addMenu("Fre&quencies");
    menu_frequencies_->setObjectName("menu_frequencies");
    QMenu* arrays = bar->addMenu("&Array Type");
    const std::pair<const char*, GdpArrayItem> array_items[] = {{"&Dipole-Dipole", GdpArrayItem::dipole_dipole},
                                                                {"&Pole-Dipole", GdpArrayItem::pole_dipole},
                                                                {"&Gradient", GdpArrayItem::gradient}};
    for (const auto& [text, item] : array_items)
        add(arrays, text, true, [this, item = item] {
            gdp_toggle_array(s_, item);
            refresh_tree();
        });
    QMenu* types = bar->addMenu("&Data Type");
    const std::pair<const char*, GdpTypeItem> type_items[] = {{"&Complex Resistivity", GdpTypeItem::complex_resistivity},
                                                              {"&Time Domain", GdpTypeItem::time_domain}};
    for (const auto& [text, item] : type_items)
        add(types, text, true, [this, item = item] {
            gdp_toggle_type(s_, item);
            refresh_tree();
        });
    auto* on = new QAction("Turn On All", this);
    auto* off = new QAction("Turn Off All", this);
    actions_["Turn On All"] = on;
    actions_["Turn Off All"] = off;
    connect(on, &QAction::triggered, this, [this] {
        gdp_turn_on_all(s_);
        refresh_tree();
    });
    connect(off, &QAction::triggered, this, [this] {
        gdp_turn_off_all(s_);
        refresh_tree();
    });
}

GdpDecodeContext GdpScanFormDialog::decode_context(const GdpBlock& b) const {
    GdpDecodeContext c;
    c.gdp32 = s_.file.gdp32;
    c.rip = trim(ctx_.run.survey_array_type) == "RIP";
    c.scale = ctx_.import.import_scale_factor;
    c.coordinate_convention = s_.coordinate_convention;
    if (b.header >= 0) {
        GdpBlockValues h;
        check_gdp_block(s_.file.blocks[static_cast<size_t>(b.header)], c, h);
        c.header_a_spacing = h.a_spacing;
    }
    return c;
}

int GdpScanFormDialog::current_index() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void GdpScanFormDialog::load() {
    filling_ = true;
    setWindowTitle("GDP File Scan : " + qt(s_.file.path));
    tree_->clear();
    QTreeWidgetItem* header_item = nullptr;
    for (size_t i = 0; i < s_.file.blocks.size(); ++i) {
        const GdpBlock& b = s_.file.blocks[i];
        auto* item = b.is_header() || !header_item ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(header_item);
        if (b.is_header()) header_item = item;
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setData(0, Qt::UserRole + 1, qt(b.key));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    tree_->expandAll();
    filling_ = false;
    // Every block checked, to colour its node.
    for (auto& b : s_.file.blocks) {
        GdpBlockValues v;
        b.faulty = check_gdp_block(b, decode_context(b), v) < 0;
    }
    refresh_tree();
    refresh_menus();
    display_timeline();
    tabs_->setCurrentIndex(0);
    select_block(0);
    display_template();
}

void GdpScanFormDialog::refresh_tree() {
    filling_ = true;
    QTreeWidgetItemIterator it(tree_);
    for (; *it; ++it) {
        QTreeWidgetItem* item = *it;
        const GdpBlock& b = s_.file.blocks[static_cast<size_t>(item->data(0, Qt::UserRole).toInt())];
        item->setText(0, qt(b.node_text));
        item->setCheckState(0, b.ticked ? Qt::Checked : Qt::Unchecked);
        item->setForeground(0, b.faulty ? QBrush(Qt::red) : QBrush(Qt::black));
    }
    filling_ = false;
    refresh_menus();
}

void GdpScanFormDialog::refresh_menus() {
    const QString conventions[] = {"Lowest", "Centre", "Highest", "Closest"};
    for (int i = 0; i < 4; ++i) action(conventions[i])->setChecked(s_.coordinate_convention == i);
    if (static_cast<size_t>(menu_frequencies_->actions().size()) != s_.file.frequency_labels.size()) {
        menu_frequencies_->clear();
        for (size_t i = 0; i < s_.file.frequency_labels.size(); ++i) {
            QAction* a = menu_frequencies_->addAction(qt(trim(s_.file.frequency_labels[i])));
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, i] {
                gdp_toggle_frequency(s_, i);
                refresh_tree();
            });
        }
    }
    const auto freq = menu_frequencies_->actions();
    for (int i = 0; i < freq.size(); ++i)
        freq[i]->setChecked(static_cast<size_t>(i) < s_.frequency_checked.size() &&
                            s_.frequency_checked[static_cast<size_t>(i)]);
    action("Dipole-Dipole")->setChecked(s_.array_checked[0]);
    action("Pole-Dipole")->setChecked(s_.array_checked[1]);
    action("Gradient")->setChecked(s_.array_checked[2]);
    action("Complex Resistivity")->setChecked(s_.type_checked[0]);
    action("Time Domain")->setChecked(s_.type_checked[1]);
}

void GdpScanFormDialog::select_block(int index) {
    QTreeWidgetItemIterator it(tree_);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == index) {
            tree_->setCurrentItem(*it);
            break;
        }
    display_scan_data();
}

void GdpScanFormDialog::display_scan_data() {
    const int index = current_index();
    if (index < 0) return;
    const GdpBlock& b = s_.file.blocks[static_cast<size_t>(index)];
    text_current_block_->setText(qt(gdp_four_digits(b.block_number)));
    std::string errors = "Processing block " + gdp_four_digits(b.block_number) + "\n";
    filling_ = true;
    if (tabs_->currentIndex() == 0) {
        text_block_->setPlainText(qt(b.text()));
        display_template();
    } else {
        for (auto& [key, edit] : fields_) edit->setStyleSheet("");
        check_gdp_block(b, decode_context(b), shown_);
        for (const auto& m : shown_.messages) errors += m + "\n";
        for (const auto& f : shown_.faulty_fields) {
            const auto it = fields_.find(f == "a_spacing" ? f : f);
            if (it != fields_.end()) it->second->setStyleSheet("color: red");
        }
        display_header(b, shown_);
        display_data(shown_);
    }
    text_errors_->setPlainText(qt(errors));
    filling_ = false;
    save_changes_->setEnabled(false);
    clear_changes_->setEnabled(false);
}

void GdpScanFormDialog::display_header(const GdpBlock& b, const GdpBlockValues& v) {
    auto set = [this](const char* key, const std::string& text) { fields_[key]->setText(qt(text)); };
    set("mode", v.mode);
    set("version", v.software_version);
    set("date", v.date ? format_dd_mmm_yyyy(v.date) : "");
    set("time", v.date_time ? format_hh_nn_ss_colon(v.date_time) : "");
    set("voltage", format_general(v.voltage));
    set("array", v.array_code);
    check_skip_block_->setChecked(v.skipped);
    frame_header_block_->setVisible(v.header);
    frame_data_block_->setVisible(!v.header);
    if (v.header) {
        set("operator", v.operator_id);
        set("txid", v.transmitter_id);
        set("a_spacing", format_general(v.a_spacing));
        set("direction", v.direction);
        set("line", v.line_name);
        set("job", v.job_number);
        set("spread", std::to_string(v.spread));
        set("mav", format_general(v.voltage));
        set("ax", format_general(v.ax));
        set("bx", format_general(v.bx));
    } else {
        set("tx", v.tx_text);
        set("rx", v.rx_text);
        set("filter_used", v.block_filter == "OUT" ? "OUT" : "IN");
        set("filter", v.block_filter);
        set("frequency", trim(v.frequency_label));
        set("cycles", std::to_string(v.cycles));
        set("current", format_general(v.current));
        fields_["syscal"]->setVisible(b.kind == GdpBlockKind::calibration);
        set("syscal", b.kind == GdpBlockKind::calibration ? "Cal" : "");
    }
}

namespace {

// The cells of the channel lines whose fields the checks refused, in red.
void show_faulty_cells(QTableWidget* grid, const GdpBlockValues& v) {
    for (const auto& [row, column] : v.faulty_channel_cells)
        if (QTableWidgetItem* item = grid->item(row, column)) item->setForeground(QBrush(Qt::red));
}

}  // namespace

void GdpScanFormDialog::display_data(const GdpBlockValues& v) {
    frame_header_data_->setVisible(v.header);
    frame_data_->setVisible(!v.header);
    if (v.header) {
        grid_header_data_->clear();
        grid_header_data_->setColumnCount(5);
        grid_header_data_->setHorizontalHeaderLabels({"Channel", "Data Type", "Filter", "S/N", "Passed"});
        grid_header_data_->setRowCount(static_cast<int>(v.header_channels.size()) + 1);
        int r = 0;
        for (const auto& ch : v.header_channels) {
            const std::string cells[] = {ch.channel, ch.data_type, ch.filter, std::to_string(ch.signal_to_noise),
                                         format_general(ch.passed)};
            for (int c = 0; c < 5; ++c) grid_header_data_->setItem(r, c, new QTableWidgetItem(qt(cells[c])));
            ++r;
        }
        grid_header_data_->setItem(r, 0, new QTableWidgetItem("EEPROM"));
        grid_header_data_->setItem(r, 1, new QTableWidgetItem(qt(v.eprom)));
        show_faulty_cells(grid_header_data_, v);
        return;
    }
    const QStringList heads = {"Channel", "Type", "N", "Magnitude (mV)", "Phase (mrad)", "Rho", "Atten", "SEM",
                               "SP", "Rc (kOhm)"};
    grid_data_channels_->clear();
    grid_data_channels_->setColumnCount(static_cast<int>(heads.size()));
    grid_data_channels_->setHorizontalHeaderLabels(heads);
    grid_data_channels_->setRowCount(static_cast<int>(v.channels.size()));
    combo_channel_->clear();
    for (size_t i = 0; i < v.channels.size(); ++i) {
        const GdpChannel& ch = v.channels[i];
        const std::string cells[] = {std::to_string(ch.channel), ch.data_type, std::to_string(ch.n_level),
                                     format_number(ch.magnitude, "0.000"), format_number(ch.dc_phase, "0.0"),
                                     format_number(ch.apparent_resistivity, "0.0"), ch.attenuator_text,
                                     format_general(ch.sem), format_general(ch.sp),
                                     format_general(ch.contact_resistance)};
        for (int c = 0; c < heads.size(); ++c)
            grid_data_channels_->setItem(static_cast<int>(i), c, new QTableWidgetItem(qt(cells[c])));
        combo_channel_->addItem(QString::number(ch.channel));
    }
    show_faulty_cells(grid_data_channels_, v);
    combo_cr_plot_->setVisible(v.mode == "CR");
    display_data_locations(v);
    if (!v.channels.empty()) combo_channel_->setCurrentIndex(0);
    display_data_reading();
}

void GdpScanFormDialog::display_data_reading() {
    const int channel = combo_channel_->currentIndex();
    chart_data_->clearGraphs();
    grid_data_->clear();
    if (channel < 0 || static_cast<size_t>(channel) >= shown_.channels.size()) {
        chart_data_->replot();
        return;
    }
    check_skip_reading_->setChecked(shown_.channels[static_cast<size_t>(channel)].rejected);
    const auto rows = gdp_data_rows(shown_, static_cast<size_t>(channel));
    const bool td = shown_.mode == "TDIP";
    grid_data_->setColumnCount(3);
    grid_data_->setHorizontalHeaderLabels(td ? QStringList{"Window", "Time", "Reading"} : QStringList{"Freq", "Mag", "Phase"});
    grid_data_->setRowCount(static_cast<int>(rows.size()));
    QVector<double> x, y, y2;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const std::string cells[] = {r.label, td ? format_number(r.x, "0.0") : format_number(r.value, "0.0"),
                                     td ? format_number(r.value, "0.00") : format_number(r.phase, "0.0")};
        for (int c = 0; c < 3; ++c) grid_data_->setItem(static_cast<int>(i), c, new QTableWidgetItem(qt(cells[c])));
        if (td) {
            x << r.x;
            y << r.value;
        } else if (combo_cr_plot_->currentIndex() == 0) {
            x << r.x;
            y << r.phase;
        } else {
            x << static_cast<double>(i);
            y << r.value * std::cos(r.phase / 1000);
            y2 << r.value * std::sin(r.phase / 1000);
        }
    }
    QCPGraph* g = chart_data_->addGraph();
    g->setData(x, y);
    g->setName(td ? "Decay" : combo_cr_plot_->currentIndex() == 0 ? "Phase" : "Real");
    g->setScatterStyle(QCPScatterStyle::ssCircle);
    if (!y2.isEmpty()) {
        QCPGraph* imag = chart_data_->addGraph();
        imag->setData(x, y2);
        imag->setName("Imag");
        imag->setPen(QPen(Qt::red));
    }
    chart_data_->xAxis->setLabel(td ? "Time" : "Frequency");
    chart_data_->rescaleAxes();
    chart_data_->replot();
}

void GdpScanFormDialog::display_data_locations(const GdpBlockValues& v) {
    auto* picture = static_cast<SpreadPicture*>(picture_locations_);
    const bool dipole = v.array_code == "D-D" || v.array_code == "P-D";
    GdpBlockValues h;
    const int index = current_index();
    double a = 0;
    if (index >= 0) {
        const GdpBlock& b = s_.file.blocks[static_cast<size_t>(index)];
        a = decode_context(b).header_a_spacing;
    }
    picture->setVisible(dipole && a > 0);
    if (dipole && a > 0)
        picture->set(std::min(v.tx, v.rx), a, static_cast<int>(v.channels.size()) + 2, v.tx);
}

void GdpScanFormDialog::display_template() {
    auto* overlay = static_cast<TemplateOverlay*>(template_overlay_);
    overlay->setGeometry(text_block_->geometry());
    overlay->raise();
    const int index = current_index();
    if (!check_template_->isChecked() || index < 0) {
        overlay->set_boxes({});
        return;
    }
    overlay->set_boxes(gdp_template(s_.file.blocks[static_cast<size_t>(index)], s_.file.gdp32));
}

void GdpScanFormDialog::display_timeline() {
    std::string max = text_maxtime_->text().toStdString();
    timeline_ = gdp_timeline(s_, combo_timeline_->currentIndex(), max);
    text_maxtime_->setText(qt(max));
    text_maxtime_->setVisible(timeline_.max_visible);
    chart_timeline_->clearPlottables();
    auto* bars = new QCPBars(chart_timeline_->xAxis, chart_timeline_->yAxis);
    QVector<double> x, y;
    QVector<QString> labels;
    for (size_t i = 0; i < timeline_.minutes.size(); ++i) {
        x << static_cast<double>(i + 1);
        y << timeline_.minutes[i];
        labels << qt(timeline_.labels[i]);
    }
    bars->setData(x, y);
    auto ticker = QSharedPointer<QCPAxisTickerText>::create();
    ticker->addTicks(x, labels);
    chart_timeline_->xAxis->setTicker(ticker);
    chart_timeline_->xAxis->setTickLabelRotation(60);
    chart_timeline_->xAxis->setRange(0, static_cast<double>(x.size()) + 1);
    chart_timeline_->yAxis->setRange(0, timeline_.axis_max);
    chart_timeline_->yAxis->setLabel(qt(timeline_.title) + " (minutes)");
    chart_timeline_->setInteraction(QCP::iSelectPlottables, true);
    chart_timeline_->replot();
}

void GdpScanFormDialog::check_validity() {
    for (auto& b : s_.file.blocks) {
        GdpBlockValues v;
        b.faulty = check_gdp_block(b, decode_context(b), v) < 0;
    }
    refresh_tree();
    display_scan_data();
}

void GdpScanFormDialog::save_changes() {
    const int index = current_index();
    if (index < 0) return;
    gdp_save_block_text(s_, static_cast<size_t>(index), text_block_->toPlainText().toStdString());
    GdpBlock& b = s_.file.blocks[static_cast<size_t>(index)];
    GdpBlockValues v;
    b.faulty = check_gdp_block(b, decode_context(b), v) < 0;
    refresh_tree();
    display_scan_data();
}

void GdpScanFormDialog::clear_changes() { display_scan_data(); }

void GdpScanFormDialog::import_clicked() {
    ctx_.ui.set_busy(true);
    const int status = gdp_import_command(ctx_, s_);
    ctx_.ui.set_busy(false);
    setEnabled(true);
    if (status > 0) accept();
}

void GdpScanFormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    resizer_->ResizeControls();
    display_template();
}

bool GdpScanFormDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize && resizer_ && isVisible()) {
        // The template follows the text box to its new place.
        const bool shown = check_template_->isChecked();
        check_template_->setChecked(false);
        resizer_->ResizeControls();
        check_template_->setChecked(shown);
    }
    return QDialog::eventFilter(watched, event);
}

void GdpScanFormDialog::done(int result) {
    remembered_size() = size();
    QDialog::done(result);
}

}  // namespace korvel::ui
