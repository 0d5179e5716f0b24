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

// The time channel a survey works on until one is chosen: the channel its
// mask flags were last made on (`Repeat_MaskChannelNumber`), else the
// receiver's default. The window on open, korvel-batch's masks and its
// outputs all start from it, so a Mask_C status and the channel column it
// stands beside are of one channel.
int survey_time_channel(int stored_channel, const std::string& receiver_model);
int survey_time_channel(Database& db, const std::string& receiver_model);

}  // namespace korvel
