#pragma once
// The Geoterrex receiver-line text file (*.gtx): keyword header lines, the
// window-time definition, then one text line per reading. Nothing here
// touches the database; geoterrex_import.h stores what is decoded.

#include "import/ipr_format.h"  // PrintableLineReader
#include "processing/chargeability.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The file test: the first line holds "/Rx_line" (exact case). A file that
// cannot be read gives "Error scanning file for geoterrex data" in error.
bool detect_geoterrex_file(const std::string& path, std::string& error);

// What the header is checked against, and what it updates: the survey
// values of the import. header_changed is set when the file filled a value
// the survey did not have yet.
struct GeoterrexSurvey {
    std::string array_type;  // "" when the survey has none yet
    std::string data_type;   // "" when the survey has none yet
    double a_spacing = 0;    // 0 when the survey has none yet
    double start_date = 0, finish_date = 0;
    bool header_changed = false;
};

struct GeoterrexHeader {
    std::string line_name;
    std::string job_number;  // 10 characters at most
    double frequency = 0;    // Hz
    double on_time_ms = 0;   // a quarter of the period
    double date = 0;         // day number; 0 when the file gives none
    int first_window = 0;
    float first_delay = 0;
    std::vector<float> widths;  // windows first .. last
    int last_window() const { return first_window + static_cast<int>(widths.size()) - 1; }
};

// Called with the line name of "RX_LINE"; returns the line check's message
// (empty when the line may be stored).
using GeoterrexLineCheck = std::function<std::string(const std::string& line_name)>;

// Reads the header up to and including the window-time line. Returns the
// failure text, empty when the header was read.
std::string read_geoterrex_header(PrintableLineReader& reader, GeoterrexSurvey& survey,
                                  GeoterrexHeader& header, const GeoterrexLineCheck& check_line);

// The window table a new survey takes from the file's window times.
WindowTable geoterrex_window_table(const GeoterrexHeader& header);

struct GeoterrexRecord {
    long record_number = 0;
    double c1 = 0, c2 = 0, p1 = 0, p2 = 0;  // scaled
    long n_level = 0;
    double total_chargeability = 0;
    double apparent_resistivity = 0;  // the receiver's value
    long cycles = 0;
    double primary_voltage = 0, current = 0, self_potential = 0;
    std::vector<float> m;  // indexed by window number 0 .. last; -99999 when missing
};

struct GeoterrexGeometry {
    std::string array_type;  // the survey's
    double a_spacing = 0;
    double scale = 1;        // import coordinate scale factor
};

// The N level the electrode positions give: the dipole separation in a
// spacings; for the pole arrays measured from the pole (C1) to the nearer
// potential electrode, so readings on either side of the pole agree.
long geoterrex_n_level(const GeoterrexGeometry& g, double c1, double c2, double p1, double p2);

// Decodes one data line (printable, trailing blanks removed, not empty).
// Returns the failure text, empty when the record was decoded and its N
// level agrees with its positions.
std::string decode_geoterrex_record(std::string_view line, const GeoterrexHeader& header,
                                    const GeoterrexGeometry& geometry, GeoterrexRecord& record);

}  // namespace korvel
