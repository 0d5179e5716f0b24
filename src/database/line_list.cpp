#include "database/line_list.h"

#include "database/header_text.h"
#include "database/survey_header.h"
#include "shell/interaction.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace korvel {

using namespace header_text;

std::vector<std::string> LineList::names() const {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.push_back(l.line);
    return out;
}

int LineList::find(const std::string& name) const {
    const std::string wanted = trimmed(name);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].line == wanted) return static_cast<int>(i);
    return -1;
}

namespace {

// The value of a name that is a whole number, within the range where the
// whole-number text is exact.
std::optional<double> integral_value(const std::string& name) {
    const auto v = number_of(name);
    if (!v || std::fabs(*v) >= 1e15 || *v != std::nearbyint(*v)) return std::nullopt;
    return *v;
}

std::string whole_number_text(double v) {
    return fixed(v, 0);
}

// Adds value to summary unless its text already occurs in it.
void add_to_summary(std::string& summary, const std::string& value) {
    if (value.empty() || contains(summary, value)) return;
    summary += summary.empty() ? value : " , " + value;
}

}  // namespace

std::optional<std::string> normalised_line_name(const std::string& name) {
    const auto v = integral_value(name);
    if (!v) return std::nullopt;
    return whole_number_text(*v);
}

LineHeader line_header_from_survey(const SurveyHeader& header, const std::string& receiver_model) {
    LineHeader h;
    h.operator_name = header_text::trimmed(header.operator_name);
    h.job_number = header_text::trimmed(header.job_number);
    h.generator = header_text::trimmed(header.generator);
    h.tx_model = header_text::trimmed(header.tx_model);
    h.tx_serial = header_text::trimmed(header.tx_serial);
    h.rx_model = header_text::trimmed(receiver_model);
    h.rx_serial = header_text::trimmed(header.rx_serial);
    return h;
}

LineList build_line_list(const std::vector<LineHeader>& rows, const SurveyHeader& header) {
    LineList list;
    struct Numbered { double value; std::size_t row; };
    std::vector<Numbered> numbered;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto v = integral_value(rows[i].line)) numbered.push_back({*v, i});
        else others.push_back(i);
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Numbered& a, const Numbered& b) { return a.value < b.value; });

    auto append = [&](std::size_t row, std::string name) {
        // Two rows that name one line (after renaming) make one entry.
        if (list.find(name) >= 0) return;
        LineHeader h = rows[row];
        h.line = std::move(name);
        list.lines.push_back(std::move(h));
    };
    for (const auto& n : numbered) append(n.row, whole_number_text(n.value));
    for (std::size_t row : others) append(row, trimmed(rows[row].line));

    LineSummaries& s = list.summaries;
    s.a_spacing = general_number_single(header.a_spacing);
    s.base_frequency = general_number_single(header.base_frequency);
    for (const auto& l : list.lines) {
        if (l.a_spacing > kNullValue)
            add_to_summary(s.a_spacing, general_number_single(static_cast<float>(l.a_spacing)));
        if (l.base_frequency > kNullValue)
            add_to_summary(s.base_frequency,
                           general_number_single(static_cast<float>(l.base_frequency)));
        add_to_summary(s.tx_model, trimmed(l.tx_model));
        add_to_summary(s.tx_serial, trimmed(l.tx_serial));
        add_to_summary(s.rx_model, trimmed(l.rx_model));
        add_to_summary(s.rx_serial, trimmed(l.rx_serial));
        add_to_summary(s.machine_eprom, trimmed(l.machine_eprom));
        add_to_summary(s.array_type, trimmed(l.array_type));
        add_to_summary(s.data_type, trimmed(l.data_type));
        add_to_summary(s.generator, trimmed(l.generator));
        add_to_summary(s.operator_name, trimmed(l.operator_name));
        add_to_summary(s.job_number, trimmed(l.job_number));
        if (!s.survey_lines.empty()) s.survey_lines += ",";
        s.survey_lines += l.line;
    }
    return list;
}

std::optional<double> parse_remote_coordinate(const std::string& text) {
    std::string t = trimmed(text);
    if (t.empty()) return kNullValue;
    double sign = 1.0;
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
    if (last == 'N' || last == 'S' || last == 'E' || last == 'W') {
        if (last == 'W' || last == 'S') sign = -1.0;
        t.pop_back();
    }
    const auto v = number_of(t);
    if (!v) return std::nullopt;
    return sign * *v;
}

LineFormFields line_header_to_fields(const LineHeader& h) {
    auto num = [](double v) { return v <= kNullValue ? std::string{} : fixed(v, 1); };
    LineFormFields f;
    f.line = trimmed(h.line);
    f.operator_name = trimmed(h.operator_name);
    f.job_number = trimmed(h.job_number);
    f.rx_model = trimmed(h.rx_model);
    f.rx_serial = trimmed(h.rx_serial);
    f.tx_model = trimmed(h.tx_model);
    f.tx_serial = trimmed(h.tx_serial);
    f.generator = trimmed(h.generator);
    f.fixed_tx_x = num(h.fixed_tx_x);
    f.fixed_tx_x2 = num(h.fixed_tx_x2);
    f.fixed_tx_y = num(h.fixed_tx_y);
    f.fixed_tx_y2 = num(h.fixed_tx_y2);
    f.fixed_tx_z = num(h.fixed_tx_z);
    f.fixed_tx_z2 = num(h.fixed_tx_z2);
    f.collar_x = num(h.collar_x);
    f.collar_y = num(h.collar_y);
    f.collar_z = num(h.collar_z);
    f.hole_dip = num(h.hole_dip);
    f.hole_azimuth = num(h.hole_azimuth);
    return f;
}

