#pragma once
// The survey header and the line headers in the survey database, and the
// commands that change the set of lines and readings as a whole: deleting
// a line, removing duplicated readings, copying the base line into the
// survey line, and the processing log.

#include "database/line_list.h"
#include "database/survey_header.h"
#include "database/thresholds.h"

#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;

// Writes the header into the single [Survey Header] row (added with ID 1
// when the table is empty), replaces the comment rows (255 characters
// each) and the topography rows. geosoft_convention decides the plot-point
// convention column of a pole-dipole survey.
void store_survey_header(Database& db, const SurveyHeader& header, const std::string& version_text,
                         bool geosoft_convention);

// Writes the threshold set into the first [Mask Definition Table] row
// (added with ID 1 when the table is empty).
void store_thresholds(Database& db, const Thresholds& thresholds);

// Reads the first [Mask Definition Table] row; false when there is none
// (the set is then left as it was).
bool load_thresholds(Database& db, Thresholds& thresholds);

// Reads the header from the database; false when there is no header row
// (the values are then left as they were).
bool load_survey_header(Database& db, SurveyHeader& header);

// True when a pole-dipole survey's plot points follow the Geosoft
// convention (any other stored text means Zonge).
bool uses_geosoft_convention(const SurveyHeader& header);

// The [Line List Table] rows in the table's text order.
std::vector<LineHeader> read_line_rows(Database& db);

// The line list of the open survey (display order, summaries).
LineList load_line_list(Database& db, const SurveyHeader& header);

// RIP surveys: the transmitter list and the channel list
// (data type + " Az :  " + azimuth) of the working form.
struct RipLists {
    std::vector<std::string> transmitters;
    std::vector<std::string> channels;
};
RipLists load_rip_lists(Database& db);

// Reads one line's header; -1 after "Line : <name> could not be located in
// database" when the line has no row.
int load_line(Database& db, const std::string& name, LineHeader& header, Interaction& ui);

// Stores the edited header of list.current_line from the form's fields:
// renames the line in every table that names it and, for a gradient array
// whose fixed transmitter moved, moves it in the readings. One
// transaction; the list is reloaded. Returns 0 or -1.
int store_line(Database& db, LineList& list, const SurveyHeader& header, const LineFormFields& fields,
               const LineFormSurvey& survey, Interaction& ui);

// Removes a line's rows from the line list, the header blocks (with their
// channel data), the reading blocks, the readings and their mask flags, in
// one transaction. A blank name does nothing.
void delete_survey_line(Database& db, const std::string& name);

// Deletes every later copy of a reading (same time and channel; ELREC
// surveys: same block, line, plot point, cycles, primary voltage and
// channel) from the readings and the mask flags. Shows the outcome;
// returns the number deleted, -1 when there was nothing to look at.
long long remove_duplicate_readings(Database& db, const std::string& receiver_model, Interaction& ui);

// Gradient-array surveys: every reading's survey line (and N level)
// becomes its base line. Returns 0, or -1 after the message for a survey
// of another array type.
int copy_baseline_to_line(Database& db, const std::string& array_type, Interaction& ui);

// The text of the processing log window.
std::string processing_log_text(Database& db);

}  // namespace korvel
