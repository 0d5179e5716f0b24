#pragma once
// The "Defaults for Plotting Data" form (Plot_Info): the plot settings of
// the preferences as the form edits them, with the check made when a limit
// box is left and the checks of Done.
//
//   PlotSettingsForm form(prefs, time_domain, channel_label, windows);
//   std::string m = form.leave_box(PlotBox::max_decay, "5");  // "" accepted, else the message;
//                                                             // the box shows box_text() again
//   if (form.done(prefs, message)) close();                   // stored in prefs

#include "shell/preferences.h"
#include "shell/vocabulary.h"

#include <string>

namespace korvel {

enum class PlotBox {
    min_appres, max_appres,
    min_phase, max_phase,
    min_real, max_real,
    min_imag, max_imag,
    min_decay, max_decay,
    min_raw_phase, max_raw_phase,
    min_decoupled_phase, max_decoupled_phase,
    first_window, last_window,
};
inline constexpr int kPlotBoxCount = 16;

enum class PlotSwitch {
    include_skipped, auto_phase, auto_spectral, limit_windows, auto_decay, auto_appres, auto_raw_phase,
    auto_decoupled_phase,
};
inline constexpr int kPlotSwitchCount = 8;

// The form's control names, in the order of the enums.
const char* plot_box_name(PlotBox box);
const char* plot_switch_name(PlotSwitch s);

class PlotSettingsForm {
public:
    // Loads the stored settings: the raw- and decoupled-phase pairs of the
    // survey's data type (time domain: the selected channel and total
    // chargeability), and the window range clamped to the survey's windows.
    PlotSettingsForm(const Preferences& prefs, bool time_domain, std::string channel_label, WindowRange windows);

    bool time_domain() const { return time_domain_; }
    // The caption of a switch ("Auto Scale Raw Phase", "Auto Scale M12", ...).
    std::string switch_caption(PlotSwitch s) const;
    // Whether a control means anything for the survey's data type (the
    // decay plot and its windows are time domain, the phase and spectral
    // plots complex resistivity).
    bool applies(PlotBox box) const;
    bool applies(PlotSwitch s) const;

    double value(PlotBox box) const { return values_[static_cast<int>(box)]; }
    std::string box_text(PlotBox box) const;
    bool checked(PlotSwitch s) const { return switches_[static_cast<int>(s)]; }

    // Leaving a box: a changed text is checked against its partner. Returns
    // the message of a refusal (the box keeps its stored value), else "".
    std::string leave_box(PlotBox box, const std::string& text);
    void set_checked(PlotSwitch s, bool on);
    bool changed() const { return changed_; }

    // Done: with changes, every pair whose auto-scale is off is checked
    // again; false with the message when one fails (the form stays open),
    // else the settings go into prefs and true.
    bool done(Preferences& prefs, std::string& message) const;

private:
    std::string pair_check(PlotBox box, double v) const;
    void store(Preferences& prefs) const;

    bool time_domain_;
    std::string channel_;
    WindowRange windows_;
    double values_[kPlotBoxCount] = {};
    bool switches_[kPlotSwitchCount] = {};
    bool changed_ = false;
};

}  // namespace korvel