int check_line(const LineFormFields& f, const LineFormSurvey& survey, const LineList& list,
               const std::string& original_name, LineFormFlags& flags, Interaction& ui) {
    auto fail = [&](const char* text) {
        ui.message(text);
        return -1;
    };
    const std::string name = trimmed(f.line);
    if (name.empty()) return fail("You cannot use a blank line number");
    if (name.size() > 16) return fail("You cannot use a line number with more than 16 characters");
    // The line's name becomes part of its output file names.
    if (name.find_first_of("/\\:") != std::string::npos)
        return fail("A line number cannot hold / \\ or : because the line's output files are named after it");

    const std::string array = trimmed(survey.array_type);
    const bool gradient = array == "Gradient Array";
    if (gradient) {
        if (!is_numeric(f.fixed_tx_x)) return fail("The fixed transmitter X1 coordinate must be numeric");
        if (!is_numeric(f.fixed_tx_x2)) return fail("The fixed transmitter X2 coordinate must be numeric");
        if (!is_numeric(f.fixed_tx_y)) return fail("The fixed transmitter Y coordinate must be numeric");
    }
    if (array == "Pole-Dipole") {
        if (!parse_remote_coordinate(f.fixed_tx_x))
            return fail("The fixed transmitter x coordinate must be numeric");
        if (!parse_remote_coordinate(f.fixed_tx_y))
            return fail("The fixed transmitter y coordinate must be numeric");
    }
    if (survey.downhole) {
        if (gradient && !is_numeric(f.fixed_tx_y2))
            return fail("The fixed transmitter Y2 coordinate must be numeric");
        if (!is_numeric(f.fixed_tx_z)) return fail("The fixed transmitter Z1 coordinate must be numeric");
        if (!is_numeric(f.fixed_tx_z2)) return fail("The fixed transmitter Z2 coordinate must be numeric");
        if (!is_numeric(f.collar_x)) return fail("The Drillhole Collar X coordinate must be numeric");
        if (!is_numeric(f.collar_y)) return fail("The Drillhole Collar Y coordinate must be numeric");
        if (!is_numeric(f.collar_z)) return fail("The Drillhole Collar Z coordinate must be numeric");
        if (!is_numeric(f.hole_dip)) return fail("The Drillhole Dip must be numeric");
        if (!is_numeric(f.hole_azimuth)) return fail("The Drillhole Azimuth must be numeric");
    }

    flags.append_to_existing_line = false;
    if (flags.edit_mode && name == trimmed(original_name)) return 0;
    if (list.find(name) < 0) return 0;
    if (flags.edit_mode)
        return fail("You cannot use that line number as it already exists in the database");
    if (ui.ask_yes_no("That line number already exists in the database, do you wish to append "
                      "data to this line?") != Answer::yes)
        return -1;
    flags.append_to_existing_line = true;
    return 0;
}

LineHeader fields_to_line_header(const LineFormFields& f, const LineFormSurvey& survey,
                                 const LineHeader& base) {
    auto plain = [](const std::string& text) {
        const auto v = number_of(text);
        return v ? *v : kNullValue;
    };
    LineHeader h = base;
    h.line = cut(trimmed(f.line), 32);
    h.operator_name = cut(trimmed(f.operator_name), 64);
    h.job_number = cut(trimmed(f.job_number), 10);
    h.rx_model = cut(trimmed(f.rx_model), 32);
    h.rx_serial = cut(trimmed(f.rx_serial), 32);
    h.tx_model = cut(trimmed(f.tx_model), 32);
    h.tx_serial = cut(trimmed(f.tx_serial), 32);
    h.generator = cut(trimmed(f.generator), 16);
    const std::string array = trimmed(survey.array_type);
    if (array == "Gradient Array") {
        h.fixed_tx_x = plain(f.fixed_tx_x);
        h.fixed_tx_x2 = plain(f.fixed_tx_x2);
        h.fixed_tx_y = plain(f.fixed_tx_y);
    } else if (array == "Pole-Dipole") {
        h.fixed_tx_x = parse_remote_coordinate(f.fixed_tx_x).value_or(kNullValue);
        h.fixed_tx_y = parse_remote_coordinate(f.fixed_tx_y).value_or(kNullValue);
    }
    if (survey.downhole) {
        if (array == "Gradient Array") h.fixed_tx_y2 = plain(f.fixed_tx_y2);
        h.fixed_tx_z = plain(f.fixed_tx_z);
        h.fixed_tx_z2 = plain(f.fixed_tx_z2);
        h.collar_x = plain(f.collar_x);
        h.collar_y = plain(f.collar_y);
        h.collar_z = plain(f.collar_z);
        h.hole_dip = plain(f.hole_dip);
        h.hole_azimuth = plain(f.hole_azimuth);
    }
    return h;
}

}  // namespace korvel
