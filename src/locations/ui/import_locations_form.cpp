/*
 * Builds the modal dialog that collects a location file and its column settings, shows the file's
 * first lines and runs import_locations with a progress bar. choose_file fills the file box and
 * the preview. import_clicked copies the boxes into LocationImportSettings, marks the form as
 * working, runs the import and then restores the form. The abort flag belongs to the caller and is
 * shared with the import: Esc (through the application-wide event filter), a close attempt and
 * reject() all set it while importing_ is true, instead of acting normally. The working state must
 * be set before the import starts, because the import yields to the event loop and would otherwise
 * accept another click.
 */
#include "locations/ui/import_locations_form.h"

#include "locations/location_import.h"
#include "shell/interaction.h"
#include "shell/ui/named_control.h"
#include "shell/ui/qt_interaction.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

// Column boxes hold a number of one or two digits.
constexpr int kColumnBoxWidth = 48;

}  // namespace

// Makes one column box, parented to the form and right-aligned, at the shared fixed width. It is
// given an object name through named(), and its initial text and tooltip are read as UTF-8.
QLineEdit* ImportLocationsForm::box(const char* name, const char* text, const char* tip) {
    auto* b = named(new QLineEdit(QString::fromUtf8(text), this), name);
    b->setToolTip(QString::fromUtf8(tip));
    b->setFixedWidth(kColumnBoxWidth);
    b->setAlignment(Qt::AlignRight);
    return b;
}

ImportLocationsForm::ImportLocationsForm(Database& db, Interaction& ui, bool& abort, QWidget* parent)
    : QDialog(parent), db_(db), ui_(ui), abort_(abort) {
    setObjectName("Form_import_xyz");
    setWindowTitle("Import Data Locations");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    // The file.
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(new QLabel("File Name", this));
    file_ = named(new QLineEdit(this), "Text_data_locations");
    file_->setToolTip("Double click to choose the location file");
    // Lets eventFilter catch a double click on the file box and open the chooser.
    file_->installEventFilter(this);
    file_row->addWidget(file_, 1);
    select_ = named(new QPushButton("...", this), "Command_select_data_location_file");
    select_->setFixedWidth(32);
    // Auto-default is off on every button, so that none of them becomes a default button for Enter
    // to press while the user types in a box.
    select_->setAutoDefault(false);
    file_row->addWidget(select_);
    layout->addLayout(file_row);

    // The column settings.
    auto* columns = named(new QGroupBox("Columns", this), "Frame_columns");
    auto* grid = new QGridLayout(columns);
    first_line_ = box("Text_locations_nhead", "1", "First line in file containing valid data");
    local_x_ = box("Text_locations_local_x", "0",
                   "Column containing reading local X value (set to zero to use the Geosoft line number)");
    local_y_ = box("Text_locations_local_y", "3",
                   "Column containing reading local Y value (set to zero to use the Geosoft line number)");
    map_x_ = box("Text_locations_map_x", "1", "Column containing the map X location");
    map_y_ = box("Text_locations_map_y", "2", "Column containing the map Y location");
    elevation_ = box("Text_locations_zpos", "4", "Column containing reading elevation (set to 0 if absent)");
    geosoft_line_ = named(new QCheckBox("Use Geosoft Line", columns), "Check_geosoft_line");
    geosoft_line_->setChecked(true);
    geosoft_line_->setToolTip("Turn this on if the data file contains Geosoft style line definitions");
    // Caption and box pairs; their order in this array decides where each pair sits in the grid
    // below.
    const std::pair<const char*, QLineEdit*> boxes[] = {
        {"First data line", first_line_}, {"Local X", local_x_}, {"Local Y", local_y_},
        {"Map X", map_x_},                {"Map Y", map_y_},     {"Elev column", elevation_},
    };
    // Two rows of three: the caption right-aligned before its box.
    for (int i = 0; i < 6; ++i) {
        auto* caption = new QLabel(QString::fromUtf8(boxes[i].first), columns);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setBuddy(boxes[i].second);
        // Each pair takes two grid columns. For i = 4 ("Map Y"), the row is 4 / 3 = 1 and the
        // caption goes in column (4 % 3) * 2 = 2, with its box in column 3.
        grid->addWidget(caption, i / 3, (i % 3) * 2);
        grid->addWidget(boxes[i].second, i / 3, (i % 3) * 2 + 1);
    }
    // The checkbox spans both rows in column 6, the only stretching column, so the six boxes stay
    // packed on the left.
    grid->addWidget(geosoft_line_, 0, 6, 2, 1);
    grid->setColumnStretch(6, 1);
    // Column 5 holds the third column of boxes; 48 + 16 = 64 pixels keeps it from being squeezed.
    grid->setColumnMinimumWidth(5, kColumnBoxWidth + 16);
    layout->addWidget(columns);

    // The preview of the file's first lines.
    preview_ = named(new QPlainTextEdit(this), "Text_data_file");
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-width font makes the file's columns line up in the preview.
    preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    preview_->setMinimumSize(560, 260);
    layout->addWidget(preview_, 1);

    // Stays hidden until the import first reports its progress, and is hidden again when the
    // import ends.
    progress_ = named(new QProgressBar(this), "ProgressBar_load_data");
    progress_->setRange(0, 100);
    progress_->hide();
    layout->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    import_ = named(new QPushButton("Import Data Locations", this), "Command_import_xyz");
    import_->setAutoDefault(false);
    done_ = named(new QPushButton("Done", this), "Command_done");
    done_->setAutoDefault(false);
    buttons->addWidget(import_);
    buttons->addWidget(done_);
    layout->addLayout(buttons);

    connect(select_, &QPushButton::clicked, this, &ImportLocationsForm::choose_file);
    connect(import_, &QPushButton::clicked, this, &ImportLocationsForm::import_clicked);
    // Done accepts the dialog, while Esc and the title bar go through reject(), which is blocked
    // during an import.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    // Esc reaches the form even while the main window (and so the form) is
    // disabled by the busy pointer.
    qApp->installEventFilter(this);
}

