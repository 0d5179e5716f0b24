/*
 * Reads and writes the user's preferences file, a CR LF text of "key : value" lines under a fixed
 * title line. read_preferences first writes the default text when the file is missing, reads the
 * four recent files by position and passes every later non-blank line to apply_key, which matches
 * the key to a Preferences field. Keys apply_key does not match are ignored, and tidy_axis_limits
 * runs on the result. The mask channel's label changes, so its keys are matched by pattern rather
 * than by name. Writing builds the whole text with preferences_text, and write_text replaces the
 * file through a temporary file.
 */
#include "shell/preferences.h"

#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/vocabulary.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace korvel {

namespace {

// The first line of every file this code writes; read_preferences rejects a file whose trimmed
// first line differs.
constexpr const char* kTitle = "KORVEL user preferences";

std::string yes_no(bool on) { return on ? "yes" : "no"; }

// Case-insensitive after trimming, so " Yes " is true; any other text, including an empty value,
// is false.
bool is_yes(const std::string& value) {
    std::string v = trim_text(value);
    for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return v == "YES";
}

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The value as a number; `fallback` when it holds none.
double number_or(const std::string& value, double fallback) {
    // A blank value keeps the fallback, so a line such as "Minimum Decay Value :" leaves the
    // current limit alone.
    const std::string v = trim_text(value);
    if (v.empty()) return fallback;
    double d = 0;
    return parse_number(v, d) ? d : fallback;
}

// A whole-number preference; `fallback` when the value holds none or one
// that does not fit.
int int_or(const std::string& value, int fallback) {
    // whole_number gives no value for numbers outside the int range, and the fallback is then
    // kept.
    const std::string v = trim_text(value);
    double d = 0;
    if (v.empty() || !parse_number(v, d)) return fallback;
    return static_cast<int>(whole_number(d, INT32_MIN, INT32_MAX).value_or(fallback));
}

// The cast truncates toward zero, so 12.7 is written as "12".
std::string whole(double value) { return fmt::format("{}", static_cast<long long>(value)); }

// Equal limits stay as they are; a minimum of 10 with a maximum of -5 becomes -5 and 10.
void swap_if_reversed(AxisLimits& limits) {
    if (limits.minimum > limits.maximum) std::swap(limits.minimum, limits.maximum);
}

void widen_if_empty(AxisLimits& limits) {
    // Written as a negated less-than so that NaN limits, which compare false, are also replaced; 5
    // and 5 become -100 and 100.
    if (!(limits.minimum < limits.maximum)) {
        limits.minimum = -100;
        limits.maximum = 100;
    }
}

// Axis limits by the name the file gives them between "Minimum "/"Maximum "
// and " Value"; any other name is the mask channel's, whose label changes.
AxisLimits& limits_named(Preferences& p, const std::string& name) {
    // The match is exact and case-sensitive, so a misspelt name lands on the mask channel's
    // limits.
    if (name == "Phase") return p.phase;
    if (name == "Real") return p.spectral_real;
    if (name == "Imag") return p.spectral_imag;
    if (name == "Decay") return p.decay;
    if (name == "Apparent Resistivity") return p.resistivity;
    if (name == "Raw Phase") return p.raw_phase;
    if (name == "Decoupled Phase") return p.decoupled_phase;
    if (name == "Total Chargeability") return p.total_chargeability;
    return p.mask_channel;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Branch order matters: the fixed auto-scale keys, including both spellings for total
// chargeability, are tested before the generic "Auto Scale" and "Auto-scale ... plot" patterns
// that catch the mask channel. A key that matches no branch changes nothing. "Chargeability
// Method" is case-sensitive: only a value containing "Simple" selects the simple sum.
void apply_key(Preferences& p, const std::string& key, const std::string& raw_value) {
    const std::string value = trim_text(raw_value);
    if (key == "Opening picture") p.opening_picture = value;
    else if (key == "Output Frequency Variable") p.output_frequency_variable = value;
    else if (key == "Output Time Variable") p.output_time_variable = value;
    else if (key == "Output Value") p.output_value = value;
    else if (key == "Frequency Plot") p.frequency_plot = value;
    else if (key == "Time Plot") p.time_plot = value;
    else if (key == "Time Slice") p.time_slice = value;
    else if (key == "Use coloured lines") p.coloured_lines = is_yes(value);
    else if (key == "Use dashed lines") p.dashed_lines = is_yes(value);
    else if (key == "Use markers") p.line_markers = is_yes(value);
    else if (key == "Max nLevel") {
        // The maximum N level is not taken from the file.
    } else if (key == "Chargeability Method")
        p.chargeability_method = value.find("Simple") != std::string::npos
                                     ? kChargeabilitySimpleSum
                                     : kChargeabilityWeighted;
    else if (key == "Plot Skipped Records") p.plot_skipped = is_yes(value);
    else if (key == "Auto-scale Phase plot") p.phase.auto_scale = is_yes(value);
    else if (key == "Auto-scale Spectral plot")
        p.spectral_real.auto_scale = p.spectral_imag.auto_scale = is_yes(value);
    else if (key == "Auto-scale Decay plot") p.decay.auto_scale = is_yes(value);
    else if (key == "Auto-scale Apparent Resistivity plot") p.resistivity.auto_scale = is_yes(value);
    else if (key == "Auto-scale Raw Phase plot") p.raw_phase.auto_scale = is_yes(value);
    else if (key == "Auto-scale Decoupled Phase plot") p.decoupled_phase.auto_scale = is_yes(value);
    else if (key == "Auto Scale Total Chargeability" ||
             key == "Auto-scale Total Chargeability plot")
        p.total_chargeability.auto_scale = is_yes(value);
    else if (starts_with(key, "Auto Scale") ||
             (starts_with(key, "Auto-scale") && ends_with(key, "plot")))
        p.mask_channel.auto_scale = is_yes(value);
    else if ((starts_with(key, "Minimum ") || starts_with(key, "Maximum ")) &&
             ends_with(key, " Value")) {
        // This strips "Minimum " or "Maximum " (8 characters) and " Value" (6 characters):
        // "Minimum Raw Phase Value" is 23 characters, and substr(8, 9) gives "Raw Phase".
        const std::string name = trim_text(key.substr(8, key.size() - 8 - 6));
        AxisLimits& limits = limits_named(p, name);
        double& target = starts_with(key, "Minimum ") ? limits.minimum : limits.maximum;
        // The current value is the fallback, so a value that is not a number keeps the default.
        target = number_or(value, target);
    } else if (key == "Form Width") p.form_width = int_or(value, p.form_width);
    else if (key == "Form Height") p.form_height = int_or(value, p.form_height);
    else if (key == "Scan Form Width")
        p.scan_form_width = int_or(value, p.scan_form_width);
    else if (key == "Scan Form Height")
        p.scan_form_height = int_or(value, p.scan_form_height);
    else if (key == "Pole_Dipole plot point convention")
        p.geosoft_convention = upper(value).find("GEOSOFT") != std::string::npos;
}

bool write_text(const std::string& path, const std::string& text) {
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    // A failure to create the folder is not reported here; opening the temporary file then fails
    // and false is returned.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    // Written beside the file and renamed over it, so another copy of the
    // program reading the preferences meanwhile never sees half a file.
    const std::string temp = path + ".tmp" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // The stream is closed before it is checked, so an error while flushing the last bytes is
        // also caught and the partial temporary file is removed.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    // When the rename fails, the existing file keeps its old contents and only the temporary file
    // is removed.
    std::filesystem::rename(temp, path, ec);
    if (!ec) return true;
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace

std::string sign_form(double value) { return format_signed(value); }

std::string preferences_path() {
    // An empty variable counts as unset. With neither XDG_CONFIG_HOME nor HOME set, the file is a
    // bare name relative to the working directory.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return "korvel.prf";
    }
    return (base / "korvel" / "korvel.prf").string();
}

std::string preferences_text(const Preferences& p, const std::string& mask_label) {
    std::string t;
    const auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    const auto limits = [&](const std::string& auto_key, const std::string& name,
                            const AxisLimits& l) {
        line(auto_key + yes_no(l.auto_scale));
        line("Minimum " + name + " Value : " + sign_form(l.minimum));
        line("Maximum " + name + " Value : " + sign_form(l.maximum));
    };
    line(kTitle);
    line("");
    // The four recent files must be the lines right after the title and its blank line, because
    // read_preferences reads them by position.
    for (int i = 0; i < 4; ++i)
        line("File " + std::to_string(i + 1) + ": " + trim_text(p.recent_files[i]));
    // read_preferences skips the line after the fourth file unread, so this blank line must stay;
    // without it "Opening picture" would be lost.
    line("");
    line("Opening picture: " + p.opening_picture);
    line("");
    line("Output Frequency Variable: " + p.output_frequency_variable);
    line("Output Time Variable: " + p.output_time_variable);
    line("Output Value: " + p.output_value);
    line("");
    line("Frequency Plot: " + p.frequency_plot);
    line("Time Plot: " + p.time_plot);
    line("");
    line("Time Slice: " + p.time_slice);
    line("");
    line("Use coloured lines : " + yes_no(p.coloured_lines));
    line("Use dashed lines : " + yes_no(p.dashed_lines));
    line("Use markers : " + yes_no(p.line_markers));
    // apply_key ignores this key, so this value is never read back.
    line("Max nLevel : " + whole(p.max_nlevel));
    line(std::string("Chargeability Method : ") +
         (p.chargeability_method == kChargeabilitySimpleSum ? "Simple Sum" : "Weighted Sum"));
    line("Plot Skipped Records : " + yes_no(p.plot_skipped));
    limits("Auto-scale Phase plot : ", "Phase", p.phase);
    // The real and imaginary axes share one auto-scale line; reading it sets both flags.
    line("Auto-scale Spectral plot : " + yes_no(p.spectral_real.auto_scale));
    line("Minimum Real Value : " + sign_form(p.spectral_real.minimum));
    line("Maximum Real Value : " + sign_form(p.spectral_real.maximum));
    line("Minimum Imag Value : " + sign_form(p.spectral_imag.minimum));
    line("Maximum Imag Value : " + sign_form(p.spectral_imag.maximum));
    limits("Auto-scale Decay plot : ", "Decay", p.decay);
    limits("Auto-scale Apparent Resistivity plot : ", "Apparent Resistivity", p.resistivity);
    limits("Auto-scale Raw Phase plot : ", "Raw Phase", p.raw_phase);
    limits("Auto-scale Decoupled Phase plot : ", "Decoupled Phase", p.decoupled_phase);
    // Read back through the generic "Auto Scale" branch, and the limits through the limits_named
    // fallback, because the label is not one of the fixed names.
    limits("Auto Scale " + mask_label + " : ", mask_label, p.mask_channel);
    limits("Auto Scale Total Chargeability : ", "Total Chargeability", p.total_chargeability);
    line("Form Width : " + whole(p.form_width));
    line("Form Height : " + whole(p.form_height));
    // "Zonge" does not contain "GEOSOFT", so it reads back as false.
    line(std::string("Pole_Dipole plot point convention : ") +
         (p.geosoft_convention ? "Geosoft" : "Zonge"));
    line("Scan Form Width : " + whole(p.scan_form_width));
    line("Scan Form Height : " + whole(p.scan_form_height));
    return t;
}

std::string default_preferences_text(const std::string& mask_label) {
    // The values in this text differ from some struct defaults (decay 0 to 20, "Max nLevel : 8").
    // A fresh file gives decay limits of 0 to 20, while max_nlevel keeps 12 because that line is
    // ignored.
    const char* fixed[] = {
        kTitle, "", "File 1: ", "File 2: ", "File 3: ", "File 4: ", "", "Opening picture: ", "",
        "Output Frequency Variable: Apparent Resistivity",
        "Output Time Variable: Apparent Resistivity", "Output Value: Mean", "",
        "Frequency Plot: Apparent Resistivity", "Time Plot: Apparent Resistivity", "",
        "Time Slice: Mx", "", "Time Slice: Mx", "", "Use coloured lines : yes",
        "Use dashed lines : no", "Use markers : no", "Max nLevel : 8",
        "Chargeability Method : Weighted Sum", "Plot Skipped Records : yes",
        "Auto-scale Phase plot : yes", "Minimum Phase Value : -100", "Maximum Phase Value :  100",
        "Auto-scale Spectral plot : yes", "Minimum Real Value : -100", "Maximum Real Value :  100",
        "Minimum Imag Value : -100", "Maximum Imag Value :  100", "Auto-scale Decay plot : yes",
        "Minimum Decay Value :  0", "Maximum Decay Value : 20",
        "Auto-scale Apparent Resistivity plot : yes", "Minimum Apparent Resistivity Value :  0",
        "Maximum Apparent Resistivity Value : 1000", "Auto-scale Raw Phase plot : yes",
        "Minimum Raw Phase Value :  -10", "Maximum Raw Phase Value : 10",
        "Auto-scale Decoupled Phase plot : yes", "Minimum Decoupled Phase Value : -10",
        "Maximum Decoupled Phase Value : 10"};
    std::string t;
    for (const char* l : fixed) t += std::string(l) + "\r\n";
    // The "Auto-scale <label> plot" form is caught by apply_key's starts_with/ends_with branch, so
    // it reaches mask_channel like the "Auto Scale" form written later.
    t += "Auto-scale " + mask_label + " plot : yes\r\n";
    t += "Minimum " + mask_label + " Value : -10\r\n";
    t += "Maximum " + mask_label + " Value : 10\r\n";
    t += "Auto-scale Total Chargeability plot : yes\r\n";
    t += "Minimum Total Chargeability Value : -10\r\n";
    t += "Maximum Total Chargeability Value : 10\r\n";
    return t;
}

// Phase is never swapped, only widened: a phase of 100 and -100 leaves no range and becomes -100
// and 100. A decay of 20 and 0 is swapped to 0 and 20.
void tidy_axis_limits(Preferences& p) {
    for (AxisLimits* l : {&p.spectral_real, &p.spectral_imag, &p.decay, &p.resistivity,
                          &p.raw_phase, &p.decoupled_phase, &p.mask_channel,
                          &p.total_chargeability})
        swap_if_reversed(*l);
    for (AxisLimits* l : {&p.phase, &p.spectral_real, &p.spectral_imag}) widen_if_empty(*l);
}

Preferences read_preferences(const std::string& path, const RunState& run, Interaction& ui) {
    // Fields the file does not mention keep the struct's defaults.
    Preferences p;
    std::error_code ec;
    // A failed default write is not reported; the open below then fails and the defaults are
    // returned without a message.
    if (!std::filesystem::exists(path, ec))
        write_text(path, default_preferences_text(run.mask_channel_label));

    std::ifstream in(path, std::ios::binary);
    if (!in) return p;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        // getline splits on LF only, so the CR is dropped here; files ending lines in LF or CR LF
        // both read the same.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    // A wrong title returns the full defaults; none of the file's lines are applied.
    if (lines.empty() || trim_text(lines[0]) != kTitle) {
        ui.message("Preference file is invalid");
        return p;
    }
    std::size_t at = 2;  // past the title and the empty line after it
    for (int i = 0; i < 4 && at < lines.size(); ++i, ++at) {
        // Only the first colon splits, so "File 1: C:\survey.mdb" keeps "C:\survey.mdb"; a line
        // without a colon gives an empty entry.
        const auto colon = lines[at].find(':');
        p.recent_files[i] = colon == std::string::npos ? "" : trim_text(lines[at].substr(colon + 1));
    }
    // The ++at skips the line after the fourth file, the blank line preferences_text writes there.
    for (++at; at < lines.size(); ++at) {
        const std::string& l = lines[at];
        if (trim_text(l).empty()) continue;
        // The value is everything after the first colon, so values may contain colons. A line
        // without one is passed whole as a key with an empty value.
        const auto colon = l.find(':');
        if (colon == std::string::npos)
            apply_key(p, trim_text(l), "");
        else
            apply_key(p, trim_text(l.substr(0, colon)), l.substr(colon + 1));
    }
    // Runs after every line is applied, so the order of Minimum and Maximum lines in the file does
    // not matter.
    tidy_axis_limits(p);
    return p;
}

bool write_preferences(const std::string& path, const Preferences& prefs, const RunState& run,
                       Interaction&) {
    // The run's mask channel label names the mask channel's keys in the written text.
    return write_text(path, preferences_text(prefs, run.mask_channel_label));
}

}  // namespace korvel
