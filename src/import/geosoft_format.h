#pragma once
// Geosoft IP text files as the program reads them: the "DAT" layout (a
// "LINE:" header line, a column-name line, one row per reading, repeated
// for each line) and the pseudosection layout (one file per quantity, a
// row per station with one column per N level). The column definitions say
// which database column each file column fills; they are shown on the
// definitions form and may be saved to and loaded from a definitions file.
// Nothing here touches the database; geosoft_import.h stores the rows.

#include "import/ipr_format.h"  // PrintableLineReader
#include "processing/chargeability.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class Interaction;

inline constexpr int kGeosoftMaxDefinitions = 42;
inline constexpr int kGeosoftIgnore = 0;
// Positions of the database-name list that the rules below name.
inline constexpr int kGeosoftC1 = 10, kGeosoftC2 = 11, kGeosoftP1 = 12, kGeosoftP2 = 13;
inline constexpr int kGeosoftFirstWindow = 18;  // "M0" (time domain), MAG_1 (complex resistivity)
inline constexpr int kGeosoftFirstPhase = 23;   // PHI_1 (complex resistivity)
inline constexpr int kGeosoftLastPosition = 38; // "M20"

// The file test: the first two lines are read and the file is a Geosoft
// file when the second holds "LINE:". A file that cannot be read gives
// "Error scanning file for GEOSOFT data" in error.
bool detect_geosoft_file(const std::string& path, std::string& error);

// The database-name list of the definitions form for a data type; the
// position in it is what a definition stores.
const std::vector<std::string>& geosoft_database_names(bool time_domain);
// The position of a database name (exact text); nothing when not listed.
std::optional<int> geosoft_database_position(const std::string& name, bool time_domain);

// The default target of a column from its upper-cased name and 1-based
// column number.
int geosoft_default_target(const std::string& name, int column, bool time_domain);

struct GeosoftDefinition {
    int column = 0;       // 1-based column, or file number in pseudosection mode
    std::string name;     // as read (pseudosection: the file's extension)
    std::string sample;   // the field of the first data row
    float scale = 1;
    int target = kGeosoftIgnore;
};

// What a "LINE:" header line says.
struct GeosoftHeaderLine {
    std::string line_name;   // upper case
    std::string array_code;  // "DPDP", "PLDP", "PLPL", "RIP", ...
    std::string a_spacing_text;
    std::vector<double> times;  // after "T=": first delay, then widths
    double fixed_tx_x = -99999.0, fixed_tx_y = -99999.0;
};

// Whether a file line is a line's header: it holds "LINE:" (any case).
bool is_geosoft_header_line(std::string_view line);

// Cuts a "LINE:" line (any case) into its parts; no checks.
GeosoftHeaderLine parse_geosoft_header_line(std::string_view line);

// The survey values the header lines are checked against and fill.
struct GeosoftSurvey {
    std::string array_type;  // "" when none yet
    double a_spacing = 0;    // 0 when none yet
    bool header_changed = false;
};

// The checks of one header line's array code and a spacing against the
// survey (filling it when it has none). Returns the failure text.
std::string check_geosoft_header(const GeosoftHeaderLine& header, GeosoftSurvey& survey);

struct GeosoftLayout {
    bool pseudosection = false;
    GeosoftHeaderLine header;           // of the first line block
    std::vector<GeosoftDefinition> definitions;
    std::vector<std::string> column_names;  // DAT: the column line's tokens, upper case
    // Pseudosection mode: the columns of the "stn filt n=1 …" line.
    int station_column = 0;                       // 1-based; 0 when none
    std::vector<std::pair<int, long>> level_columns;  // column, N level
};

// Called with the first header's line name; returns the line check's
// message (empty when the line may be stored).
using GeosoftLineCheck = std::function<std::string(const std::string& line_name)>;

