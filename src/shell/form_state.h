#pragma once
// What the working form shows, held in the core: each named control's text,
// visibility, enabled state and, for lists, entries and selection. Core
// commands change it; the working form binds every widget whose objectName
// matches a control name and shows its state. Arrays of controls are named
// with their index: "Combo_outputvariable_0", "Frame_store_2".

#include "shell/vocabulary.h"

#include <map>
#include <string>

namespace korvel {

struct ControlState {
    std::string text;       // caption, label or box text
    bool visible = true;
    bool enabled = true;
    bool checked = false;   // check and option boxes
    EntryList entries;      // list controls
    int selected = -1;      // position in entries; -1 nothing selected

    // Code of the selected entry, or `none` when nothing is selected.
    int selected_code(int none = -1) const;
    const std::string& selected_text() const;
    // Selects the entry with this code; false (selection unchanged) when absent.
    bool select_code(int code);
    // Replaces the entries and selects `selected` (clamped to the list).
    void set_entries(EntryList list, int select = -1);
    void clear() { entries.clear(); selected = -1; }
};

// Frames of the working form and the modes they show.
inline constexpr int kModeImport = 0;
inline constexpr int kModeOutput = 1;
inline constexpr int kModeThresholds = 2;
inline constexpr int kModeStatistics = 3;
inline constexpr int kModeCount = 4;

std::string store_frame_name(int mode);  // "Frame_store_" + mode

class FormState {
public:
    // Created with default state on first use.
    ControlState& operator[](const std::string& name) { return controls_[name]; }
    const ControlState& at(const std::string& name) const;
    bool has(const std::string& name) const { return controls_.count(name) != 0; }
    const std::map<std::string, ControlState>& controls() const { return controls_; }

    // The mode whose frame is visible, -1 when none is.
    int visible_mode() const;
    // Which frame covers the working area: "Frame_repeat", "Frame_section",
    // "Frame_open" or a store frame.
    std::string showing_frame() const;

private:
    std::map<std::string, ControlState> controls_;
};

}  // namespace korvel
