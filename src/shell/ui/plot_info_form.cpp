/*
 * Builds the modal "Defaults for Plotting Data" dialog over a PlotSettingsForm, which holds and
 * checks the values while the widgets only mirror it. The constructor makes one named check box
 * per PlotSwitch and one named line edit per PlotBox, groups them by plot, and connects finished
 * edits to leave and toggles to set_checked and follow_switches. Done checks the box that still
 * has focus, then asks the form to store into prefs; edit_plot_settings reports whether anything
 * changed.
 */
#include "shell/ui/plot_info_form.h"

#include "shell/interaction.h"
#include "shell/ui/named_control.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace korvel::ui {

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

// Which boxes each switch frees for editing: limits are typed only where
// they are used (auto-scale off, or the window range limited).
struct SwitchBoxes {
    PlotSwitch s;
    // True only for limit_windows, whose boxes open when it is checked; each auto-scale switch
    // opens its boxes when unchecked.
    bool frees_when_checked;
    std::vector<PlotBox> boxes;
};

const std::vector<SwitchBoxes>& switch_boxes() {
    // A switch that is absent here, such as include_skipped, enables no box.
    static const std::vector<SwitchBoxes> list = {
        {PlotSwitch::auto_appres, false, {PlotBox::min_appres, PlotBox::max_appres}},
        {PlotSwitch::auto_raw_phase, false, {PlotBox::min_raw_phase, PlotBox::max_raw_phase}},
        {PlotSwitch::auto_decoupled_phase, false, {PlotBox::min_decoupled_phase, PlotBox::max_decoupled_phase}},
        {PlotSwitch::auto_decay, false, {PlotBox::min_decay, PlotBox::max_decay}},
        {PlotSwitch::limit_windows, true, {PlotBox::first_window, PlotBox::last_window}},
        {PlotSwitch::auto_phase, false, {PlotBox::min_phase, PlotBox::max_phase}},
        {PlotSwitch::auto_spectral, false, {PlotBox::min_real, PlotBox::max_real, PlotBox::min_imag, PlotBox::max_imag}},
    };
    return list;
}

}  // namespace