// Decodes the first header line, the column line and the sample row of
// the first file; files are every selected file (pseudosection mode: one
// definition per file, named by its extension). Returns the failure text.
std::string read_geosoft_definitions(const std::vector<std::string>& files, bool time_domain,
                                     GeosoftSurvey& survey, GeosoftLayout& layout,
                                     const GeosoftLineCheck& check_line);

// The lines the header lines of the files name, in file order, for a survey
// others share (ImportState::file_lines). ui, when given, has its turn
// every 50 ms.
std::vector<std::string> geosoft_file_line_names(const std::vector<std::string>& files, Interaction* ui = nullptr);

// ---------------------------------------------------------------------------
// Column definitions file: a first line "KORVEL GEOSOFT COLUMN DEFINITIONS",
// then one line per column: name, scale, database name (comma separated).
// Applying it gives each file column of that name (any case) its scale and
// target; columns it does not name keep theirs.

inline constexpr const char* kGeosoftDefinitionsTitle = "KORVEL GEOSOFT COLUMN DEFINITIONS";

std::string geosoft_definitions_text(const std::vector<GeosoftDefinition>& definitions, bool time_domain);
bool write_geosoft_definitions(const std::string& path, const std::vector<GeosoftDefinition>& definitions,
                               bool time_domain, std::string& error);
// Returns the failure text (empty when every line was applied).
std::string apply_geosoft_definitions_text(const std::vector<std::string>& lines, bool time_domain,
                                           std::vector<GeosoftDefinition>& definitions);
std::string apply_geosoft_definitions_file(const std::string& path, bool time_domain,
                                           std::vector<GeosoftDefinition>& definitions);

// ---------------------------------------------------------------------------
// Windows

// The file windows (0 … 20) the definitions fill, ascending.
std::vector<int> geosoft_windows(const std::vector<GeosoftDefinition>& definitions);

// Whether the file's "T=" times make the window table: more than 14
// windows, counted as the lowest window column + the highest + 1.
bool geosoft_file_times_apply(const std::vector<int>& windows);
// The window table a survey without one takes from the file: for more than
// 14 windows the file's times (window 0 dropped, the first delay from the
// first time, Mx and Mu 450 to 1540 ms), when "T=" gives a width for every
// window from the lowest one to the highest; otherwise the fixed table.
WindowTable geosoft_window_table(const GeosoftHeaderLine& header, const std::vector<int>& windows);
// The file's own table: only when "T=" gives a width for every window from
// the lowest one to the highest.
std::optional<WindowTable> geosoft_stated_window_table(const GeosoftHeaderLine& header,
                                                       const std::vector<int>& windows);
// The fixed table (first window 1, last 13).
WindowTable geosoft_fixed_window_table();
// The on-time the readings carry: the survey's, or 2000 ms when it has
// none and the file's times make the window table.
double geosoft_on_time(double survey_on_time, const std::vector<int>& windows);

// ---------------------------------------------------------------------------
// Rows

// One decoded reading, values by target position (kGeosoftIgnore unused).
struct GeosoftReading {
    std::array<double, kGeosoftLastPosition + 1> value{};
    bool has(int position) const { return value[static_cast<size_t>(position)] > -99999.0; }
};

// The reading a row starts from: every value -99999, NumberCycles 0, the
// electrodes 0, the current -99999 (time domain) or 0 (complex resistivity).
GeosoftReading empty_geosoft_reading(bool time_domain);

// Decodes one DAT row into reading. "TN", "*" (either case) store -99999;
// positions are multiplied by scale_factor as well as by the column scale.
// Returns the failure text.
std::string decode_geosoft_row(std::string_view row, const std::vector<GeosoftDefinition>& definitions,
                               bool time_domain, double scale_factor, GeosoftReading& reading);

// A pseudosection field's value: nothing for "*", "TN" or any other text
// that is not a number.
std::optional<double> geosoft_pseudosection_value(std::string_view field);

}  // namespace korvel
