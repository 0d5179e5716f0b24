#pragma once
// What the import frame and the readers share for the whole run: the
// options of the frame and of the import menu, the line being stored, the
// duplicate policy of the current import and the read statistics shown
// while a file is read.

#include "import/bulk_load.h"
#include "import/decay_runs.h"
#include "shell/number_text.h"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

enum class DuplicatePolicy { ask, replace_all, skip_all };

// The counters of the read statistics frame.
struct ReadStats {
    std::string job_number;
    std::string reading_date;
    std::string block_number;
    std::string operator_id;
    long header_count = 0;    // "Header Count"
    long blocks_read = 0;     // "Blocks Read"
    long blocks_skipped = 0;  // "Number of Blocks skipped "
    long data_count = 0;      // "Data Count"
    long readings_skipped = 0;  // "Number of Readings skipped "
    bool visible = false;

    // Every counter "0", the texts empty.
    void reset() {
        const bool v = visible;
        *this = ReadStats{};
        visible = v;
    }
};

inline constexpr int kMaxChannels = 32;

struct ImportState {
    float survey_a_spacing = 0;
    float survey_base_frequency = 0;  // 0 for time-domain data
    int coordinate_convention = 0;    // 0..3
    std::string import_file_path;
    // Several files chosen at once: the folder, the rest of the selection.
    std::string selection_folder;
    std::vector<std::string> remaining_selection;
    bool more_files = false;
    bool geosoft_file = false;
    bool geoterrex_file = false;
    double import_scale_factor = 1.0;
    // "cable reversed end for end": the file's electrode positions are
    // mirrored along the line (x -> x_min + x_max - x over its electrodes).
    bool reversed_cable = false;
    // A SuperSting file's IP slot readings are in seconds, not ms.
    bool sting_ip_seconds = false;
    bool channel_selection_on = false;
    std::array<int, kMaxChannels + 1> channel_selected{};  // 1..32; 1 = store
    int highest_channel = 0;          // from the channel scan
    bool a_spacing_override_on = false;
    std::string survey_line;          // the line being stored (32)
    std::string last_file_line;       // the line last confirmed from the file (12)
    bool new_line = false;            // confirmed as new, line list row still to write
    bool append_to_existing_line = false;
    // "Done for Every Line" was chosen in this file's line header form.
    bool line_header_every_line = false;
    DuplicatePolicy duplicate_policy = DuplicatePolicy::ask;
    bool duplicate_follow_up_asked = false;
    ReadStats stats;
    // The readings' highest rowid when the file began: the rows above it
    // are the file's (a replaced reading is written again as a new row).
    long long last_reading_rowid = 0;
    // The first readings of a survey, loaded before the indexes are built.
    BulkLoad bulk;
    // Their decay-curve checks, a line at a time as the rows arrive.
    DecayRuns decay_runs;
    // The lines the file names, read ahead by its reader (nothing when the
    // reader cannot tell before storing). On a survey others share they
    // are all held before the first is stored, so that crews naming the
    // same lines in another order wait on one another in turn.
    std::function<std::vector<std::string>()> file_lines;
    // The lines confirmed for storing in this file: on a shared survey the
    // lines this import holds, the only ones whose readings it rewrites.
    std::set<std::string> confirmed_lines;

    ImportState() { channel_selected.fill(1); channel_selected[0] = 0; }

    // The gradient line being stored, as its readings hold it: the
    // coordinate of the line name the file gave, in the survey's units
    // (BaseLine, and the receiver line of the apparent resistivity) ...
    double gradient_line() const { return line_coordinate(last_file_line) * import_scale_factor; }
    // ... and as the level of its readings (NLevel), the same rounded.
    long gradient_level() const { return static_cast<long>(long_field(gradient_line()).value_or(0)); }

    // The state of a fresh run (reset_run_state).
    void reset() { *this = ImportState{}; }
};

}  // namespace korvel
