#pragma once
// The survey header in the survey database: its single row, the comment
// rows and the topography rows.

#include "database/survey_header.h"

#include <string>

namespace korvel {

class Database;

// Writes the header into the single [Survey Header] row (added with ID 1
// when the table is empty), replaces the comment rows (255 characters
// each) and the topography rows. geosoft_convention decides the plot-point
// convention column of a pole-dipole survey.
void store_survey_header(Database& db, const SurveyHeader& header, const std::string& version_text,
                         bool geosoft_convention);

// Reads the header from the database; false when there is no header row
// (the values are then left as they were).
bool load_survey_header(Database& db, SurveyHeader& header);

// True when a pole-dipole survey's plot points follow the Geosoft
// convention: Geosoft is the default, so only a stored "Zonge" means Zonge.
bool uses_geosoft_convention(const SurveyHeader& header);

}  // namespace korvel