PlotInfoForm::PlotInfoForm(QWidget* parent, Interaction& ui, Preferences& prefs, bool time_domain,
                           const std::string& channel_label, WindowRange windows)
    : QDialog(parent), ui_(ui), form_(prefs, time_domain, channel_label, windows), prefs_(prefs) {
    setObjectName("Plot_Info");
    setWindowTitle("Defaults for Plotting Data");
    setModal(true);

    // Check boxes are made in enum order, so switches_ is indexed by the PlotSwitch value that
    // check() casts. Their captions and initial states come from the form.
    for (int i = 0; i < kPlotSwitchCount; ++i) {
        const auto s = static_cast<PlotSwitch>(i);
        auto* c = named(new QCheckBox(qt(form_.switch_caption(s)), this), plot_switch_name(s));
        c->setChecked(form_.checked(s));
        switches_[static_cast<std::size_t>(i)] = c;
    }
    for (int i = 0; i < kPlotBoxCount; ++i) {
        const auto b = static_cast<PlotBox>(i);
        auto* e = named(new QLineEdit(qt(form_.box_text(b)), this), plot_box_name(b));
        e->setAlignment(Qt::AlignRight);
        // Wide enough for a value like -000000.00 plus 12 pixels of padding; every box gets the
        // same width.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance("-000000.00") + 12);
        boxes_[static_cast<std::size_t>(i)] = e;
    }

    // One group per plot: its switch over its pairs of limits.
    auto group = [this](const QString& title, PlotSwitch s,
                        std::vector<std::pair<QString, std::pair<PlotBox, PlotBox>>> rows,
                        std::optional<PlotSwitch> second = std::nullopt,
                        std::vector<std::pair<QString, std::pair<PlotBox, PlotBox>>> second_rows = {}) {
        auto* g = new QGroupBox(title, this);
        auto* grid = new QGridLayout(g);
        grid->setColumnStretch(0, 1);
        int r = 0;
        auto add = [&](PlotSwitch sw, const std::vector<std::pair<QString, std::pair<PlotBox, PlotBox>>>& rs) {
            // The switch spans all five columns. Each row after it holds a label, a caption, the
            // lower box, a caption and the upper box; the window pair is captioned First/Last and
            // every other pair Minimum/Maximum.
            grid->addWidget(check(sw), r++, 0, 1, 5);
            for (const auto& [label, pair] : rs) {
                grid->addWidget(new QLabel(label, g), r, 0);
                grid->addWidget(new QLabel(pair.first == PlotBox::first_window ? "First" : "Minimum", g), r, 1,
                                Qt::AlignRight);
                grid->addWidget(box(pair.first), r, 2);
                grid->addWidget(new QLabel(pair.first == PlotBox::first_window ? "Last" : "Maximum", g), r, 3,
                                Qt::AlignRight);
                grid->addWidget(box(pair.second), r, 4);
                ++r;
            }
        };
        add(s, rows);
        if (second) add(*second, second_rows);
        // A group whose first switch the form says does not apply is built but hidden, so box()
        // and check() still return live widgets for it.
        g->setVisible(form_.applies(s));
        return g;
    };
    const bool td = time_domain;
    auto* appres = group("Apparent Resistivity (ohm.m)", PlotSwitch::auto_appres,
                         {{"", {PlotBox::min_appres, PlotBox::max_appres}}});
    // In the time domain the raw group is named after the channel label and measured in mV/V;
    // otherwise it is raw phase in mrad.
    auto* raw = group(td ? qt(channel_label) + " (mV/V)" : QString("Raw Phase (mrad)"), PlotSwitch::auto_raw_phase,
                      {{"", {PlotBox::min_raw_phase, PlotBox::max_raw_phase}}});
    auto* decoupled = group(td ? "Total Chargeability (mV/V)" : "Decoupled Phase (mrad)",
                            PlotSwitch::auto_decoupled_phase,
                            {{"", {PlotBox::min_decoupled_phase, PlotBox::max_decoupled_phase}}});
    auto* decay = group("Time Decay Plot (mV/V)", PlotSwitch::auto_decay,
                        {{"", {PlotBox::min_decay, PlotBox::max_decay}}}, PlotSwitch::limit_windows,
                        {{"Windows", {PlotBox::first_window, PlotBox::last_window}}});
    auto* phase = group("Phase Plot (mrad)", PlotSwitch::auto_phase, {{"", {PlotBox::min_phase, PlotBox::max_phase}}});
    auto* spectral = group("Spectral Plot (uV)", PlotSwitch::auto_spectral,
                           {{"Real", {PlotBox::min_real, PlotBox::max_real}},
                            {"Imaginary", {PlotBox::min_imag, PlotBox::max_imag}}});

    auto* done = named(new QPushButton("Done", this), "Command_done");
    auto* cancel = named(new QPushButton("Cancel", this), "Command_cancel");
    done->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);
    buttons->addWidget(cancel);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    for (QWidget* w : {appres, raw, decoupled}) left->addWidget(w);
    for (QWidget* w : {decay, phase, spectral}) right->addWidget(w);
    left->addStretch(1);
    right->addStretch(1);
    columns->addLayout(left);
    columns->addLayout(right);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(check(PlotSwitch::include_skipped));
    outer->addLayout(columns);
    outer->addLayout(buttons);

    for (int i = 0; i < kPlotBoxCount; ++i) {
        const auto b = static_cast<PlotBox>(i);
        // editingFinished fires on Return or when focus leaves the box, so each box is checked as
        // soon as the user is done with it.
        connect(box(b), &QLineEdit::editingFinished, this, [this, b] { leave(b); });
    }
    for (int i = 0; i < kPlotSwitchCount; ++i) {
        const auto s = static_cast<PlotSwitch>(i);
        connect(check(s), &QCheckBox::toggled, this, [this, s](bool on) {
            // While loading_ is set the form is not written to, but the boxes' enabled state is
            // always updated.
            if (!loading_) form_.set_checked(s, on);
            follow_switches();
        });
    }
    connect(done, &QPushButton::clicked, this, [this] { done_clicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the first enabled state from the starting check marks, because no toggle has fired yet;
    // only after that does loading_ clear and edits start being checked.
    follow_switches();
    loading_ = false;
}

void PlotInfoForm::follow_switches() {
    for (const SwitchBoxes& sb : switch_boxes())
        for (PlotBox b : sb.boxes) box(b)->setEnabled(check(sb.s)->isChecked() == sb.frees_when_checked);
}

void PlotInfoForm::leave(PlotBox b) {
    // in_message_ prevents re-entry: the message box takes focus from the line edit, which can
    // fire editingFinished again while the first message is still open.
    if (loading_ || in_message_) return;
    const std::string message = form_.leave_box(b, box(b)->text().toStdString());
    if (message.empty()) return;
    // On refusal the box gets back the form's text for it; after the message, focus and selection
    // return so the user can type again.
    box(b)->setText(qt(form_.box_text(b)));
    in_message_ = true;
    ui_.message(message, "Defaults for Plotting Data", MessageIcon::exclamation);
    in_message_ = false;
    box(b)->setFocus();
    box(b)->selectAll();
}

bool PlotInfoForm::done_clicked() {
    // A box still being typed in counts as left.
    for (int i = 0; i < kPlotBoxCount; ++i)
        if (box(static_cast<PlotBox>(i))->hasFocus()) leave(static_cast<PlotBox>(i));
    std::string message;
    // When form_.done refuses it fills message, and the dialog stays open.
    if (!form_.done(prefs_, message)) {
        ui_.message(message, "Defaults for Plotting Data", MessageIcon::exclamation);
        return false;
    }
    accept();
    return true;
}

bool edit_plot_settings(QWidget* parent, Interaction& ui, Preferences& prefs, bool time_domain,
                        const std::string& channel_label, WindowRange windows) {
    PlotInfoForm form(parent, ui, prefs, time_domain, channel_label, windows);
    // Cancel or closing the dialog gives false, and so does Done when the settings did not change.
    return form.exec() == QDialog::Accepted && form.settings().changed();
}

}  // namespace korvel::ui
