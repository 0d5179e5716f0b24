#pragma once
// The four most recently opened databases and their File-menu entries.

#include <functional>
#include <string>

namespace korvel {

struct Preferences;
class MenuState;

// Puts the path first: an entry already present (compared trimmed and in
// upper case) moves up, others move down one, the oldest drops out.
void update_recent_files(Preferences& prefs, const std::string& path);

// One File-menu entry "&1 path" ... per non-blank recent file, and the
// separator above "&Exit" shown when there is at least one. `name` says
// how an entry shows its address (unset: as it is); the entry still opens
// the address.
void rebuild_recent_file_menu(MenuState& menus, const Preferences& prefs,
                              const std::function<std::string(const std::string&)>& name = {});

}  // namespace korvel
