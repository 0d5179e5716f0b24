#pragma once
// The four most recently opened databases and their File-menu entries.

#include <string>

namespace korvel {

struct Preferences;
class MenuState;

// Puts the path first: an entry already present (compared trimmed and in
// upper case) moves up, others move down one, the oldest drops out.
void update_recent_files(Preferences& prefs, const std::string& path);

// One File-menu entry "&1 path" ... per non-blank recent file, and the
// separator above "&Exit" shown when there is at least one.
void rebuild_recent_file_menu(MenuState& menus, const Preferences& prefs);

}  // namespace korvel