// Ignored during an import. An empty result (the chooser was cancelled) leaves both the file box
// and the preview unchanged. When several files come back, only the first one is used.
void ImportLocationsForm::choose_file() {
    if (importing_) return;
    FileRequest request;
    request.title = "Enter Name of Location Data File";
    request.filter = "Data Files (*.dat;*.xyz)|*.dat;*.xyz|All files (*.*)|*.*";
    request.initial_folder = ".";
    request.must_exist = true;
    const std::vector<std::string> chosen = ui_.choose_files(request);
    if (chosen.empty()) return;
    file_->setText(to_qt(chosen.front()));
    preview_->setPlainText(to_qt(location_file_preview(chosen.front())));
}

// importing_ gates choose_file, import_clicked, the Esc check, closeEvent and reject. Only the
// three buttons are disabled; the boxes stay editable.
void ImportLocationsForm::set_working(bool working) {
    importing_ = working;
    for (QWidget* w : {static_cast<QWidget*>(select_), static_cast<QWidget*>(import_), static_cast<QWidget*>(done_)})
        w->setEnabled(!working);
}

// The boxes are passed on as raw text; this form parses none of them.
void ImportLocationsForm::import_clicked() {
    if (importing_) return;
    LocationImportSettings s;
    s.file = from_qt(file_->text());
    s.first_line = from_qt(first_line_->text());
    s.local_x = from_qt(local_x_->text());
    s.local_y = from_qt(local_y_->text());
    s.map_x = from_qt(map_x_->text());
    s.map_y = from_qt(map_y_->text());
    s.elevation = from_qt(elevation_->text());
    s.geosoft_line = geosoft_line_->isChecked();

    set_working(true);
    // Cleared first so that an Esc left over from an earlier run cannot stop this one, and cleared
    // again afterwards so that this run's Esc does not reach the caller's later work.
    abort_ = false;
    setCursor(Qt::WaitCursor);
    report_errors(ui_, [&] {
        // The callback shows the bar at its first report; the flag and yield_interval go with it
        // so that the import can poll Esc between yields.
        import_locations(db_, s, ui_, [this](int percent) {
            progress_->setValue(percent);
            progress_->show();
        }, {&abort_, yield_interval});
    });
    unsetCursor();
    progress_->hide();
    abort_ = false;
    set_working(false);
}

// This filter is installed both on the file box and on the whole application, so it sees events
// for every object. It must pass on everything it does not handle.
bool ImportLocationsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == file_ && event->type() == QEvent::MouseButtonDblClick) {
        choose_file();
        return true;
    }
    // Esc is taken only during an import and only for widgets inside this form's window. It is
    // consumed so that it does not also reach the focused widget.
    if (importing_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        abort_ = true;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Refusing the close keeps the form alive while the import still uses its widgets and members. The
// user can close it once the import has stopped.
void ImportLocationsForm::closeEvent(QCloseEvent* event) {
    // The import must finish (or stop) before its form goes.
    if (importing_) {
        abort_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ImportLocationsForm::reject() {
    if (importing_) {
        abort_ = true;
        return;
    }
    QDialog::reject();
}

// The form lives on the stack, and exec() runs a nested event loop until the form is accepted or
// rejected.
void ImportLocationsForm::run(Database& db, Interaction& ui, bool& abort, QWidget* parent) {
    ImportLocationsForm form(db, ui, abort, parent);
    form.exec();
}

}  // namespace korvel::ui
