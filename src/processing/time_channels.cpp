#include "processing/time_channels.h"

#include "shell/interaction.h"
#include "shell/number_text.h"

namespace korvel {

TimeChannelsEditor::TimeChannelsEditor(TimeChannelsMode mode, WindowTable table, double on_time_ms)
    : mode_(mode), table_(std::move(table)), on_time_ms_(on_time_ms), widths_(table_.widths()) {
    on_time_text_ = format_general(on_time_ms_ / 1000.0);
    mu_start_text_ = format_general_single(table_.mu_start());
    mu_end_text_ = format_general_single(table_.mu_end());
    first_delay_text_ = format_general_single(table_.first_delay());
    first_delay_ = table_.first_delay();
}

const std::vector<std::string>& TimeChannelsEditor::column_captions() {
    static const std::vector<std::string> captions{" Window", " Start", " End", " Width"};
    return captions;
}

void TimeChannelsEditor::set_on_time_text(const std::string& text) {
    if (text == on_time_text_) return;
    on_time_text_ = text;
    edited_ = true;
}

void TimeChannelsEditor::set_mu_start_text(const std::string& text) {
    if (text == mu_start_text_) return;
    mu_start_text_ = text;
    edited_ = true;
}

void TimeChannelsEditor::set_mu_end_text(const std::string& text) {
    if (text == mu_end_text_) return;
    mu_end_text_ = text;
    edited_ = true;
}

void TimeChannelsEditor::set_first_delay_text(const std::string& text) {
    if (text == first_delay_text_) return;
    first_delay_text_ = text;
    first_delay_ = leading_number(text);
    edited_ = true;
}

double TimeChannelsEditor::start(int row) const {
    double t = first_delay_;
    for (int j = 0; j < row && j < row_count(); ++j) t += widths_[static_cast<std::size_t>(j)];
    return t;
}

std::string TimeChannelsEditor::cell_text(int row, int column) const {
    switch (column) {
        case 0: return std::to_string(row);
        case 1: return format_general_single(static_cast<float>(start(row)));
        case 2: return format_general_single(static_cast<float>(end(row)));
        case 3: return format_general_single(static_cast<float>(width(row)));
        default: return {};
    }
}

bool TimeChannelsEditor::commit_width(Interaction& ui, int row, const std::string& text) {
    double value = 0;
    if (!parse_number(text, value)) {
        ui.message("Window width is invalid");
        return false;
    }
    const float width = static_cast<float>(value);
    if (width != widths_.at(static_cast<std::size_t>(row))) {
        widths_[static_cast<std::size_t>(row)] = width;
        edited_ = true;
    }
    return true;
}

bool TimeChannelsEditor::done(Interaction& ui) {
    if (!edited_) {
        accepted_ = true;
        return true;
    }
    double on_time = 0;
    if (!parse_number(on_time_text_, on_time) || !(on_time > 0)) {
        ui.message("The on-time is not valid");
        return false;
    }
    double first_delay = 0;
    if (!parse_number(first_delay_text_, first_delay) || first_delay < 0) {
        ui.message("The first delay time must be positive");
        return false;
    }
    double mu_start = 0, mu_end = 0;
    if (!parse_number(mu_start_text_, mu_start)) {
        ui.message("The Mu start time is not valid");
        return false;
    }
    if (!parse_number(mu_end_text_, mu_end)) {
        ui.message("The Mu end time is not valid");
        return false;
    }
    on_time_ms_ = on_time * 1000.0;

    // The used range ends at the first width that is not positive; later
    // windows are dropped from the table.
    const int n = row_count();
    int f = 0;
    while (f < n - 1 && widths_[static_cast<std::size_t>(f)] == 0.0f) ++f;
    int l = f;
    while (l < n - 1 && widths_[static_cast<std::size_t>(l + 1)] > 0.0f) ++l;
    std::vector<float> kept(widths_.begin(), widths_.begin() + (n > 0 ? l + 1 : 0));
    table_ = WindowTable::from_widths(std::move(kept), static_cast<float>(first_delay),
                                      table_.mx_start(), table_.mx_end(),
                                      static_cast<float>(mu_start), static_cast<float>(mu_end));
    accepted_ = true;
    return true;
}

void TimeChannelsEditor::cancel() { accepted_ = false; }

}  // namespace korvel
