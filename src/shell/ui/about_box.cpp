/*
 * Builds and shows the modal About box. The constructor lays out the title, the version label, the
 * description and the system texts; the system texts are read once, when the box is built.
 * show_about_box places the box, runs it and then enables the main window. Only the version label
 * is kept as a member, for version_text().
 */
#include "shell/ui/about_box.h"

#include "shell/shell_state.h"
#include "shell/system_info.h"
#include "shell/ui/qt_interaction.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel::ui {

// CustomizeWindowHint turns off the default title hints, and WindowTitleHint brings back only the
// title bar.
AboutBox::AboutBox(QWidget* parent, const std::string& version_label)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("AboutBox");
    setWindowTitle("About KORVEL");

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("KORVEL", this);
    title->setObjectName("Label_title");
    QFont big = title->font();
    // The title is twice the default point size and bold; the version below it is the default size
    // plus 3.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);

    version_ = new QLabel(to_qt(version_label), this);
    version_->setObjectName("Label_version");
    QFont bold = version_->font();
    bold.setPointSize(bold.pointSize() + 3);
    bold.setBold(true);
    version_->setFont(bold);
    layout->addWidget(version_);

    auto* description = new QLabel(
        "Data manager for induced-polarisation and resistivity ground surveys.", this);
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* system = new QLabel(to_qt(os_version_text()), this);
    system->setObjectName("Label_system");
    layout->addWidget(system);

    auto* figures = new QGridLayout;
    figures->addWidget(new QLabel("Memory:", this), 0, 0);
    auto* memory = new QLabel(to_qt(memory_free_mb()), this);
    memory->setObjectName("Label_memory");
    figures->addWidget(memory, 0, 1);
    figures->addWidget(new QLabel("System Resources:", this), 1, 0);
    auto* resources = new QLabel(to_qt(memory_free_percent()), this);
    resources->setObjectName("Label_resources");
    figures->addWidget(resources, 1, 1);
    figures->setColumnStretch(1, 1);
    layout->addLayout(figures);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("Command_ok");
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    layout->addLayout(row);
    // The box is fixed at its laid-out size, widened to at least 420 pixels, so it cannot be
    // resized.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

QString AboutBox::version_text() const { return version_->text(); }

void AboutBox::keyPressEvent(QKeyEvent* event) {
    // Any key closes the box, as a click on "OK" does.
    event->accept();
    accept();
}

void show_about_box(QWidget* main_window, const std::string& version_label) {
    AboutBox box(main_window, version_label);
    if (main_window) {
        // 600 twips at 15 per pixel is 40 pixels, so the box opens 40 pixels right of and below
        // the main window's top-left corner, in screen coordinates.
        const int offset = 600 / kTwipsPerPixel;
        const QPoint origin = main_window->mapToGlobal(QPoint(offset, offset));
        box.move(origin);
    }
    box.exec();
    // After the box closes, the main window is enabled whether or not it was disabled.
    if (main_window) main_window->setEnabled(true);
}

}  // namespace korvel::ui
