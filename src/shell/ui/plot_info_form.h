#pragma once
// The "Defaults for Plotting Data" form (Plot_Info), opened by Preferences
// -> "Plot Axis Limits". The rules live in shell/plot_settings.h; the form
// shows them and reports refusals through the program's Interaction.

#include "shell/plot_settings.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;

namespace korvel {
class Interaction;
}

namespace korvel::ui {

class PlotInfoForm : public QDialog {
    Q_OBJECT
public:
    // Done stores the settings in `prefs`.
    PlotInfoForm(QWidget* parent, Interaction& ui, Preferences& prefs, bool time_domain,
                 const std::string& channel_label, WindowRange windows);

    QLineEdit* box(PlotBox b) const { return boxes_[static_cast<std::size_t>(b)]; }
    QCheckBox* check(PlotSwitch s) const { return switches_[static_cast<std::size_t>(s)]; }
    const PlotSettingsForm& settings() const { return form_; }

    // Done with the checks of the form; true when it closed with the
    // settings stored.
    bool done_clicked();

private:
    void leave(PlotBox b);
    void follow_switches();

    Interaction& ui_;
    PlotSettingsForm form_;
    Preferences& prefs_;
    std::array<QLineEdit*, kPlotBoxCount> boxes_{};
    std::array<QCheckBox*, kPlotSwitchCount> switches_{};
    bool loading_ = true;
    bool in_message_ = false;
};

// Opens the form modally on `prefs`; true when Done stored new settings.
bool edit_plot_settings(QWidget* parent, Interaction& ui, Preferences& prefs, bool time_domain,
                        const std::string& channel_label, WindowRange windows);

}  // namespace korvel::ui
