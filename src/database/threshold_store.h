#pragma once
// The threshold set in the survey database ([Mask Definition Table]).

#include "database/thresholds.h"

#include <string>

namespace korvel {

class Database;

// Writes the threshold set into the first [Mask Definition Table] row
// (added with ID 1 when the table is empty).
void store_thresholds(Database& db, const Thresholds& thresholds);

// Reads the first [Mask Definition Table] row; false when there is none
// (the set is then left as it was).
bool load_thresholds(Database& db, Thresholds& thresholds);

}  // namespace korvel
