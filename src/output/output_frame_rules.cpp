#include "output/output_frame_rules.h"

#include "shell/number_text.h"
#include "shell/vocabulary.h"

#include <sstream>

namespace korvel {

bool uses_variable_list(OutputKind kind) { return kind == OutputKind::xyz || kind == OutputKind::geosoft; }

OutputFrameLayout output_frame_layout(OutputKind kind, const std::string& array_type, const std::string& data_type,
                                      bool resistivity_only) {
    OutputFrameLayout l;
    l.variable_grid = uses_variable_list(kind);
    const ArrayType array = array_type_from_text(array_type);
    const bool gradient = array == ArrayType::gradient, rip = array == ArrayType::rip;
    switch (kind) {
        case OutputKind::xyz:
            l.caption = l.frame_caption = "XYZ output";
            l.line_direction = l.use_locations = true;
            l.line_list = true;
            l.data_variable = l.value = true;
            break;
        case OutputKind::geosoft:
            l.caption = l.frame_caption = "Geosoft output";
            l.geosoft_format = true;
            l.data_variable = l.value = true;
            break;
        case OutputKind::ubc:
            l.caption = "UBC inversion output";
            l.uncertainty = l.base_name = l.ip_variable = l.value = true;
            l.line_list = !gradient;
            l.decay_error = is_time_domain(data_type);
            l.error_model = true;
            break;
        case OutputKind::zonge:
            l.caption = "Zonge output";
            l.value = true;
            l.ip_variable = is_time_domain(data_type);
            l.decouple_check = !is_time_domain(data_type);
            l.decouple_checked = rip;
            l.line_list = !gradient && !rip;
            break;
        case OutputKind::archive:
            l.caption = "Archive output";
            l.header_text = true;
            break;
        case OutputKind::unified:
        case OutputKind::res2dinv:
            l.caption = kind == OutputKind::unified ? "Unified data output (pyGIMLi/BERT)" : "Res2dinv output";
            l.line_list = l.ip_variable = l.value = true;
            // A unified file of stated electrodes holds every reading as it is.
            l.value = !(kind == OutputKind::unified && array == ArrayType::stated_positions);
            // A Res2dinv file holds no errors: only the unified file takes the floor.
            l.error_floor = kind == OutputKind::unified;
            l.res2dinv_layout = kind == OutputKind::res2dinv;
            l.decay_error = kind == OutputKind::unified && is_time_domain(data_type) && !resistivity_only;
            l.ip_variable = !resistivity_only;
            l.error_model = true;
            l.negative_rhoa = kind == OutputKind::unified;
            // Electrodes at stated places: several lines, or the whole
            // survey, go into one unified file.
            l.all_lines = kind == OutputKind::unified && array == ArrayType::stated_positions;
            break;
    }
    return l;
}

std::optional<std::string> check_variable_list(const std::vector<OutputEntry>& e) {
    if (e.empty()) return "No data variables have been selected";
    for (std::size_t i = 1; i < e.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (e[i].position == e[j].position && e[i].value_code == e[j].value_code)
                return "The data variable " + std::to_string(i + 1) + " is already in the list at location " +
                       std::to_string(j + 1);
    return std::nullopt;
}

std::string variable_list_text(const std::vector<OutputEntry>& entries) {
    std::string out = std::to_string(entries.size()) + "\r\n";
    for (const OutputEntry& e : entries) out += std::to_string(e.position) + " " + std::to_string(e.value_code) + "\r\n";
    return out;
}

std::optional<std::vector<std::pair<int, int>>> parse_variable_list(const std::string& text) {
    std::istringstream in(text);
    long count = 0;
    if (!(in >> count) || count < 0 || count > 32) return std::nullopt;
    std::vector<std::pair<int, int>> out;
    for (long i = 0; i < count; ++i) {
        int position = 0, code = 0;
        if (!(in >> position >> code) || code < 0 || code > 10 || position < 0) return std::nullopt;
        out.emplace_back(position, code);
    }
    return out;
}

}  // namespace korvel
