#pragma once
// The rules of the time-channel form ("Time Channel Information"): what it
// shows, which widths may be edited, how starts follow from widths and the
// first delay, and the checks of Done. The form itself only shows this
// state and passes on what the user types.

#include "processing/chargeability.h"

#include <string>
#include <vector>

namespace korvel {

class Interaction;

enum class TimeChannelsMode {
    edit,    // Database -> Edit -> Time Channels: the survey's table
    import,  // an importer whose file does not define the windows
};

class TimeChannelsEditor {
public:
    // on_time_ms is the held on-time in milliseconds (shown in seconds).
    TimeChannelsEditor(TimeChannelsMode mode, WindowTable table, double on_time_ms);

    TimeChannelsMode mode() const { return mode_; }
    bool on_time_enabled() const { return mode_ == TimeChannelsMode::import; }

    // Texts of the boxes: on-time (s), Mu start, Mu end, first delay (ms).
    const std::string& on_time_text() const { return on_time_text_; }
    const std::string& mu_start_text() const { return mu_start_text_; }
    const std::string& mu_end_text() const { return mu_end_text_; }
    const std::string& first_delay_text() const { return first_delay_text_; }
    void set_on_time_text(const std::string& text);
    void set_mu_start_text(const std::string& text);
    void set_mu_end_text(const std::string& text);
    // Also moves every window's start and end.
    void set_first_delay_text(const std::string& text);

    // The grid: one row per window, columns Window, Start, End, Width.
    static const std::vector<std::string>& column_captions();
    int row_count() const { return static_cast<int>(widths_.size()); }
    double start(int row) const;
    double end(int row) const { return start(row) + width(row); }
    double width(int row) const { return widths_.at(static_cast<std::size_t>(row)); }
    std::string cell_text(int row, int column) const;

    // Only a width cell that holds a positive number opens the editor.
    bool can_edit_width(int row) const { return row >= 0 && row < row_count() && width(row) > 0; }
    // The editor lost focus with this text. An empty or non-numeric text
    // shows "Window width is invalid" and keeps the old width (returns false).
    bool commit_width(Interaction& ui, int row, const std::string& text);

    bool edited() const { return edited_; }

    // Done: checks the boxes (showing the first failure and returning
    // false) and builds the resulting table; true closes the form.
    bool done(Interaction& ui);
    // Cancel: the table stays as it was.
    void cancel();

    // The table and on-time after Done (or as they came in after Cancel or
    // a Done without edits).
    const WindowTable& table() const { return table_; }
    double on_time_ms() const { return on_time_ms_; }
    bool accepted() const { return accepted_; }

private:
    TimeChannelsMode mode_;
    WindowTable table_;
    double on_time_ms_;
    std::vector<float> widths_;
    std::string on_time_text_, mu_start_text_, mu_end_text_, first_delay_text_;
    double first_delay_ = 0;
    bool edited_ = false;
    bool accepted_ = false;
};

}  // namespace korvel
