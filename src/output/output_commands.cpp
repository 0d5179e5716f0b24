/*
 * Keeps the rows of the output variable grid and carries the output frame between the form and the
 * writers. VariableGrid holds up to 32 entries and a 1-based selected row, where 0 and the row
 * after the last both mean a new entry. set_variable, set_value, select and choose edit the grid
 * as the user clicks. When an Output menu entry is picked, prepare_output_frame shows, hides and
 * captions controls from output_frame_layout, and fills defaults only into controls that are still
 * empty, so earlier choices survive. output_settings_from_form reads the same controls, with the
 * grid's entries, into the OutputSettings the writers take.
 */
#include "output/output_commands.h"

#include <algorithm>

#include "shell/form_state.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

namespace korvel {

using namespace output_controls;

// Rows outside 1..kRows are ignored, and any row past the last entry appends, so entries stay
// contiguous. For example, with 2 entries a click on row 7 adds entry 3 with value code 0. An
// existing row keeps its value code and changes only its position and variable.
void VariableGrid::set_variable(int row, int position, int variable) {
    if (row < 1 || row > kRows) return;
    if (row > static_cast<int>(entries_.size())) {
        // A new entry goes after the last one, whichever empty row was clicked.
        entries_.push_back({position, variable, 0});
        return;
    }
    auto& e = entries_[static_cast<std::size_t>(row - 1)];
    e.position = position;
    e.variable = variable;
}

void VariableGrid::set_value(int row, int value_code) {
    // Only existing entries take a value; a row past the last has no entry to hold it and is
    // ignored.
    if (row < 1 || row > static_cast<int>(entries_.size())) return;
    entries_[static_cast<std::size_t>(row - 1)].value_code = value_code;
}

void VariableGrid::clear_last() {
    if (!entries_.empty()) entries_.pop_back();
    // After the pop, a selection two or more past the new end drops to 0. With 3 entries and row 4
    // selected, the pop leaves 2 entries and 4 > 3 resets it. With row 3 selected it stays 3,
    // which is now the row after the last.
    if (selected_ > static_cast<int>(entries_.size()) + 1) selected_ = 0;
}

void VariableGrid::select(int row) {
    const int next = static_cast<int>(entries_.size()) + 1;
    // Selectable rows run from 1 to the row after the last, capped at kRows. With 32 entries, row
    // 33 is refused, so a full grid offers no new row. Any other value, including negatives,
    // clears the selection to 0.
    selected_ = row >= 1 && row <= std::min(next, kRows) ? row : 0;
}

void VariableGrid::choose(int position, int variable, int value_code) {
    const int count = static_cast<int>(entries_.size());
    // The target is the selected entry, or the row after the last when the selection is 0 or
    // already that row.
    const int row = selected_ >= 1 && selected_ <= count ? selected_ : count + 1;
    // A full grid of 32 entries with no entry selected takes nothing.
    if (row > kRows) return;
    if (row > count) entries_.push_back({position, variable, value_code});
    else entries_[static_cast<std::size_t>(row - 1)] = {position, variable, value_code};
    // Keeping the row selected means the next choice in either list replaces this entry instead of
    // appending another.
    selected_ = row;
}

void prepare_output_frame(FormState& form, OutputKind kind, const std::string& array_type,
                          const std::string& data_type, const std::string& folder, const std::string& header_text,
                          bool resistivity_only) {
    // The layout decides every flag from the kind, array type, data type and resistivity-only
    // switch; the rest of the function only applies them to the form.
    const OutputFrameLayout l = output_frame_layout(kind, array_type, data_type, resistivity_only);
    auto show = [&](const char* name, bool on) { form[name].visible = on; };
    show(kFrame, l.variable_grid);
    form[kFrame].text = l.frame_caption;
    for (const char* c : {"Grid_xyzvals", "Command_clearlastxyz", "Command_clearxyzlist", "Command_writexyzlist",
                          "Command_readxyzlist"})
        show(c, l.variable_grid);
    show("Option_xyzlinedirection_0", l.line_direction);
    show("Option_xyzlinedirection_1", l.line_direction);
    show("Check_use_locations", l.use_locations);
    show(kFormat, l.geosoft_format);
    show("Label_geosoft_reducedip", l.geosoft_format);
    show(kGeosoftLines, l.geosoft_format);
    show("Label13_2", l.geosoft_format);
    show(kLineList, l.line_list);
    show("Label13_0", l.line_list);
    // "ALL" heads the lines only where one file can hold them all.
    ControlState& lines = form[kLineList];
    const bool has_all = !lines.entries.empty() && lines.entries.front().text == "ALL";
    if (l.all_lines && !has_all) {
        lines.entries.insert(lines.entries.begin(), ListEntry{"ALL", -1});
        // Inserting at the front shifts every index by one, so the selection follows its line; -1,
        // meaning nothing selected, stays -1.
        if (lines.selected >= 0) ++lines.selected;
    } else if (!l.all_lines && has_all) {
        lines.entries.erase(lines.entries.begin());
        // Removing the front entry shifts indices back. A selected "ALL" at index 0 falls to the
        // first line, and an emptied list gets -1.
        lines.selected = lines.entries.empty() ? -1 : std::max(0, lines.selected - 1);
    }
    show(kDropNegativeRhoa, l.negative_rhoa);
    // The variables frame stays visible when any control inside it is.
    show(kVariables, l.line_list || l.data_variable || l.ip_variable || l.value || l.base_name);
    // The choices are titled by the output they are for.
    form[kVariables].text = l.caption;
    show(kVariable, l.data_variable);
    show("Label48_0", l.data_variable || l.ip_variable);
    form["Label48_0"].text = l.ip_variable ? "IP Data to Output" : "Data to Output";
    show(kIpVariable, l.ip_variable);
    show(kValue, l.value);
    show("Label16_0", l.value);
    show(kBaseName, l.base_name);
    show("Label_basename", l.base_name);
    show(kUncertainty, l.uncertainty);
    // The standard deviation and offset are in the value's own unit, for both files.
    const std::string ip_unit = is_time_domain(data_type) ? "mV/V" : "mrad";
    form["Label_ubcstdev_0"].text = form["Label_ubcstdev_1"].text = ") ohm-m or " + ip_unit;
    form["Label_ubcscope"].text = "Both files: the DC file's values in ohm-m, the IP file's in " + ip_unit +
                                  "; the offset is the least uncertainty a datum gets";
    show(kUbcLayout, l.uncertainty);
    show("Check_decouple_method", l.decouple_check);
    form["Check_decouple_method"].checked = l.decouple_checked;
    show(kErrorModel, l.error_model);
    show("Label_error_model", l.error_model);
    // Lists are filled only while empty, so repeated calls keep the user's earlier selection; each
    // starts on code 0.
    if (form[kErrorModel].entries.empty())
        form[kErrorModel].set_entries({{"Repeats and the floor", 0}, {"Reciprocal error model", 1}}, 0);
    // A Res2dinv file writes errors only from the reciprocal model, which needs the floor.
    show(kErrorFloor, l.error_floor || (l.error_model && form[kErrorModel].selected_code(0) == 1));
    show(kRes2dinvLayout, l.res2dinv_layout);
    show("Check_ip_error_decay", l.decay_error);
    show("Label_res2dinv_layout", l.res2dinv_layout);
    form["Label_res2dinv_layout"].text = "Res2dinv layout";
    if (form[kRes2dinvLayout].entries.empty())
        form[kRes2dinvLayout].set_entries(
            {{"General array (type 11)", 0}, {"Classic (dipole-dipole type 3, pole-dipole type 6)", 1}}, 0);
    // The error floor defaults to 3 percent with an absolute part of 0.
    if (form[kErrorPercent].text.empty()) form[kErrorPercent].text = "3";
    if (form[kErrorAbsolute].text.empty()) form[kErrorAbsolute].text = "0";
    show(kHeaderText, l.header_text);
    form[kHeaderText].text = header_text;
    if (form[kFormat].entries.empty())
        form[kFormat].set_entries({{"DAT (repeats reduced)", 0}, {"DAT (repeats not merged)", 1}, {"pseudosection (reduced)", 2}}, 0);
    if (form[kUbcLayout].entries.empty())
        form[kUbcLayout].set_entries({{"UBC 2D (classic)", 0}, {"UBC-GIF surface (DCIP2D)", 1}}, 0);
    // The grid's variable list copies the single-variable list's entries, so both offer the same
    // codes.
    if (form[kGridVariable].entries.empty()) form[kGridVariable].entries = form[kVariable].entries;
    if (form[kGridValue].entries.empty()) form[kGridValue].set_entries(output_value_list(), 0);
    // When neither of the first two uncertainty options is checked, the second one is checked.
    if (!form["Option_ubcout_0"].checked && !form["Option_ubcout_1"].checked) form["Option_ubcout_1"].checked = true;
    // The line direction defaults from grid::kLineAxis: option 0 for a local-y line axis, option 1
    // otherwise.
    if (!form["Option_xyzlinedirection_0"].checked && !form["Option_xyzlinedirection_1"].checked)
        form[grid::kLineAxis == grid::LineAxis::line_is_local_y ? "Option_xyzlinedirection_0"
                                                                 : "Option_xyzlinedirection_1"]
            .checked = true;
    if (form["Text_ubcpercent"].text.empty()) form["Text_ubcpercent"].text = "5";
    if (form["Text_ubcpercent_offset"].text.empty()) form["Text_ubcpercent_offset"].text = "1";
    if (form["Text_ubcstdev"].text.empty()) form["Text_ubcstdev"].text = "0";
    // Captions of the labels the frame shows and hides.
    form["Label13_0"].text = "Available Lines";
    form["Label13_2"].text = "Available Lines";
    form["Label_geosoft_reducedip"].text = "Format";
    form["Label16_0"].text = "Value to Output";
    form["Label_error_model"].text = "Errors from";
    form["Label_basename"].text = "File Base Name (1-6 characters)";
    // Folder and counter are set on every call, so the count of written points restarts at 0 for
    // each output.
    form[kFolder].text = folder;
    form[kCounter].text = "0";
    form["Label49"].text = "Number of plot points written to file";
}

// A control the form lacks leaves that OutputSettings field at its default. Lists are read as
// their selected code and text boxes as raw text.
OutputSettings output_settings_from_form(const FormState& form, OutputKind kind, const VariableGrid& grid) {
    OutputSettings s;
    s.kind = kind;
    // Geosoft output has its own line list; every other kind reads the shared one.
    const char* lines = kind == OutputKind::geosoft ? kGeosoftLines : kLineList;
    if (form.has(lines)) s.line = trim_text(form.at(lines).selected_text());
    if (form.has(kVariable)) s.variable = form.at(kVariable).selected_code();
    if (form.has(kValue)) s.value_code = form.at(kValue).selected_code();
    if (form.has(kIpVariable)) s.ip_variable = form.at(kIpVariable).selected_code();
    if (form.has(kFolder)) s.folder = form.at(kFolder).text;
    s.entries = grid.entries();
    auto checked = [&](const char* n) { return form.has(n) && form.at(n).checked; };
    auto text = [&](const char* n) { return form.has(n) ? form.at(n).text : std::string(); };
    // Lines run along local y unless option 1 is checked, so an unset pair also reads as local y.
    s.line_is_local_y = !checked("Option_xyzlinedirection_1");
    s.use_locations = checked("Check_use_locations");
    // A format with no selection or a negative code becomes 0.
    if (form.has(kFormat)) s.geosoft_format = std::max(0, form.at(kFormat).selected_code(0));
    // -1 means no uncertainty option is checked.
    s.uncertainty_option = checked("Option_ubcout_0")   ? 0
                           : checked("Option_ubcout_1") ? 1
                           : checked("Option_ubcout_2") ? 2
                                                        : -1;
    s.uncertainty_stdev = text("Text_ubcstdev");
    s.uncertainty_percent = text("Text_ubcpercent");
    s.uncertainty_offset = text("Text_ubcpercent_offset");
    s.base_name = text(kBaseName);
    // Only code 1 picks the GIF layout; any other selection gives classic.
    if (form.has(kUbcLayout)) s.ubc_layout = form.at(kUbcLayout).selected_code(0) == 1 ? UbcLayout::gif : UbcLayout::classic;
    s.decouple_real_imaginary = checked("Check_decouple_method");
    s.ip_error_from_decay = checked("Check_ip_error_decay");
    if (form.has(kErrorPercent)) s.error_floor_percent = form.at(kErrorPercent).text;
    if (form.has(kErrorAbsolute)) s.error_floor_absolute = form.at(kErrorAbsolute).text;
    s.errors_from_reciprocals = form.has(kErrorModel) && form.at(kErrorModel).selected_code(0) == 1;
    s.res2dinv_classic = form.has(kRes2dinvLayout) && form.at(kRes2dinvLayout).selected_code(0) == 1;
    // The negative-rhoa check counts only for OutputKind::unified; every other kind leaves
    // drop_negative_rhoa false.
    s.drop_negative_rhoa = kind == OutputKind::unified && checked(kDropNegativeRhoa);
    return s;
}

}  // namespace korvel
