/*
 * Checks what the user enters on the definitions form before it reaches the definitions list or
 * the file. next validates the base-frequency and harmonics text and, only on success, stores both
 * and marks the frequency as given. The grid reads its cells from the definitions and writes back
 * only through commit_scale and set_target, and each of these leaves the row unchanged on bad
 * input. save and load pass the list to the format's file functions and show any error text they
 * return.
 */
#include "import/geosoft_definitions.h"

#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

namespace korvel {

GeosoftDefinitionsEditor::GeosoftDefinitionsEditor(std::vector<GeosoftDefinition> definitions, bool time_domain)
    : definitions_(std::move(definitions)), time_domain_(time_domain) {}

// The checks run in order and stop at the first failure, leaving the stored frequency, harmonics
// and frequency_given untouched.
bool GeosoftDefinitionsEditor::next(Interaction& ui) {
    double f = 0, h = 0;
    if (!parse_number(base_frequency_text, f)) {
        ui.message("The base frequency is not valid");
        return false;
    }
    if (f <= 0) {
        ui.message("The base frequency must be positive");
        return false;
    }
    if (!parse_number(harmonics_text, h)) {
        ui.message("The number of harmonics is not valid");
        return false;
    }
    if (h <= 0) {
        ui.message("The number of harmonics must be positive");
        return false;
    }
    base_frequency_ = f;
    // Five harmonics are what a reading row holds.
    harmonics_ = static_cast<int>(std::min<long long>(5, round_half_even(h)));
    frequency_given_ = true;
    return true;
}

const std::vector<std::string>& GeosoftDefinitionsEditor::column_captions() {
    // The order matches cell_text's columns 0 to 4.
    static const std::vector<std::string> captions = {" Column", " Name", " Sample", " Scale", " Database Name"};
    return captions;
}

std::string GeosoftDefinitionsEditor::cell_text(int row, int column) const {
    // at() throws for a row outside the list; an unknown column gives empty text.
    const GeosoftDefinition& d = definitions_.at(static_cast<size_t>(row));
    switch (column) {
        case 0: return std::to_string(d.column);
        case 1: return d.name;
        case 2: return d.sample;
        case 3: return format_general_single(d.scale);
        case 4: {
            const auto& names = database_names();
            // A target outside the name list shows the first name; after the cast to size_t,
            // negative targets count as outside too.
            return static_cast<size_t>(d.target) < names.size() ? names[static_cast<size_t>(d.target)] : names[0];
        }
        default: return {};
    }
}

bool GeosoftDefinitionsEditor::commit_scale(Interaction& ui, int row, const std::string& text) {
    double v = 0;
    // As the definitions file holds it: a single-precision value.
    if (trim(text).empty() || !parse_number(text, v) || !fits_single(v)) {
        ui.message("Data scale is invalid");
        return false;
    }
    definitions_.at(static_cast<size_t>(row)).scale = static_cast<float>(v);
    return true;
}

void GeosoftDefinitionsEditor::set_target(int row, int position) {
    // A position outside the name list is ignored.
    if (position < 0 || position >= static_cast<int>(database_names().size())) return;
    definitions_.at(static_cast<size_t>(row)).target = position;
}

bool GeosoftDefinitionsEditor::save(Interaction& ui, const std::string& path) const {
    std::string error;
    if (write_geosoft_definitions(path, definitions_, time_domain_, error)) return true;
    ui.message(error);
    return false;
}

bool GeosoftDefinitionsEditor::load(Interaction& ui, const std::string& path) {
    // An empty error text means the file was applied.
    const std::string error = apply_geosoft_definitions_file(path, time_domain_, definitions_);
    if (error.empty()) return true;
    ui.message(error);
    return false;
}

}  // namespace korvel
