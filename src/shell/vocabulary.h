#pragma once
// The fixed lists of the working form and the menus: their texts, their order
// and the code each entry carries. Other subsystems read a selection by its
// code, never by its position, so the codes here are part of the contract.

#include <string>
#include <vector>

namespace korvel {

inline constexpr const char* kTimeDomain = "Time Domain";
inline constexpr const char* kComplexResistivity = "Complex Resistivity";
inline constexpr const char* kFrequencyDomain = "Frequency Domain";

inline constexpr const char* kDipoleDipole = "Dipole-Dipole";
inline constexpr const char* kPoleDipole = "Pole-Dipole";
inline constexpr const char* kPolePole = "Pole-Pole";
inline constexpr const char* kGradientArray = "Gradient Array";
inline constexpr const char* kRip = "RIP";

// The mask channel before one is chosen; -1 stands for Mx, -2 for Mu.
inline constexpr int kMaskChannelUnset = -99;
inline constexpr int kMaskChannelMx = -1;
inline constexpr int kMaskChannelMu = -2;

// One entry of a list: its text and the code other subsystems read.
struct ListEntry {
    std::string text;
    int code = 0;
    bool operator==(const ListEntry&) const = default;
};
using EntryList = std::vector<ListEntry>;

// The time-domain windows in use: first to last window number, and whether
// the ordinates give the Mx window a width (its end exceeds its start).
struct WindowRange {
    int first = 1;
    int last = 0;  // last < first: no window in use
    bool mx_has_width = false;
};

// Trimmed text; the lists and tests compare survey texts this way.
std::string trim_text(const std::string& text);
// The first three characters of the receiver model, trimmed first ("GDP", "IPR", "ELR").
std::string receiver_family(const std::string& receiver_model);
bool is_gdp(const std::string& receiver_model);
bool is_ipr(const std::string& receiver_model);
bool is_time_domain(const std::string& data_type);
bool is_rip(const std::string& array_type);

// Receivers offered on the import frame, in order, codes 0..4.
EntryList receiver_list();
// "Time Domain", "Complex Resistivity".
EntryList data_type_list();
// The array types the working form offers (no "Pole-Pole").
EntryList array_type_list();
// The Tx/Rx coordinate conventions of GDP files, codes 0..3.
EntryList coordinate_convention_list();
// The eleven statistics, code = position ("Mean" 0 ... "Total Readings" 10).
EntryList output_value_list();

// The mask channel a time-domain survey starts with: 12 for IPR and GDP
// receivers, 8 for the others.
int default_mask_channel(const std::string& receiver_model);
// "Newmont M" (GDP) or "Mx" for -1, "Mu" for -2, else "M" + channel.
std::string mask_channel_label(int mask_channel, const std::string& receiver_model);
// "Newmont M" for GDP receivers, else "Mx".
std::string mx_label(const std::string& receiver_model);

// Output-variable lists 0-2 (code = index into the line arrays).
EntryList complex_output_variables(bool rip);
EntryList time_output_variables(const std::string& mask_label, const std::string& receiver_model,
                                const WindowRange& windows, bool rip);
// Output-variable list 3.
EntryList complex_output_variables_3();
EntryList time_output_variables_3(const std::string& receiver_model, const WindowRange& windows);

// Mask-variable list (code = statistics index).
EntryList complex_mask_variables();
EntryList time_mask_variables(const std::string& mask_label, int mask_channel,
                              const WindowRange& windows);

// Repeat-type list (code = graph code).
EntryList complex_repeat_types();
EntryList time_repeat_types(const std::string& mask_label);

// An item of the "Select Time Channel" menu: code is the mask channel it selects.
struct TimeChannelItem {
    std::string caption;
    int channel = 0;
    bool checked = false;
    bool operator==(const TimeChannelItem&) const = default;
};
std::vector<TimeChannelItem> time_channel_menu(const std::string& receiver_model,
                                               const WindowRange& windows, int mask_channel);

// Names of the line-array variables by code, for the threshold display.
std::vector<std::string> time_variable_names(const std::string& mask_label,
                                             const WindowRange& windows);
std::vector<std::string> complex_variable_names();

}  // namespace korvel
