/*
 * Shows a modal dialog over a GeosoftDefinitionsEditor, which holds all the state; the dialog only
 * reads from it and forwards edits. When the editor asks for it, a frequency frame comes first,
 * and "Next" passes the typed base frequency and harmonics to the editor before the definitions
 * grid appears. Clicking a cell in column 3 or 4 floats a line edit (scale) or a combo box
 * (database name) over that cell. Each change is committed to the editor and the whole grid is
 * then refilled from it. Load and save go through the Interaction file chooser, and "OK" commits
 * any pending scale before accepting.
 */
#include "import/ui/geosoft_definitions_dialog.h"

#include "import/geosoft_definitions.h"
#include "shell/interaction.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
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

// Wraps std::string in a QString, reading its bytes as UTF-8.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// 1000 twips at 15 twips a pixel.
constexpr int kFirstColumnWidth = 67;

}  // namespace

// Builds both frames up front and shows just one of them. Each control gets an object name so it
// can be found by name.
GeosoftDefinitionsDialog::GeosoftDefinitionsDialog(GeosoftDefinitionsEditor& editor, Interaction& interaction,
                                                   QWidget* parent)
    : QDialog(parent), editor_(editor), interaction_(interaction) {
    setObjectName("geosoft_definitions");
    setWindowTitle("GEOSOFT Data Definitions");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    // The base-frequency frame of complex-resistivity data.
    frequency_frame_ = new QFrame(this);
    frequency_frame_->setObjectName("Frame_frequency");
    auto* fl = new QVBoxLayout(frequency_frame_);
    fl->addWidget(new QLabel("Please define the base frequency and the number of harmonics for this dataset",
                             frequency_frame_));
    auto* boxes = new QFormLayout;
    // The boxes start from the editor's stored text, which press_next overwrites with the trimmed
    // entries.
    base_frequency_ = new QLineEdit(qt(editor_.base_frequency_text), frequency_frame_);
    base_frequency_->setObjectName("Text_basefrequency");
    harmonics_ = new QLineEdit(qt(editor_.harmonics_text), frequency_frame_);
    harmonics_->setObjectName("Text_numharmonics");
    boxes->addRow("Base Frequency (Hz)", base_frequency_);
    boxes->addRow("Number of Harmonics", harmonics_);
    fl->addLayout(boxes);
    auto* frequency_buttons = new QHBoxLayout;
    frequency_buttons->addStretch();
    auto* next = new QPushButton("Next", frequency_frame_);
    next->setObjectName("Command_next");
    next->setDefault(true);
    auto* cancel_first = new QPushButton("Cancel", frequency_frame_);
    cancel_first->setObjectName("Command_cancelfrequency");
    frequency_buttons->addWidget(next);
    frequency_buttons->addWidget(cancel_first);
    fl->addLayout(frequency_buttons);
    layout->addWidget(frequency_frame_);

    // The definitions grid.
    definitions_frame_ = new QFrame(this);
    definitions_frame_->setObjectName("Frame_definitions");
    auto* dl = new QVBoxLayout(definitions_frame_);
    grid_ = new QTableWidget(definitions_frame_);
    grid_->setObjectName("Grid_datanames");
    grid_->setColumnCount(5);
    QStringList captions;
    for (const auto& c : GeosoftDefinitionsEditor::column_captions()) captions << qt(c);
    grid_->setHorizontalHeaderLabels(captions);
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setColumnWidth(0, kFirstColumnWidth);
    grid_->setColumnWidth(2, 90);
    grid_->setColumnWidth(3, 70);
    grid_->setColumnWidth(4, 180);
    // The Name column takes the width left over.
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->setMinimumSize(620, 320);
    dl->addWidget(grid_);

    // Both cell editors are children of the viewport, so a rectangle from visualItemRect (in
    // viewport coordinates) lays them exactly over a cell. They stay hidden until a click, and
    // this dialog filters their events for Escape, Enter and focus loss.
    scale_edit_ = new QLineEdit(grid_->viewport());
    scale_edit_->setObjectName("Text_scale");
    scale_edit_->hide();
    scale_edit_->installEventFilter(this);
    name_list_ = new QComboBox(grid_->viewport());
    name_list_->setObjectName("Combo_dataname");
    // The combo's item order matches the editor's database names, so a combo index is passed
    // straight to set_target as the target.
    for (const auto& n : editor_.database_names()) name_list_->addItem(qt(n));
    name_list_->hide();
    name_list_->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    auto* load = new QPushButton("Load Definitions...", definitions_frame_);
    load->setObjectName("Command_loaddefinitions");
    auto* save = new QPushButton("Save Definitions...", definitions_frame_);
    save->setObjectName("Command_savedefinitions");
    auto* ok = new QPushButton("OK", definitions_frame_);
    ok->setObjectName("Command_ok");
    auto* cancel = new QPushButton("Cancel", definitions_frame_);
    cancel->setObjectName("Command_cancel");
    buttons->addWidget(load);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    dl->addLayout(buttons);
    layout->addWidget(definitions_frame_);

    frequency_frame_->setVisible(editor_.frequency_frame_first());
    definitions_frame_->setVisible(!editor_.frequency_frame_first());
    fill_grid();

    connect(next, &QPushButton::clicked, this, &GeosoftDefinitionsDialog::press_next);
    connect(cancel_first, &QPushButton::clicked, this, &QDialog::reject);
    connect(grid_, &QTableWidget::cellClicked, this, &GeosoftDefinitionsDialog::open_cell_editor);
    // activated fires only on a user's choice, not on setCurrentIndex, so showing the list never
    // commits anything. The list_row_ guard ignores a choice made when no row is open.
    connect(name_list_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (list_row_ < 0) return;
        editor_.set_target(list_row_, index);
        list_row_ = -1;
        name_list_->hide();
        fill_grid();
    });
    connect(load, &QPushButton::clicked, this, &GeosoftDefinitionsDialog::load_definitions);
    connect(save, &QPushButton::clicked, this, &GeosoftDefinitionsDialog::save_definitions);
    // Commits a scale that was typed but not yet confirmed with Enter or focus loss, so it is not
    // lost when the dialog closes.
    connect(ok, &QPushButton::clicked, this, [this] {
        close_scale_editor();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Sizes the grid to the editor's row count, dropping surplus rows, and rewrites every cell text.
// Cells that do not exist yet are created selectable but not editable, so only the floating
// editors can change values.
void GeosoftDefinitionsDialog::fill_grid() {
    grid_->setRowCount(editor_.row_count());
    for (int r = 0; r < editor_.row_count(); ++r)
        for (int c = 0; c < 5; ++c) {
            auto* item = grid_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                grid_->setItem(r, c, item);
            }
            item->setText(qt(editor_.cell_text(r, c)));
        }
}

void GeosoftDefinitionsDialog::press_next() {
    editor_.base_frequency_text = base_frequency_->text().trimmed().toStdString();
    editor_.harmonics_text = harmonics_->text().trimmed().toStdString();
    // The editor decides whether the entries are acceptable; on refusal the frequency frame stays
    // up for another try.
    if (!editor_.next(interaction_)) return;
    frequency_frame_->hide();
    definitions_frame_->show();
}

// Any open editor is closed first, so a pending scale is committed before a new cell is opened.
// Clicks on columns 0 to 2 only close editors. fill_grid has created all five items in each row,
// so item(row, column) exists here.
void GeosoftDefinitionsDialog::open_cell_editor(int row, int column) {
    close_scale_editor();
    name_list_->hide();
    list_row_ = -1;
    if (row < 0 || row >= editor_.row_count()) return;
    const QRect cell = grid_->visualItemRect(grid_->item(row, column));
    if (column == 3) {
        edit_row_ = row;
        scale_edit_->setGeometry(cell);
        scale_edit_->setText(qt(editor_.cell_text(row, 3)));
        scale_edit_->show();
        scale_edit_->setFocus();
        scale_edit_->selectAll();
    } else if (column == 4) {
        list_row_ = row;
        name_list_->setGeometry(cell.x(), cell.y(), cell.width(), cell.height());
        name_list_->setCurrentIndex(editor_.definitions()[static_cast<size_t>(row)].target);
        name_list_->show();
        name_list_->setFocus();
    }
}

void GeosoftDefinitionsDialog::close_scale_editor() {
    if (edit_row_ < 0) return;
    const int row = edit_row_;
    // edit_row_ is cleared before hiding because hiding the focused edit can send a FocusOut. That
    // event calls back here and now returns at once instead of committing twice.
    edit_row_ = -1;
    scale_edit_->hide();
    // A refused scale keeps the old one; the grid shows the editor's state.
    editor_.commit_scale(interaction_, row, scale_edit_->text().trimmed().toStdString());
    fill_grid();
}

bool GeosoftDefinitionsDialog::eventFilter(QObject* watched, QEvent* event) {
    // Escape puts back the stored scale but leaves the edit open. Returning true keeps the key
    // from reaching QDialog, which would otherwise reject the whole dialog.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (watched == scale_edit_ && edit_row_ >= 0) {
            scale_edit_->setText(qt(editor_.cell_text(edit_row_, 3)));
            return true;
        }
        if (watched == name_list_ && list_row_ >= 0) {
            // The previous choice stays.
            name_list_->hide();
            list_row_ = -1;
            return true;
        }
    }
    // Losing focus commits the scale just like Enter, but only Enter is swallowed.
    if (watched == scale_edit_ && event->type() == QEvent::FocusOut) close_scale_editor();
    if (watched == scale_edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            close_scale_editor();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void GeosoftDefinitionsDialog::save_definitions() {
    FileRequest request;
    request.title = "Save GEOSOFT Column Definitions";
    // The filter pairs a description with a pattern, separated by "|".
    request.filter = "Column definitions (*.gdf)|*.gdf|All files (*.*)|*.*";
    request.default_extension = "gdf";
    request.for_saving = true;
    request.confirm_overwrite = true;
    const auto chosen = interaction_.choose_files(request);
    // Nothing is saved when the chooser returns no file.
    if (!chosen.empty()) editor_.save(interaction_, chosen.front());
}

void GeosoftDefinitionsDialog::load_definitions() {
    FileRequest request;
    request.title = "Load GEOSOFT Column Definitions";
    request.filter = "Column definitions (*.gdf)|*.gdf|All files (*.*)|*.*";
    request.must_exist = true;
    const auto chosen = interaction_.choose_files(request);
    // The grid is refilled only when the editor reports a successful load, so a failed load leaves
    // the displayed rows alone.
    if (!chosen.empty() && editor_.load(interaction_, chosen.front())) fill_grid();
}

// Returns true only when the dialog is accepted through "OK". Cancel, Escape or closing the window
// returns false, even if the editor was already changed.
bool GeosoftDefinitionsDialog::run(GeosoftDefinitionsEditor& editor, Interaction& interaction, QWidget* parent) {
    GeosoftDefinitionsDialog dialog(editor, interaction, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace korvel::ui
