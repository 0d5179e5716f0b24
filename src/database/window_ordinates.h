#pragma once
// The survey's window table as its rows are stored: the readings ordinate
// table, one row per ID from 0. Every writer of that table goes through here.

#include <vector>

namespace korvel {

class Database;

// Rows of the window table from the readings ordinate table, in ID order.
std::vector<float> load_ordinates(Database& db);
// Replaces every row of the readings ordinate table by these, IDs 0, 1, ...
void store_window_table(Database& db, const std::vector<float>& ordinates);

}  // namespace korvel
