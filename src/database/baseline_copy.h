#pragma once
// Gradient-array surveys: moving every reading onto the line of its base line.

#include "database/walk_progress.h"

#include <string>

namespace korvel {

class Database;
class Interaction;

// Gradient-array surveys: every reading's survey line (and N level)
// becomes its base line. Returns 0, or -1 after the message for a survey
// of another array type. The rows walked are counted in the status bar;
// Esc seen meanwhile stops the command with a DbError of kind
// cancelled, nothing changed.
int copy_baseline_to_line(Database& db, const std::string& array_type, Interaction& ui, EscWatch esc = {});

}  // namespace korvel
