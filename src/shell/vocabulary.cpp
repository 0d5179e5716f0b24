/*
 * Builds the fixed texts and codes of the working form's combos and menus, and classifies survey
 * texts after trimming them. Receiver tests look only at the first three characters of the trimmed
 * model. Some lists number their entries by position, while others carry explicit codes that skip
 * values and do not follow list order. Window entries and labels come from a WindowRange, and two
 * negative sentinel channels stand for Mx and Mu. The variable-name vectors are indexed by the
 * same codes the output lists carry.
 */
#include "shell/vocabulary.h"

namespace korvel {

namespace {

// Gives codes 0, 1, 2, … in the order the texts are given, so reordering the texts changes every
// later code.
EntryList numbered(std::initializer_list<const char*> texts) {
    EntryList out;
    int code = 0;
    for (const char* t : texts) out.push_back({t, code++});
    return out;
}

// A window number becomes its label, for example 12 gives "M12".
std::string window_label(int window) { return "M" + std::to_string(window); }

}  // namespace

// Strips spaces, tabs, CR and LF from both ends; empty or all-whitespace text gives an empty
// string.
std::string trim_text(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string receiver_family(const std::string& receiver_model) {
    // A model shorter than three characters is returned whole, so an empty model gives an empty
    // family. "  GDP-32 " gives "GDP".
    return trim_text(receiver_model).substr(0, 3);
}

// Both "GDP-16" and "GDP-32" match, since only the family is compared.
bool is_gdp(const std::string& receiver_model) { return receiver_family(receiver_model) == "GDP"; }
bool is_ipr(const std::string& receiver_model) { return receiver_family(receiver_model) == "IPR"; }
bool is_time_domain(const std::string& data_type) { return trim_text(data_type) == kTimeDomain; }
bool is_rip(const std::string& array_type) { return trim_text(array_type) == kRip; }

// Ten entries, coded 0 to 9 in this order.
EntryList receiver_list() {
    return numbered({"IPR-12", "GDP-16", "GDP-32", "ELREC 6", "HUNTEC MK IV", "Syscal Pro", "ABEM Terrameter LS", "MPT DAS-1",
                     "AGI SuperSting", "Res2dinv data"});
}

EntryList data_type_list() { return numbered({kTimeDomain, kComplexResistivity}); }

EntryList array_type_list() {
    return numbered({kDipoleDipole, kPoleDipole, kGradientArray, kRip});
}

EntryList coordinate_convention_list() {
    return numbered({"Coordinate is Lowest (ZERO)", "Coordinate is Centre", "Coordinate is Highest",
                     "Coordinate is Closest (Tesla-10,WGC)"});
}

EntryList output_value_list() {
    return numbered({"Mean", "Median", "Minimum", "Maximum", "Maximum-Minimum", "|Mean-Median|",
                     "Standard Deviation", "Standard Error", "No. Valid Readings",
                     "Reciprocal Count", "Total Readings"});
}

int default_mask_channel(const std::string& receiver_model) {
    return (is_ipr(receiver_model) || is_gdp(receiver_model)) ? 12 : 8;
}

std::string mx_label(const std::string& receiver_model) {
    return is_gdp(receiver_model) ? "Newmont M" : "Mx";
}

// The sentinels are checked first; otherwise -1 would come out as "M-1".
std::string mask_channel_label(int mask_channel, const std::string& receiver_model) {
    if (mask_channel == kMaskChannelMx) return mx_label(receiver_model);
    if (mask_channel == kMaskChannelMu) return "Mu";
    return window_label(mask_channel);
}

// Codes index the line arrays, so they do not follow list order: SEM is 16 but sits fourth, and
// the phase harmonics skip 24. They line up with complex_variable_names, where 16 is "Standard
// Error Mean" and 25 is "PHI_3".
EntryList complex_output_variables(bool rip) {
    EntryList out = {
        {"Raw Phase (mrad)", 0},
        {"Decoupled Phase (mrad)", 1},
        {"Apparent Resistivity (ohm.m)", 2},
        {"SEM (mrad)", 16},
        {"Self Potential (mV)", 3},
        {"Contact Resistance (k.Ohm)", 4},
        {"EM Coupling", 17},
        {"Transmitter Current (A)", 5},
        {"Fundamental : Magnitude (mV)", 19},
        {"Harmonic 3  : Magnitude (mV)", 20},
        {"Harmonic 5  : Magnitude (mV)", 21},
        {"Harmonic 7  : Magnitude (mV)", 22},
        {"Harmonic 9  : Magnitude (mV)", 23},
        {"Harmonic 3  : Phase (mrad)", 25},
        {"Harmonic 5  : Phase (mrad)", 26},
        {"Harmonic 7  : Phase (mrad)", 27},
        {"Harmonic 9  : Phase (mrad)", 28},
    };
    // Code 29 is offered only for RIP arrays.
    if (rip) out.push_back({"Station ID", 29});
    return out;
}

EntryList time_output_variables(const std::string& mask_label, const std::string& receiver_model,
                                const WindowRange& windows, bool rip) {
    EntryList out = {
        {mask_label + " (mV/V)", 0},
        {"Total Chargeability (mV/V)", 1},
        {"Apparent Resistivity (ohm.m)", 2},
        {"Self Potential (mV)", 3},
        {"Contact Resistance (k.Ohm)", 4},
        {"Transmitter Current (A)", 5},
        {"Chargeability Std Dev (mV/V)", 16},
        {"Vp (mV)", 15},
        {mx_label(receiver_model) + " (mV/V)", 17},
        {"Mu (mV/V)", 18},
    };
    // Window j gets code 20 + (j - first); windows 1 … 3 give M1 20, M2 21, M3 22. With last <
    // first, no window entry is added.
    for (int j = windows.first; j <= windows.last; ++j)
        out.push_back({window_label(j) + " (mV/V)", 20 + (j - windows.first)});
    if (rip) out.push_back({"Station ID", 29});
    // Last, so the positions a saved variable list names stay where they were.
    out.push_back({"Decay Misfit (%)", 65});
    out.push_back({"Decay Deviation (%)", 66});
    return out;
}

EntryList complex_output_variables_3() { return {{"Raw Phase", 0}, {"Decoupled Phase", 1}}; }

// Keeps the same codes as the full time list (1, 17, 18, then 20 onwards), so a code means the
// same variable in both lists.
EntryList time_output_variables_3(const std::string& receiver_model, const WindowRange& windows) {
    EntryList out = {
        {"Total Chargeability (mV/V)", 1},
        {mx_label(receiver_model) + " (mV/V)", 17},
        {"Mu (mV/V)", 18},
    };
    for (int j = windows.first; j <= windows.last; ++j)
        out.push_back({window_label(j) + " (mV/V)", 20 + (j - windows.first)});
    return out;
}

EntryList complex_mask_variables() {
    return {{"Apparent Resistivity", 4}, {"Raw Phase", 6}, {"Decoupled Phase", 5}};
}

EntryList time_mask_variables(const std::string& mask_label, int mask_channel,
                              const WindowRange& windows) {
    // Window k is row 9 + (k - f) of the statistics grid, index 8 + (k - f);
    // row 8 (index 7) is the standard deviation.
    int code = 8 + (mask_channel - windows.first);
    // The Mx and Mu sentinels are not window rows, so they take their own fixed statistics
    // indexes.
    if (mask_channel == kMaskChannelMx) code = 5;
    if (mask_channel == kMaskChannelMu) code = 6;
    return {{"Apparent Resistivity (ohm.m)", 3},
            {mask_label + " (mV/V)", code},
            {"Total Chargeability (mV/V)", 4}};
}

// The graph code of "App Res vs Tx Current" is 3 although the entry is listed last.
EntryList complex_repeat_types() {
    return {{"Apparent Resistivity", 0}, {"Raw Phase", 1},  {"Decoupled Phase", 2},
            {"Spectral Plot", 4},        {"Phase Plot", 5}, {"App Res vs Tx Current", 3}};
}

EntryList time_repeat_types(const std::string& mask_label) {
    return {{"Apparent Resistivity", 0}, {mask_label, 1},      {"Total Chargeability", 2},
            {"Vp", 3},                   {"Time Decay Plot", 5}, {"App Res vs Tx Current", 4}};
}

// Gives one item per window in use, then Mx and Mu. The item equal to mask_channel is checked, so
// at most one is checked.
std::vector<TimeChannelItem> time_channel_menu(const std::string& receiver_model,
                                               const WindowRange& windows, int mask_channel) {
    std::vector<TimeChannelItem> out;
    for (int j = windows.first; j <= windows.last; ++j)
        out.push_back({window_label(j), j, j == mask_channel});
    // Mx is offered for IPR and GDP receivers, or when the ordinates give the Mx window a width.
    // Mu is always offered.
    if (is_ipr(receiver_model) || is_gdp(receiver_model) || windows.mx_has_width)
        out.push_back({mx_label(receiver_model), kMaskChannelMx, mask_channel == kMaskChannelMx});
    out.push_back({"Mu", kMaskChannelMu, mask_channel == kMaskChannelMu});
    return out;
}

std::vector<std::string> time_variable_names(const std::string& mask_label,
                                             const WindowRange& windows) {
    // Indexed by code: 0 is the mask label, 16 Standard Deviation, 17 Mx, 18 Mu, and windows start
    // at 20, matching the codes of time_output_variables.
    std::vector<std::string> out = {
        mask_label,         "Total Chargeability", "Apparent Resistivity", "Self Potential",
        "Contact Resistance", "Transmitter Current", "Number of Cycles",   "Receiver Voltage",
        "Line Number",      "Reading Channel",     "C1",                   "C2",
        "P1",               "P2",                  "On-time",              "Primary Voltage",
        "Standard Deviation", "Mx",                "Mu",                   "Number of Wi"};
    for (int j = windows.first; j <= windows.last; ++j) out.push_back(window_label(j));
    return out;
}

std::vector<std::string> complex_variable_names() {
    // Twenty-nine names for codes 0 to 28. Codes 19 to 23 are the magnitudes and 24 to 28 the
    // phases, so "PHI_1" names both code 0 and code 24.
    return {"PHI_1",           "Decoupled Phase",     "Apparent Resistivity", "Self Potential",
            "Contact Resistance", "Transmitter Current", "Number of Cycles",  "Instrument Voltage",
            "Block Number",    "Reading Channel",     "C1",                   "C2",
            "P1",              "P2",                  "Base Frequency",       "Standard Deviation",
            "Standard Error Mean", "EM Coupling",     "Resolution Bits",      "MAG_1",
            "MAG_3",           "MAG_5",               "MAG_7",                "MAG_9",
            "PHI_1",           "PHI_3",               "PHI_5",                "PHI_7",
            "PHI_9"};
}

}  // namespace korvel
