#include "processing/ui/time_channels_dialog.h"

#include "processing/time_channels.h"
#include "shell/interaction.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }
std::string std_text(const QString& text) { return text.toStdString(); }

// 990 twips at 15 twips a pixel.
constexpr int kColumnWidth = 66;

}  // namespace

TimeChannelsDialog::TimeChannelsDialog(TimeChannelsEditor& editor, Interaction& interaction,
                                       QWidget* parent)
    : QDialog(parent), editor_(editor), interaction_(interaction) {
    setObjectName("TimeChannels");
    setWindowTitle("Time Channel Information");
    setModal(true);

    auto* heading = new QLabel("Please define the time channel data for this data file", this);
    heading->setObjectName("Label4");

    auto make_box = [this](const char* name, const std::string& text) {
        auto* box = new QLineEdit(qt(text), this);
        box->setObjectName(name);
        return box;
    };
    on_time_ = make_box("Text_ontime", editor_.on_time_text());
    on_time_->setEnabled(editor_.on_time_enabled());
    mu_start_ = make_box("Text_mxstart", editor_.mu_start_text());
    mu_end_ = make_box("Text_mxend", editor_.mu_end_text());
    first_delay_ = make_box("Text_firstdelay", editor_.first_delay_text());

    auto* boxes = new QFormLayout;
    boxes->addRow("On-time (s)", on_time_);
    boxes->addRow("Mu start (ms)", mu_start_);
    boxes->addRow("Mu end (ms)", mu_end_);
    boxes->addRow("First Channel delay (ms)", first_delay_);

    grid_ = new QTableWidget(this);
    grid_->setObjectName("Grid_timechan");
    grid_->setColumnCount(4);
    QStringList captions;
    for (const auto& c : TimeChannelsEditor::column_captions()) captions << qt(c);
    grid_->setHorizontalHeaderLabels(captions);
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < 4; ++c) grid_->setColumnWidth(c, kColumnWidth);
    grid_->setMinimumWidth(4 * kColumnWidth + 24);
    // The whole table of a time-domain survey (up to 20 windows) shows
    // without scrolling.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->setMinimumHeight(grid_->horizontalHeader()->sizeHint().height() +
                            21 * grid_->verticalHeader()->defaultSectionSize() + 4);

    width_edit_ = new QLineEdit(grid_->viewport());
    width_edit_->setObjectName("Text_edit");
    width_edit_->hide();
    width_edit_->installEventFilter(this);

    auto* done = new QPushButton("Done", this);
    done->setObjectName("Command4");
    done->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Command3");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(done);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(boxes);
    layout->addWidget(grid_);
    layout->addLayout(buttons);

    fill_grid();

    connect(on_time_, &QLineEdit::textChanged, this,
            [this](const QString& t) { if (!loading_) editor_.set_on_time_text(std_text(t)); });
    connect(mu_start_, &QLineEdit::textChanged, this,
            [this](const QString& t) { if (!loading_) editor_.set_mu_start_text(std_text(t)); });
    connect(mu_end_, &QLineEdit::textChanged, this,
            [this](const QString& t) { if (!loading_) editor_.set_mu_end_text(std_text(t)); });
    connect(first_delay_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (loading_) return;
        editor_.set_first_delay_text(std_text(t));
        fill_grid();
    });
    connect(grid_, &QTableWidget::cellClicked, this, &TimeChannelsDialog::open_width_editor);
    connect(grid_, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { open_width_editor(row, column); });
    connect(done, &QPushButton::clicked, this, &TimeChannelsDialog::press_done);
    connect(cancel, &QPushButton::clicked, this, [this] {
        editor_.cancel();
        reject();
    });
    loading_ = false;
}

void TimeChannelsDialog::fill_grid() {
    grid_->setRowCount(editor_.row_count());
    for (int r = 0; r < editor_.row_count(); ++r)
        for (int c = 0; c < 4; ++c) {
            auto* item = grid_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                grid_->setItem(r, c, item);
            }
            item->setText(qt(editor_.cell_text(r, c)));
        }
}

void TimeChannelsDialog::open_width_editor(int row, int column) {
    if (width_edit_->isVisible()) close_width_editor();
    if (column != 3 || !editor_.can_edit_width(row)) return;
    edit_row_ = row;
    const QRect cell = grid_->visualItemRect(grid_->item(row, column));
    width_edit_->setGeometry(cell);
    width_edit_->setText(grid_->item(row, column)->text());
    width_edit_->show();
    width_edit_->setFocus();
    width_edit_->selectAll();
}

void TimeChannelsDialog::close_width_editor() {
    if (edit_row_ < 0) return;
    const int row = edit_row_;
    edit_row_ = -1;
    width_edit_->hide();
    // A refused width keeps its old value; the grid shows the editor's state.
    editor_.commit_width(interaction_, row, std_text(width_edit_->text().trimmed()));
    fill_grid();
}

bool TimeChannelsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == width_edit_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && edit_row_ >= 0) {
                width_edit_->setText(grid_->item(edit_row_, 3)->text());
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                close_width_editor();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            close_width_editor();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TimeChannelsDialog::press_done() {
    close_width_editor();
    if (editor_.done(interaction_)) accept();
}

}  // namespace korvel::ui
