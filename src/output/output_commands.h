#pragma once
// The Output menu and the output frame's commands, over the working form's
// state: each menu entry sets the frame up for its kind, "Output to File"
// takes the frame's choices to the writers.

#include "output/output_frame_rules.h"
#include "output/output_job.h"

#include <string>
#include <vector>

namespace korvel {

class FormState;

// The variable grid (Grid_xyzvals): up to 32 entries.
class VariableGrid {
public:
    static constexpr int kRows = 32;
    const std::vector<OutputEntry>& entries() const { return entries_; }
    // Row r (1-based) set to a variable (position and variable index of the
    // output-variable list): a new row gets "Mean" as its value.
    void set_variable(int row, int position, int variable);
    void set_value(int row, int value_code);
    void clear_last();
    void clear_all() {
        entries_.clear();
        selected_ = 0;
    }
    void assign(std::vector<OutputEntry> entries) {
        entries_ = std::move(entries);
        selected_ = 0;
    }

    // The row "Data to Output" and "Value to Output" above the grid act on
    // (1-based): an entry, or the row after the last; 0 when none is chosen,
    // which stands for the row after the last.
    int selected() const { return selected_; }
    void select(int row);
    // A choice in either list above the grid: the selected row takes both
    // lists' choices; on the row after the last they add an entry, which
    // stays selected.
    void choose(int position, int variable, int value_code);

private:
    std::vector<OutputEntry> entries_;
    int selected_ = 0;
};

// Menu entries of the Output menu: the frame's controls shown, hidden and
// captioned for the kind; folder = Dir2, the open database's folder.
void prepare_output_frame(FormState& form, OutputKind kind, const std::string& array_type,
                          const std::string& data_type, const std::string& folder, const std::string& header_text,
                          bool resistivity_only = false);

// The frame's choices as the writers take them.
OutputSettings output_settings_from_form(const FormState& form, OutputKind kind, const VariableGrid& grid);

// Control names of the frame.
namespace output_controls {
inline constexpr const char* kFrame = "Frame_xyzoutput";
inline constexpr const char* kVariables = "Frame_outputvariable";
inline constexpr const char* kUncertainty = "Frame_uncertainty";
inline constexpr const char* kLineList = "Combo_linelist_0";
inline constexpr const char* kGeosoftLines = "Combo_linelist_2";
inline constexpr const char* kVariable = "Combo_outputvariable_0";
inline constexpr const char* kGridVariable = "Combo_outputvariable_2";
inline constexpr const char* kIpVariable = "Combo_outputvariable_3";
inline constexpr const char* kValue = "Combo_outputvalue_0";
inline constexpr const char* kGridValue = "Combo_outputvalue_2";
inline constexpr const char* kFormat = "Combo_geosoft";
inline constexpr const char* kUbcLayout = "Combo_ubc_layout";
inline constexpr const char* kFolder = "Dir2";
inline constexpr const char* kCounter = "Label_numout";
inline constexpr const char* kHeaderText = "Text_iph";
inline constexpr const char* kBaseName = "text_basename";
inline constexpr const char* kErrorFloor = "Frame_error_floor";
inline constexpr const char* kErrorModel = "Combo_error_model";
inline constexpr const char* kErrorPercent = "Text_error_percent";
inline constexpr const char* kErrorAbsolute = "Text_error_absolute";
inline constexpr const char* kRes2dinvLayout = "Combo_res2dinv_layout";
inline constexpr const char* kDropNegativeRhoa = "Check_drop_negative_rhoa";
}  // namespace output_controls

}  // namespace korvel
