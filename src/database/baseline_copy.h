#pragma once
// Gradient-array surveys: moving every reading onto the line of its base line.

#include <string>

namespace korvel {

class Database;
class Interaction;

// Gradient-array surveys: every reading's survey line (and N level)
// becomes its base line. Returns 0, or -1 after the message for a survey
// of another array type.
int copy_baseline_to_line(Database& db, const std::string& array_type, Interaction& ui);

}  // namespace korvel
