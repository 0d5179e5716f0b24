#pragma once
// The run-wide values every subsystem reads: what is open, what is stale,
// and what the user asked for. Owned by the application object and reset
// whenever a database is closed, opened or created.

#include <string>

namespace korvel {

// Major number, ".", minor number as two digits.
inline constexpr const char* kVersionText = "4.01";

struct RunState {
    bool database_open = false;
    std::string database_path;     // the open *.mdb
    std::string header_file_path;  // its *.iph
    bool new_database = false;     // data-type columns still to be added at the first import
    bool header_accepted = false;
    bool mask_up_to_date = true;
    bool thresholds_changed = false;
    bool abort_requested = false;  // Esc on the working form; long loops poll it
    std::string survey_data_type;      // "Time Domain" or "Complex Resistivity"
    std::string survey_array_type;     // 32 characters, blank padded
    std::string survey_receiver_model; // 32 characters, blank padded
    std::string version_text = kVersionText;
    int open_step = 0;             // step reached while creating or opening; 0 otherwise
    std::string help_path;
    bool resize_in_progress = false;
    int time_channel_menu_count = 1;
    int line_menu_count = 1;

    // The chargeability thresholds, statistics and displays work on: a window
    // number, -1 for Mx, -2 for Mu, -99 before one is chosen.
    int mask_channel = -99;
    std::string mask_channel_label;  // "M12", "Mx", "Newmont M", "Mu"
    bool statistics_current = false;         // survey statistics agree with the data
    bool threshold_display_current = false;  // threshold frame agrees with the thresholds
    bool notes_window_open = false;
    bool notes_show_processing_log = false;  // what the notes window shows when it loads
    double picked_date = 0;                  // date picker in and out: day number
    bool date_pick_cancelled = false;
};

}  // namespace korvel
