#pragma once
// What every writer works from: the open survey, the output frame's
// choices, and where the line arrays and the questions go.
//
// The output frame and `korvel-batch --export` fill the same OutputSettings
// and call write_output, so a file written either way is the same file.

#include "database/line_loader.h"
#include "database/survey_header.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "processing/map_grid.h"
#include "shell/keep_alive.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;

// Output kinds, as the Output menu records them.
enum class OutputKind { geosoft = 0, zonge = 1, ubc = 2, archive = 3, xyz = 4, unified = 5, res2dinv = 6 };

// One entry of the variable list: the position in the output-variable
// list, the variable index it stands for and the value code.
struct OutputEntry {
    int position = 0;
    int variable = 0;
    int value_code = 0;
    bool operator==(const OutputEntry&) const = default;
};

// The UBC observation layouts: the classic one, and the UBC-GIF surface
// format that current inversion codes read.
enum class UbcLayout { classic = 0, gif = 1 };

struct OutputSettings {
    OutputKind kind = OutputKind::xyz;
    std::string line;          // Combo_linelist(0) (or (2) for Geosoft): a line or "ALL"
                               // (unified, stated electrode positions: "ALL" writes `lines`,
                               // or every line, into one file)
    int variable = -1;         // Combo_outputvariable(0): the variable index, -1 none chosen
    int value_code = -1;       // Combo_outputvalue(0), -1 none chosen
    std::string folder;        // Dir2
    std::vector<OutputEntry> entries;  // XYZ and Geosoft variable list
    bool line_is_local_y = grid::kLineAxis == grid::LineAxis::line_is_local_y;  // "Line is Local Y, Station is Local X"
    bool use_locations = false;        // "Use Imported Locations"
    int geosoft_format = 0;            // 0 DAT reduced, 1 DAT not merged, 2 pseudosection
    // UBC
    int ip_variable = -1;              // Combo_outputvariable(3): UBC 0 raw / 1 decoupled phase; Zonge a chargeability
    int uncertainty_option = 1;        // 0 standard deviation, 1 percentage and offset, 2 repeats, -1 none
    std::string uncertainty_stdev = "0";
    std::string uncertainty_percent = "5";
    std::string uncertainty_offset = "0";
    std::string base_name;             // text_basename
    UbcLayout ubc_layout = UbcLayout::classic;
    // Zonge
    bool decouple_real_imaginary = false;  // "Decouple using real/imaginary components"
    // Geosoft format 0/1: a line number for each line, asked when empty.
    bool ask_line_numbers = true;
    // Geosoft and unified with line "ALL": these lines in this order; empty: every line of the list.
    std::vector<std::string> lines;
    // Geosoft format 0/1: the file already named by the caller (korvel-batch),
    // written in place of the one named after the line or the survey.
    std::string path;
    // Unified and Res2dinv: the error of a datum read once (percent of the
    // value plus an absolute value in its unit); Res2dinv: the classic
    // dipole-dipole layout in place of the general array.
    std::string error_floor_percent = "3";
    std::string error_floor_absolute = "0";
    bool res2dinv_classic = false;
    // Time-domain UBC and unified data: a chargeability's error is at least
    // its value times the cell's mean decay misfit.
    bool ip_error_from_decay = false;
    // Unified, UBC and Res2dinv: each datum's errors from the survey's
    // reciprocal error models (never below the floor) in place of its repeats.
    bool errors_from_reciprocals = false;
    // Unified: leaves out (and counts) the data whose apparent resistivity
    // is negative; by default every datum is written with its sign.
    bool drop_negative_rhoa = false;
};

struct OutputSurvey {
    std::string database_path;
    SurveyHeader header;
    LineLoadSurvey load;               // array type, data type, channel, windows, override
    std::string receiver_model;
    WindowTable windows;
    PlotPointConvention convention = PlotPointConvention::geosoft;
    int max_n_level = 12;
    std::string version = "4.01";
    double today = 0;                  // day number of the date written in titles
    std::string mask_file_name;        // current threshold file; empty: "None"
    std::vector<std::string> lines;    // the line list, in list order
    ChargeabilityMethod chargeability_method = ChargeabilityMethod::weighted_average;
};

struct OutputJob {
    Database& db;
    Interaction& ui;
    LineArrays& arrays;
    const OutputSurvey& survey;
    const OutputSettings& settings;
    long counter = 0;                  // "Number of plot points written to file"
    std::vector<std::string> written;  // files written, for the caller's report
    long negative_left_out = 0;        // unified: data left out for a negative rhoa
    // Shows the counter before the closing message, so the frame's count
    // stands beside "Data output completed" rather than after it.
    std::function<void(long)> show_counter;
    // Esc on the window; the writers look at it as they go and end the
    // output with no file written.
    const bool* stop = nullptr;
    // The longest stretch of work between two turns of the event loop.
    std::chrono::milliseconds yield_interval{40};
};

// An output's steps counted in the status bar ("caption : n of N"), with a
// turn of the event loop every job.yield_interval of work so the window
// stays alive; Esc seen there ends the output as cancelled (the dispatcher says
// so), and the files not yet committed are dropped.
class OutputPace {
public:
    // Shows "caption : 0 of total" at once unless the caption is empty.
    OutputPace(OutputJob& job, std::string caption, long long total);
    // Cheap enough for every cell: the clock is read every 16th call.
    void step(long long done) {
        if ((++calls_ & 15) == 0) check(done);
    }
    void check(long long done);
    // Shows the count at once under a new caption.
    void report(long long done, std::string caption);

private:
    OutputJob& job_;
    CountedTurns turns_;
    unsigned calls_ = 0;
};

// Right-aligned in width w, never cut, with at least one blank before it:
// a separator always stands between fields.
std::string spaced_field(const std::string& text, int width);

// Value patterns by value code: "0.00" for 0-3, "0.000" for 4-7, "0" above.
const char* value_pattern(int value_code);

// The cell value of a value code: counts for 8 and above, else the
// statistic (kNullValue when there is none).
double statistic_value(const CellStatistics& s, int value_code);

// The line's file name part: the first 8 characters of the trimmed name,
// cut before its first ".", "/", "\" or ":".
std::string line_file_stem(const std::string& line);

// "IP DATA FROM : name (KORVEL  V4.01) dd/mm/yyyy"
std::string output_title(const OutputSurvey& survey);

// Loads a line and its masks for an output (RIP: a channel descriptor and
// the transmitter ID); false when the load failed (its message shown).
// value_slots names the variables the writer reads (empty: all of them):
// the rest of each row is not read at all.
bool load_output_line(OutputJob& job, const std::string& line, const std::string& tx_id = "",
                      std::vector<int> value_slots = {});

// The slots of the electrodes C1 and P1, which the current walk reads.
inline constexpr int kSlotC1 = 10, kSlotP1 = 12;

// The dispatcher of "Output to File": checks what the kind needs, runs the
// writer and ends with "Data output completed" only when a file was
// written. Returns the number of files written, -1 on a refusal or failure.
int write_output(OutputJob& job);

}  // namespace korvel
