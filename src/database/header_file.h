#pragma once
// The survey header file (*.iph): written beside the database, read back
// on the header form and as the first section of an archive file.

#include "database/line_list.h"
#include "database/survey_header.h"
#include "database/thresholds.h"

#include <string>
#include <vector>

namespace korvel {

class Interaction;
struct RunState;

// Everything a header file carries.
struct HeaderFileData {
    SurveyHeader header;
    Thresholds thresholds;
    // Time-domain window table rows: the widths of windows 0..n-1, then the
    // first-window delay, Mx start, Mx end, Mu start, Mu end.
    std::vector<float> ordinates;
    // Per-line headers found in the "Survey Line Information" section.
    std::vector<LineHeader> line_headers;
};

// One named row of the survey statistics: minimum, maximum, mean, median,
// standard deviation, standard error (-99999 = not computed).
struct HeaderStatisticsRow {
    std::string name;
    double values[6];
};

// The named rows of the survey statistics for a survey, every value not
// computed: what the header file shows before the statistics exist.
std::vector<HeaderStatisticsRow> empty_statistics_rows(const std::string& data_type,
                                                       const std::string& receiver_model,
                                                       const std::vector<float>& ordinates);

// What the writer takes from outside the header values.
struct HeaderFileContext {
    const LineList* line_list = nullptr;  // the open survey's lines, if any
    // The computed statistics; when empty the named rows are written "#N/A".
    std::vector<HeaderStatisticsRow> statistics;
    std::string database_file_name;       // without folder
    std::string version_text;             // "4.01"
    std::string today;                    // "dd/mm/yyyy"
};

// Window-table positions of the time-domain ordinates.
struct WindowLayout {
    int count = 0;   // n, the number of window rows
    int first = -1;  // first window in use, -1 when none
    int last = -1;   // last window of the run starting at first
};
WindowLayout window_layout(const std::vector<float>& ordinates);

// The whole file text, CR LF line ends.
std::string header_file_text(const HeaderFileData& data, const HeaderFileContext& context);

// Interprets header file lines (line ends removed) into data, which keeps
// whatever the file does not name; texts are cut to their widths. Returns
// the number of survey keys recognised; version receives "V1.00" or the
// version the file names. unreadable (when given) receives the line, key,
// value and reason of the first value its field cannot take (a number or date field holding
// something else, a whole number beyond 32 bits), empty when every value was
// read; thresholds keep their own rule (not numeric: not set). rounded (when
// given) receives each whole-number value given with a fraction, as
// "Survey Production Rate 3.5 as 4".
int parse_header_lines(const std::vector<std::string>& lines, HeaderFileData& data,
                       std::string& version, std::string* unreadable = nullptr,
                       std::vector<std::string>* rounded = nullptr);

// Reads a header file into data. A file with a value its field cannot take
// is refused as unreadable ("Could not read survey header data from file "
// + path, then the line, key, value and reason),
// one with fewer than ten known keys with its own message; either leaves
// data untouched. A whole-number value given with a fraction is rounded
// and the user told which. On success
// header_file_path becomes the path. Returns 0 or -1.
int read_header_file(const std::string& path, HeaderFileData& data, std::string& version,
                     RunState& run, Interaction& ui);

// Writes the header file. Status 0 (or no header file yet) asks for the
// path; status 1 writes to header_file_path. A survey without a threshold
// file yet gets one named after the header file. Returns 0 or -1.
int save_header_file(int status, HeaderFileData& data, const HeaderFileContext& context,
                     RunState& run, Interaction& ui);

// Asks for a header file to read; 0 with path set, -1 when cancelled or
// when the chosen file does not exist.
int choose_header_file(std::string& path, Interaction& ui);

// Compares "V1.02"-style version texts by their number.
double version_number(const std::string& version);

}  // namespace korvel
