#pragma once
// User preferences that outlive the run, kept in korvel.prf in the user's
// configuration folder: the recent databases, the opening picture, preferred
// output variable and value, plot styles and axis limits, form sizes.

#include <array>
#include <string>

namespace korvel {

class Interaction;
class MenuState;

struct AxisLimits {
    bool auto_scale = true;
    double minimum = 0;
    double maximum = 0;
    bool operator==(const AxisLimits&) const = default;
};

inline constexpr int kChargeabilityWeighted = 1;
inline constexpr int kChargeabilitySimpleSum = 2;

struct Preferences {
    std::array<std::string, 4> recent_files;  // entry 0 the most recent
    std::string opening_picture;
    std::string output_frequency_variable = "Apparent Resistivity";
    std::string output_time_variable = "Apparent Resistivity";
    std::string output_value = "Mean";
    std::string frequency_plot = "Apparent Resistivity";
    std::string time_plot = "Apparent Resistivity";
    std::string time_slice = "Mx";
    int max_nlevel = 12;
    int chargeability_method = kChargeabilityWeighted;
    bool plot_skipped = true;
    bool coloured_lines = true;
    bool dashed_lines = false;
    bool line_markers = false;
    bool geosoft_convention = true;  // pole-dipole plot point; false: Zonge
    AxisLimits phase{true, -100, 100};
    AxisLimits spectral_real{true, -100, 100};  // its auto_scale is the spectral plot's
    AxisLimits spectral_imag{true, -100, 100};  // auto_scale follows spectral_real
    AxisLimits decay{true, 0, 10};
    AxisLimits resistivity{true, 0, 1000};
    AxisLimits raw_phase{true, -10, 10};
    AxisLimits decoupled_phase{true, -10, 10};
    AxisLimits mask_channel{true, -10, 10};
    AxisLimits total_chargeability{true, -10, 10};
    // Time windows the decay graph shows. The file has no lines for them, so
    // they hold for the run; 0 and 0 show every window of the survey.
    bool limit_windows = true;
    int first_window = 0;
    int last_window = 0;
    int form_width = 0;        // working area, twips; 0 = as measured
    int form_height = 0;
    int scan_form_width = 0;   // GDP scan form, twips; 0 = as measured
    int scan_form_height = 0;

    // Positions chosen by the last application to the menus.
    int preferred_output_value = 0;
    int preferred_output_variable = 0;
    int default_plot = 0;

    bool operator==(const Preferences&) const = default;
};

}  // namespace korvel

namespace korvel {

struct RunState;

// ~/.config/korvel/korvel.prf, or under $XDG_CONFIG_HOME when it is set.
std::string preferences_path();

// Defaults, then the file; a missing file is first written with the default
// contents. A file without the title line is reported and the defaults stay.
Preferences read_preferences(const std::string& path, const RunState& run, Interaction& ui);

// Writes every preference; false when the file cannot be written.
bool write_preferences(const std::string& path, const Preferences& prefs, const RunState& run,
                       Interaction& ui);

// The text write_preferences puts in the file (lines end CR LF).
std::string preferences_text(const Preferences& prefs, const std::string& mask_label);
// The contents of a first, default file.
std::string default_preferences_text(const std::string& mask_label);

// Minimum and maximum swapped where the minimum is the larger; phase, real
// and imaginary limits that leave no range become -100 and 100.
void tidy_axis_limits(Preferences& prefs);

// The number in the general format, with a leading blank when not negative.
std::string sign_form(double value);

}  // namespace korvel
