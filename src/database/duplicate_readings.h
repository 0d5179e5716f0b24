#pragma once
// Removing repeated copies of the same reading.

#include "database/walk_progress.h"

#include <string>

namespace korvel {

class Database;
class Interaction;

// Deletes every later copy of a reading (same time and channel; ELREC
// surveys: same block, line, plot point, cycles, primary voltage and
// channel) from the readings and the mask flags. Shows the outcome;
// returns the number deleted, -1 when there was nothing to look at. The
// readings walked are counted in the status bar; Esc seen meanwhile
// stops the command with a DbError of kind cancelled, nothing deleted.
long long remove_duplicate_readings(Database& db, const std::string& receiver_model, Interaction& ui,
                                    EscWatch esc = {});

}  // namespace korvel
