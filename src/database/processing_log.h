#pragma once
// The text of the processing log window, from [Processing Details].

#include <string>

namespace korvel {

class Database;

// The text of the processing log window.
std::string processing_log_text(Database& db);

}  // namespace korvel
