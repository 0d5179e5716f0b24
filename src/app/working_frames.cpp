#include "app/working_frames.h"
#include "shell/ui/named_control.h"

#include "database/thresholds.h"
#include "import/import_frame.h"
#include "shell/ui/qt_interaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace korvel::ui {

namespace {

QComboBox* combo(const char* name, int max_width = 300) {
    auto* c = named(new QComboBox, name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(16);
    c->setMaximumWidth(max_width);
    return c;
}

QLabel* label(const char* name, const QString& text) { return named(new QLabel(text), name); }

QLabel* counter(const char* name) {
    auto* l = label(name, "0");
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(60);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}

QGroupBox* group(const char* name, const QString& title) {
    return named(new QGroupBox(title), name);
}

}  // namespace

QWidget* build_import_frame() {
    auto* frame = group("Frame_import", "Import IP Data");
    auto* columns = new QHBoxLayout(frame);

    auto* settings = group("Frame_importsettings", "Survey and Receiver");
    auto* survey = new QFormLayout(settings);
    survey->setLabelAlignment(Qt::AlignRight);
    survey->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    survey->addRow(label("Label_receiver", "Receiver"), combo("Combo_receiver"));
    survey->addRow(label("Label_datatype", "Data Type"), combo("Combo_datatype"));
    survey->addRow(label("Label_arraytype", "Array Type"), combo("Combo_arraytype"));
    auto* spacing = named(new QLineEdit, "Text_aspacing");
    spacing->setMaximumWidth(100);
    survey->addRow(label("Label_surveyaspacing", "a Spacing (m)"), spacing);
    survey->addRow(label("Label_coord", "Tx/Rx Coordinate Convention"), combo("Combo_coord"));
    survey->addRow(label("Label_basefrequency", "Base Frequency to read"),
                   combo("Combo_basefrequency"));
    // What a survey made from a receiver file takes from it; shown for such surveys only.
    auto* windows = label("Label_windows", kDecayWindowsCaption);
    auto* windows_text = label("Text_windows", QString());
    windows->setVisible(false);
    windows_text->setVisible(false);
    survey->addRow(windows, windows_text);
    // For a file recorded from the other end of the cable (a reciprocal set).
    survey->addRow(QString(), named(new QCheckBox("cable reversed end for end"), "Check_reversedcable"));


    auto* left = new QVBoxLayout;
    left->addWidget(settings);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(named(new QPushButton("Select IP Data File"), "Command_selectipfile"));
    auto* store = named(new QPushButton("Store IP data in Database"), "Store_IPdata");
    store->setEnabled(false);
    buttons->addWidget(store);
    buttons->addStretch(1);
    left->addLayout(buttons);
    for (int i = 0; i < static_cast<int>(std::size(kImportInstructions)); ++i) {
        auto* line = label(("Label_instruction_" + std::to_string(i)).c_str(), to_qt(kImportInstructions[i]));
        line->setWordWrap(true);
        left->addWidget(line);
    }
    left->addStretch(1);

    auto* stats = group("Frame_readstats", "Read Statistics");
    auto* stats_layout = new QFormLayout(stats);
    stats_layout->setLabelAlignment(Qt::AlignRight);
    stats_layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    stats_layout->addRow("Header Count", counter("Label_NumHeader"));
    stats_layout->addRow("Blocks Read", counter("Label_blockcount"));
    stats_layout->addRow("Number of Blocks skipped ", counter("Label_blockskipped"));
    stats_layout->addRow("Data Count", counter("Label_NumData"));
    stats_layout->addRow("Number of Readings skipped ", counter("Label_readingskipped"));
    left->addWidget(stats);

    auto* files = new QVBoxLayout;
    files->addWidget(label("Label_filelist", "Files in Database"));
    auto* list = named(new QPlainTextEdit, "Text_filelist");
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    files->addWidget(list, 1);

    columns->addLayout(left, 0);
    columns->addLayout(files, 1);
    return frame;
}

QWidget* build_statistics_frame() {
    auto* frame = group("Frame_statistics", "Survey Statistics");
    auto* layout = new QHBoxLayout(frame);

    // The survey statistics of one variable stand beside the Type B
    // thresholds (the thresholds frame), not here.
    auto* left = new QVBoxLayout;
    auto* repeats = group("Frame_repeats", "Repeat Readings");
    auto* rform = new QFormLayout(repeats);
    rform->addRow("Plot", combo("Combo_repeattype"));
    left->addWidget(repeats);
    left->addStretch(1);
    layout->addLayout(left, 0);

    auto* lines = group("Frame_linelist", "Lines and Dates");
    new QVBoxLayout(lines);
    layout->addWidget(lines, 1);
    return frame;
}

}  // namespace korvel::ui
