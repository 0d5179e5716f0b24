#pragma once
// What the output frame shows for each output kind, and the variable list
// it edits: its checks and its file (*.var).

#include "output/output_job.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct OutputFrameLayout {
    std::string caption;             // "XYZ output", "Geosoft output", ...
    std::string frame_caption;       // Frame_xyzoutput's caption, "" when hidden
    bool variable_grid = false;      // Grid_xyzvals and its buttons
    bool line_direction = false;     // the two line-direction options
    bool use_locations = false;      // "Use Imported Locations"
    bool geosoft_format = false;     // "Format" and the line list with "ALL"
    bool line_list = false;          // Combo_linelist(0)
    bool data_variable = false;      // "Data to Output" with Combo_outputvariable(0)
    bool ip_variable = false;        // "IP Data to Output" with Combo_outputvariable(3)
    bool value = false;              // "Value to Output"
    bool base_name = false;          // "File Base Name (1-6 characters)"
    bool uncertainty = false;        // Frame_uncertainty
    bool decouple_check = false;     // "Decouple using real/imaginary components"
    bool decouple_checked = false;
    bool header_text = false;        // Text_iph: the header section of an archive
    bool error_floor = false;        // Frame_error_floor: unified and Res2dinv
    bool res2dinv_layout = false;    // Combo_res2dinv_layout
    bool decay_error = false;        // Check_ip_error_decay: time-domain UBC and unified data
    bool error_model = false;        // Combo_error_model: unified, UBC and Res2dinv
    bool negative_rhoa = false;      // Check_drop_negative_rhoa: unified
    bool all_lines = false;          // "ALL" heads Combo_linelist(0): unified, stated electrode positions
};

// resistivity_only: the survey holds no chargeability (the inversion files'
// chargeability choices do not apply).
OutputFrameLayout output_frame_layout(OutputKind kind, const std::string& array_type, const std::string& data_type,
                                      bool resistivity_only = false);

// Whether an output kind writes the variable list (the grid): then "Output
// to File" checks the list, and a choice in "Data to Output" or "Value to
// Output" goes into the grid's selected row.
bool uses_variable_list(OutputKind kind);

// "Output to File"'s checks of the variable list; the message, or nothing.
std::optional<std::string> check_variable_list(const std::vector<OutputEntry>& entries);

// The variable list file: the count, then position and value code per line.
std::string variable_list_text(const std::vector<OutputEntry>& entries);
// Reads it back; nothing when the text is not a variable list.
std::optional<std::vector<std::pair<int, int>>> parse_variable_list(const std::string& text);

}  // namespace korvel
