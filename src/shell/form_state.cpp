#include "shell/form_state.h"

#include <algorithm>

namespace korvel {

int ControlState::selected_code(int none) const {
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return none;
    return entries[selected].code;
}

const std::string& ControlState::selected_text() const {
    static const std::string empty;
    if (selected < 0 || selected >= static_cast<int>(entries.size())) return empty;
    return entries[selected].text;
}

bool ControlState::select_code(int code) {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (entries[i].code == code) {
            selected = i;
            return true;
        }
    }
    return false;
}

void ControlState::set_entries(EntryList list, int select) {
    entries = std::move(list);
    selected = entries.empty() ? -1 : std::clamp(select, -1, static_cast<int>(entries.size()) - 1);
}

std::string store_frame_name(int mode) { return "Frame_store_" + std::to_string(mode); }

const ControlState& FormState::at(const std::string& name) const {
    static const ControlState absent;
    const auto it = controls_.find(name);
    return it == controls_.end() ? absent : it->second;
}

int FormState::visible_mode() const {
    for (int m = 0; m < kModeCount; ++m) {
        const auto it = controls_.find(store_frame_name(m));
        if (it != controls_.end() && it->second.visible) return m;
    }
    return -1;
}

std::string FormState::showing_frame() const {
    const auto shown = [this](const char* n) {
        const auto it = controls_.find(n);
        return it != controls_.end() && it->second.visible;
    };
    // The repeat editor lies over the section, the section over the mode's frame.
    if (shown("Frame_repeat")) return "Frame_repeat";
    if (shown("Frame_section")) return "Frame_section";
    if (shown("Frame_open")) return "Frame_open";
    const int mode = visible_mode();
    return mode < 0 ? std::string{} : store_frame_name(mode);
}

}  // namespace korvel
