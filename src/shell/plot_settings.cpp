/*
 * Backs a plot-settings form. The constructor copies axis limits, auto-scale flags and decay
 * windows out of Preferences into sixteen numeric boxes and eight switches, and store writes them
 * back. Each box is checked as the user leaves it, against its partner in the pair and, for
 * windows, against the survey's window range. Switches only record their state. done re-checks
 * every pair whose auto-scale switch is off and stores only when all pass, so leave_box and
 * set_checked calls fall between construction and done.
 */
#include "shell/plot_settings.h"

#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <vector>

namespace korvel {

namespace {

// Indexed by PlotBox, with each minimum at an even index and its maximum right after it;
// is_minimum and partner rely on this order.
constexpr const char* kBoxNames[kPlotBoxCount] = {
    "Text_min_appres",     "Text_max_appres",     "Text_min_phase",           "Text_max_phase",
    "Text_min_real",       "Text_max_real",       "Text_min_imag",            "Text_max_imag",
    "Text_min_decay",      "Text_max_decay",      "Text_min_raw_phase",       "Text_max_raw_phase",
    "Text_min_decoupled_phase", "Text_max_decoupled_phase", "Text_first_window", "Text_last_window"};

// Indexed by PlotSwitch, in the enum's order.
constexpr const char* kSwitchNames[kPlotSwitchCount] = {
    "Check_include_skipped", "Check_auto_phase",   "Check_auto_spectral",  "Check_limit_windows",
    "Check_auto_decay",      "Check_auto_appres",  "Check_auto_raw_phase", "Check_auto_decoupled_phase"};

constexpr const char* kNotValid = "The specified value is not valid";

// Converts an enum to its index in values_, switches_ and the name tables.
int at(PlotBox b) { return static_cast<int>(b); }
int at(PlotSwitch s) { return static_cast<int>(s); }

bool is_minimum(PlotBox b) { return at(b) % 2 == 0; }
// The other box of a pair (minimum with maximum, first with last window).
PlotBox partner(PlotBox b) { return static_cast<PlotBox>(is_minimum(b) ? at(b) + 1 : at(b) - 1); }
bool is_window(PlotBox b) { return b == PlotBox::first_window || b == PlotBox::last_window; }

}  // namespace

const char* plot_box_name(PlotBox box) { return kBoxNames[at(box)]; }
const char* plot_switch_name(PlotSwitch s) { return kSwitchNames[at(s)]; }

PlotSettingsForm::PlotSettingsForm(const Preferences& p, bool time_domain, std::string channel_label,
                                   WindowRange windows)
    : time_domain_(time_domain), channel_(std::move(channel_label)), windows_(windows) {
    // Time-domain surveys reuse the raw and decoupled phase boxes for the mask channel and total
    // chargeability limits, so one box layout serves both domains.
    const AxisLimits& raw = time_domain ? p.mask_channel : p.raw_phase;
    const AxisLimits& decoupled = time_domain ? p.total_chargeability : p.decoupled_phase;
    const AxisLimits* pairs[] = {&p.resistivity, &p.phase, &p.spectral_real, &p.spectral_imag,
                                 &p.decay,       &raw,     &decoupled};
    // The seven pairs fill indices 0..13 in the order of pairs, which must match the PlotBox
    // order; the window pair takes indices 14 and 15.
    for (int k = 0; k < 7; ++k) {
        values_[2 * k] = pairs[k]->minimum;
        values_[2 * k + 1] = pairs[k]->maximum;
    }
    // The windows the decay plot would use: 0 and 0 (never set) read as every window.
    int first = p.first_window, last = p.last_window;
    // Only a real range, where last is not below first, clamps the saved windows. With windows
    // 3..20, saved 0 and 0 become 3 and 20, and saved 5 and 30 become 5 and 20.
    if (windows.last >= windows.first) {
        first = std::max(first, windows.first);
        // A saved last window at or below the survey's first window counts as unset and becomes
        // the survey's last window.
        last = last <= windows.first ? windows.last : std::min(last, windows.last);
    }
    values_[at(PlotBox::first_window)] = first;
    values_[at(PlotBox::last_window)] = last;

    switches_[at(PlotSwitch::include_skipped)] = p.plot_skipped;
    switches_[at(PlotSwitch::auto_phase)] = p.phase.auto_scale;
    // One switch drives both spectral plots, and store copies it to the real and imaginary limits
    // alike.
    switches_[at(PlotSwitch::auto_spectral)] = p.spectral_real.auto_scale;
    switches_[at(PlotSwitch::limit_windows)] = p.limit_windows;
    switches_[at(PlotSwitch::auto_decay)] = p.decay.auto_scale;
    switches_[at(PlotSwitch::auto_appres)] = p.resistivity.auto_scale;
    switches_[at(PlotSwitch::auto_raw_phase)] = raw.auto_scale;
    switches_[at(PlotSwitch::auto_decoupled_phase)] = decoupled.auto_scale;
}

std::string PlotSettingsForm::switch_caption(PlotSwitch s) const {
    switch (s) {
    case PlotSwitch::include_skipped: return "Include Skipped Records in Plots";
    case PlotSwitch::auto_phase: return "Auto Scale Phase Plot";
    case PlotSwitch::auto_spectral: return "Auto Scale Spectral Plot";
    case PlotSwitch::limit_windows: return "Limit displayed time windows";
    case PlotSwitch::auto_decay: return "Auto Scale Time Decay Plot";
    case PlotSwitch::auto_appres: return "Auto Scale Apparent Resistivity";
    // In time-domain surveys the raw-phase switch is captioned with the channel label.
    case PlotSwitch::auto_raw_phase: return time_domain_ ? "Auto Scale " + channel_ : "Auto Scale Raw Phase";
    case PlotSwitch::auto_decoupled_phase:
        return time_domain_ ? "Auto Scale Total Chargeability" : "Auto Scale Decoupled Phase";
    }
    return {};
}

// Decay and window boxes show only for time-domain surveys, phase and spectral boxes only for the
// others, and the rest in both.
bool PlotSettingsForm::applies(PlotBox box) const {
    switch (box) {
    case PlotBox::min_decay: case PlotBox::max_decay: case PlotBox::first_window: case PlotBox::last_window:
        return time_domain_;
    case PlotBox::min_phase: case PlotBox::max_phase: case PlotBox::min_real: case PlotBox::max_real:
    case PlotBox::min_imag: case PlotBox::max_imag:
        return !time_domain_;
    default:
        return true;
    }
}

bool PlotSettingsForm::applies(PlotSwitch s) const {
    switch (s) {
    case PlotSwitch::limit_windows: case PlotSwitch::auto_decay: return time_domain_;
    case PlotSwitch::auto_phase: case PlotSwitch::auto_spectral: return !time_domain_;
    default: return true;
    }
}

std::string PlotSettingsForm::box_text(PlotBox box) const {
    const double v = value(box);
    // Windows show as whole numbers and other limits in general form; leave_box compares the typed
    // text with this to spot an untouched box.
    return is_window(box) ? format_number(v, "0") : format_general(v);
}

std::string PlotSettingsForm::pair_check(PlotBox box, double v) const {
    const bool min_box = is_minimum(box);
    // The candidate v takes this box's side and the partner's stored value takes the other, so the
    // pair is judged as it would stand after the edit. Equal values fail as well: a minimum of 5
    // with a maximum of 5 gives lo >= hi.
    const double lo = min_box ? v : value(partner(box));
    const double hi = min_box ? value(partner(box)) : v;
    if (lo >= hi) {
        // Each pair's own words, left by its minimum box and by its maximum box.
        switch (min_box ? box : partner(box)) {
        case PlotBox::min_appres:
            return min_box ? "Minimum appres must be less than maximum" : "maximum appres must be less than maximum";
        case PlotBox::min_phase:
            return min_box ? "Minimum phase must be less than maximum" : "Maximum phase must be greater than minimum";
        case PlotBox::min_real:
            return min_box ? "Minimum real must be less than maximum" : "Maximum real must be greater than minimum";
        case PlotBox::min_imag:
            return min_box ? "Minimum imag must be less than maximum" : "Maximum imag must be greater than minimum";
        case PlotBox::min_decay:
            return min_box ? "Minimum decay must be less than maximum" : "Maximum decay must be less than minimum";
        case PlotBox::min_raw_phase:
            return time_domain_ ? "Minimum " + channel_ + " must be less than maximum"
                                : "Minimum raw phase must be less than maximum";
        case PlotBox::min_decoupled_phase:
            return time_domain_ ? "Minimum total chargeability must be less than maximum"
                                : "Minimum decoupled phase must be less than maximum";
        case PlotBox::first_window:
            return min_box ? "First window must be less than last" : "Last window must be less than first";
        default:
            return {};
        }
    }
    // Window bounds are tested only once the pair itself is in order.
    if (box == PlotBox::first_window && v < windows_.first)
        return "First window cannot be less than the start window number";
    if (box == PlotBox::last_window && v > windows_.last)
        return "Last window cannot be greater than the end window number";
    return {};
}

std::string PlotSettingsForm::leave_box(PlotBox box, const std::string& text) {
    // An untouched box returns early, so a value whose general text drops digits is not replaced
    // by its rounded text and does not mark the form changed.
    if (trim(text) == box_text(box)) return {};
    double v = 0;
    if (!parse_number(trim(text), v)) return kNotValid;
    if (is_window(box)) {
        // Windows must be whole and within 0..1000. For example, 2.5 rounds to 2, which differs
        // from 2.5, so it is refused.
        const auto whole = whole_number(v, 0, 1000);
        if (!whole || static_cast<double>(*whole) != v) return kNotValid;
    }
    std::string message = pair_check(box, v);
    if (!message.empty()) return message;
    // Only a value that passed every check is stored; a refused value leaves the old one in place.
    values_[at(box)] = v;
    changed_ = true;
    return {};
}

void PlotSettingsForm::set_checked(PlotSwitch s, bool on) {
    // Setting a switch to its present state does not count as a change.
    if (switches_[at(s)] == on) return;
    switches_[at(s)] = on;
    changed_ = true;
}

bool PlotSettingsForm::done(Preferences& prefs, std::string& message) const {
    message.clear();
    // When nothing was edited, done succeeds without writing to prefs.
    if (!changed_) return true;
    // Done words each failing pair as its minimum box does.
    std::vector<std::pair<bool, PlotBox>> checks;
    if (time_domain_) {
        // A survey with fewer than two windows leaves no range to limit: its
        // window boxes cannot hold a first below a last, and must not lock
        // the form.
        const bool windows_to_limit = windows_.last > windows_.first;
        // Only pairs whose auto-scale switch is off are checked. The window pair counts only when
        // limiting is on.
        checks = {{checked(PlotSwitch::limit_windows) && windows_to_limit, PlotBox::first_window},
                  {!checked(PlotSwitch::auto_decay), PlotBox::min_decay},
                  {!checked(PlotSwitch::auto_raw_phase), PlotBox::min_raw_phase},
                  {!checked(PlotSwitch::auto_decoupled_phase), PlotBox::min_decoupled_phase}};
    } else {
        checks = {{!checked(PlotSwitch::auto_phase), PlotBox::min_phase},
                  {!checked(PlotSwitch::auto_spectral), PlotBox::min_real},
                  {!checked(PlotSwitch::auto_spectral), PlotBox::min_imag},
                  {!checked(PlotSwitch::auto_raw_phase), PlotBox::min_raw_phase},
                  {!checked(PlotSwitch::auto_decoupled_phase), PlotBox::min_decoupled_phase}};
    }
    // Apparent resistivity is checked in both domains.
    checks.push_back({!checked(PlotSwitch::auto_appres), PlotBox::min_appres});
    for (const auto& [active, min_box] : checks) {
        if (!active) continue;
        // Checking the minimum box against its own stored value re-tests the pair as stored; for
        // first_window this also checks the start window. The first failure returns before store,
        // so prefs stay unchanged.
        message = pair_check(min_box, value(min_box));
        if (!message.empty()) return false;
    }
    store(prefs);
    return true;
}

void PlotSettingsForm::store(Preferences& p) const {
    // Writes one axis: its auto-scale flag and both stored limits.
    auto pair = [this](AxisLimits& limits, PlotBox min_box, PlotSwitch s) {
        limits.auto_scale = checked(s);
        limits.minimum = value(min_box);
        limits.maximum = value(partner(min_box));
    };
    p.plot_skipped = checked(PlotSwitch::include_skipped);
    pair(p.resistivity, PlotBox::min_appres, PlotSwitch::auto_appres);
    pair(p.phase, PlotBox::min_phase, PlotSwitch::auto_phase);
    pair(p.spectral_real, PlotBox::min_real, PlotSwitch::auto_spectral);
    pair(p.spectral_imag, PlotBox::min_imag, PlotSwitch::auto_spectral);
    pair(p.decay, PlotBox::min_decay, PlotSwitch::auto_decay);
    // These boxes go back to the same preferences the constructor read them from, chosen by
    // domain.
    pair(time_domain_ ? p.mask_channel : p.raw_phase, PlotBox::min_raw_phase, PlotSwitch::auto_raw_phase);
    pair(time_domain_ ? p.total_chargeability : p.decoupled_phase, PlotBox::min_decoupled_phase,
         PlotSwitch::auto_decoupled_phase);
    p.limit_windows = checked(PlotSwitch::limit_windows);
    // Window values are whole here, because the constructor copies ints and leave_box accepts only
    // whole numbers, so the cast loses nothing.
    p.first_window = static_cast<int>(value(PlotBox::first_window));
    p.last_window = static_cast<int>(value(PlotBox::last_window));
}

}  // namespace korvel
