#pragma once
// The line headers in the survey database: reading them, storing an
// edited one (renaming the line everywhere it is named) and deleting a line.

#include "database/line_list.h"
#include "database/survey_header.h"
#include "database/walk_progress.h"

#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;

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
// one transaction. A blank name does nothing. The line's readings are
// counted in the status bar; Esc seen while they are deleted
// stops the command with a DbError of kind cancelled, nothing deleted.
void delete_survey_line(Database& db, const std::string& name, Interaction& ui, EscWatch esc = {});

}  // namespace korvel
