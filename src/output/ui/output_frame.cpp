#include "output/ui/output_frame.h"
#include "shell/ui/named_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvel::ui {

namespace {

QComboBox* combo(const char* name, int min_width = 220) {
    auto* c = named(new QComboBox, name);
    c->setMinimumWidth(min_width);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}
QLabel* label(const char* name, const QString& text) { return named(new QLabel(text), name); }
QLineEdit* box(const char* name, int width) {
    auto* e = named(new QLineEdit, name);
    e->setMaximumWidth(width);
    return e;
}

}  // namespace

OutputFrame::OutputFrame(QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);

    // Left: the choices of the kind and where the file goes.
    auto* left = new QVBoxLayout;
    auto* choice = named(new QGroupBox(tr("Output")), "Frame_outputvariable");
    auto* form = new QFormLayout(choice);
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(label("Label13_0", "Available Lines"), combo("Combo_linelist_0"));
    form->addRow(label("Label13_2", "Available Lines"), combo("Combo_linelist_2"));
    form->addRow(label("Label_geosoft_reducedip", "Format"), combo("Combo_geosoft"));
    auto* variables = new QWidget;
    auto* vrow = new QHBoxLayout(variables);
    vrow->setContentsMargins(0, 0, 0, 0);
    vrow->addWidget(combo("Combo_outputvariable_0", 260));
    vrow->addWidget(combo("Combo_outputvariable_3", 260));
    form->addRow(label("Label48_0", "Data to Output"), variables);
    form->addRow(label("Label16_0", "Value to Output"), combo("Combo_outputvalue_0"));
    form->addRow(label("Label_basename", "File Base Name (1-6 characters)"), box("text_basename", 90));
    form->addRow(QString(), named(new QCheckBox("Decouple using real/imaginary components"), "Check_decouple_method"));
    left->addWidget(choice);

    auto* uncertainty = named(new QGroupBox(tr("Data Uncertainty")), "Frame_uncertainty");
    auto* u = new QGridLayout(uncertainty);
    u->addWidget(named(new QRadioButton("Data Uncertainty = Max ( Std. Deviation,"), "Option_ubcout_0"), 0, 0);
    u->addWidget(box("Text_ubcstdev", 70), 0, 1);
    u->addWidget(label("Label_ubcstdev_0", ") "), 0, 2);
    u->addWidget(named(new QRadioButton("Data Uncertainty = Max("), "Option_ubcout_1"), 1, 0);
    u->addWidget(box("Text_ubcpercent", 70), 1, 1);
    u->addWidget(label("Label_ubcpercent", "% of data Value ,"), 1, 2);
    u->addWidget(box("Text_ubcpercent_offset", 70), 1, 3);
    u->addWidget(label("Label_ubcstdev_1", ") "), 1, 4);
    u->addWidget(named(new QRadioButton("Data Uncertainty = Std. Error of the repeats, else ("), "Option_ubcout_2"), 2, 0);
    u->addWidget(label("Label_ubcrepeats", "the percentage and offset above )"), 2, 1, 1, 4);
    u->addWidget(label("Label_ubcscope", ""), 3, 0, 1, 5);
    u->addWidget(new QLabel(tr("Layout")), 4, 0, Qt::AlignRight);
    u->addWidget(combo("Combo_ubc_layout"), 4, 1, 1, 4);
    left->addWidget(uncertainty);

    // Unified and Res2dinv: the error of a datum read once.
    auto* floor = named(new QGroupBox(tr("Error of a single reading")), "Frame_error_floor");
    auto* f = new QHBoxLayout(floor);
    f->addWidget(box("Text_error_percent", 70));
    f->addWidget(new QLabel(tr("% of data value +")));
    f->addWidget(box("Text_error_absolute", 70));
    f->addWidget(new QLabel(tr("(repeats: std. error of their mean)")));
    f->addStretch(1);
    left->addWidget(floor);
    auto* model_row = new QHBoxLayout;
    model_row->addWidget(label("Label_error_model", "Errors from"));
    auto* model = combo("Combo_error_model");
    model->setToolTip(tr("Reciprocal error model: each datum's errors from the models fitted to the survey's "
                         "normal and reciprocal pairs, never below the floor"));
    model_row->addWidget(model);
    model_row->addStretch(1);
    left->addLayout(model_row);
    auto* layout_row = new QHBoxLayout;
    layout_row->addWidget(label("Label_res2dinv_layout", "Res2dinv layout"));
    layout_row->addWidget(combo("Combo_res2dinv_layout"));
    layout_row->addStretch(1);
    left->addLayout(layout_row);
    auto* decay_error = named(new QCheckBox("Chargeability errors at least the decay misfit (% of the value)"),
                              "Check_ip_error_decay");
    decay_error->setToolTip(tr("Each cell's mean decay misfit, as Recalculate -> Decay Curves stored it, raises "
                               "the error of its chargeability where it is larger"));
    left->addWidget(decay_error);
    auto* negative = named(new QCheckBox("Leave out negative apparent resistivities"), "Check_drop_negative_rhoa");
    negative->setToolTip(tr("By default every datum is written with its sign (r and rhoa); an inversion on the "
                            "logarithm of rhoa cannot take the negative ones. Those left out are counted"));
    left->addWidget(negative);

    auto* header = named(new QPlainTextEdit, "Text_iph");
    header->setReadOnly(true);
    header->setLineWrapMode(QPlainTextEdit::NoWrap);
    header->setFont(QFont("DejaVu Sans Mono"));
    left->addWidget(header, 1);

    auto* where = new QGroupBox(tr("Output File Location"));
    auto* w = new QHBoxLayout(where);
    w->addWidget(named(new QLineEdit, "Dir2"), 1);
    w->addWidget(named(new QPushButton(tr("Browse...")), "Command_browse_output"));
    left->addWidget(where);

    auto* run = new QHBoxLayout;
    run->addWidget(named(new QPushButton("Output to File"), "Command_output_data_to_file"));
    run->addSpacing(16);
    run->addWidget(label("Label49", "Number of plot points written to file"));
    run->addWidget(label("Label_numout", "0"));
    run->addStretch(1);
    left->addLayout(run);
    left->addStretch(0);
    outer->addLayout(left, 0);

    // Right: the variable list.
    auto* xyz = named(new QGroupBox("XYZ Output"), "Frame_xyzoutput");
    auto* x = new QVBoxLayout(xyz);
    grid_ = named(new QTableWidget(32, 2), "Grid_xyzvals");
    grid_->setHorizontalHeaderLabels({"Output Variable", "Output Value"});
    QStringList rows;
    for (int i = 1; i <= 32; ++i) rows << QString::number(i);
    grid_->setVerticalHeaderLabels(rows);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 12);
    grid_->setToolTip(tr("Click a cell to choose a variable or a value; click the number of the last row to remove it"));
    connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) {
        if (grid_clicked) grid_clicked(r, c + 1);
    });
    connect(grid_->verticalHeader(), &QHeaderView::sectionClicked, this, [this](int r) {
        if (grid_clicked) grid_clicked(r, 0);
    });
    x->addWidget(grid_, 1);
    auto* buttons = new QGridLayout;
    buttons->addWidget(named(new QPushButton("Clear Last Variable"), "Command_clearlastxyz"), 0, 0);
    buttons->addWidget(named(new QPushButton("Clear All Variables"), "Command_clearxyzlist"), 0, 1);
    buttons->addWidget(named(new QPushButton("Write list to File"), "Command_writexyzlist"), 1, 0);
    buttons->addWidget(named(new QPushButton("Read list from File"), "Command_readxyzlist"), 1, 1);
    x->addLayout(buttons);
    x->addWidget(named(new QRadioButton("Line is Local Y, Station is Local X"), "Option_xyzlinedirection_0"));
    x->addWidget(named(new QRadioButton("Line is Local X, Station is Local Y"), "Option_xyzlinedirection_1"));
    x->addWidget(named(new QCheckBox("Use Imported Locations"), "Check_use_locations"));
    outer->addWidget(xyz, 1);
}

}  // namespace korvel::ui
