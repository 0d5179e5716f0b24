/*
 * Builds the opening frame as a new widget with no parent, laid out in one vertical column: a
 * large bold title, a subtitle, an empty italic version label, the stretching opening picture and
 * a hidden Create Database group. The caller takes ownership of the returned widget. Each label
 * has an object name so that it can be found by name, and the version label is left empty here.
 */
#include "shell/ui/open_frame.h"

#include "shell/ui/opening_picture.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

QLabel* label(const char* name, const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

}  // namespace

QWidget* build_open_frame() {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setSpacing(4);

    auto* title = label("Label_title", "KORVEL");
    QFont big = title->font();
    // Triples the label's default point size, so a 10-point default font gives a 30-point title.
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    big.setLetterSpacing(QFont::PercentageSpacing, 115);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto* subtitle = label("Label_subtitle", "Induced polarisation and resistivity survey database");
    subtitle->setAlignment(Qt::AlignHCenter);
    layout->addWidget(subtitle);

    auto* version = label("Label_version", QString());
    version->setAlignment(Qt::AlignHCenter);
    QFont italic = version->font();
    italic.setItalic(true);
    version->setFont(italic);
    layout->addWidget(version);

    layout->addWidget(new OpeningPicture, 1);

    // The survey header work fills this frame; it shows once a new survey's
    // header is accepted.
    auto* create = new QGroupBox("Create Database");
    create->setObjectName("Frame_createdatabase");
    new QVBoxLayout(create);
    create->hide();
    layout->addWidget(create);
    return w;
}

}  // namespace korvel::ui
