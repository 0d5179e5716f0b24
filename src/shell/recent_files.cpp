/*
 * Keeps the four recent-file paths in the preferences and rebuilds the File menu entries from
 * them. update_recent_files orders the list, newest first, and rebuild_recent_file_menu turns it
 * into menu items.
 */
#include "shell/recent_files.h"

#include "shell/menu_model.h"
#include "shell/preferences.h"
#include "shell/vocabulary.h"

#include <algorithm>
#include <cctype>

namespace korvel {

namespace {

std::string comparable(const std::string& path) {
    std::string out = trim_text(path);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// A menu caption takes "&" as the mark of its shortcut letter; a path or a
// survey name holding one must show it as it is ("R&D", not "RD" with D
// underlined).
std::string menu_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

}  // namespace

// The search is trimmed and case-insensitive. Entries from the match, or from the last slot when
// there is none, shift down by one. [A,B,C,D] opening C gives [C,A,B,D]; opening E gives
// [E,A,B,C].
void update_recent_files(Preferences& prefs, const std::string& path) {
    auto& files = prefs.recent_files;
    const std::string wanted = comparable(path);
    int found = -1;
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        if (comparable(files[i]) == wanted) {
            found = i;
            break;
        }
    }
    const int last = found >= 0 ? found : static_cast<int>(files.size()) - 1;
    for (int i = last; i > 0; --i) files[i] = files[i - 1];
    // The path is stored as given, untrimmed; only the comparison trims it.
    files[0] = path;
}

void rebuild_recent_file_menu(MenuState& menus, const Preferences& prefs,
                              const std::function<std::string(const std::string&)>& name) {
    auto& items = menus.group(kGroupRecentFiles);
    items.clear();
    menus.show("menu_sep_exit", false);
    for (int i = 0; i < static_cast<int>(prefs.recent_files.size()); ++i) {
        const std::string path = trim_text(prefs.recent_files[i]);
        // The list stops at the first blank entry, so entries after a blank one are not shown.
        if (path.empty()) break;
        // The number after "&" is the shortcut, 1 to 4; the item's id is the entry's index.
        // menu_text doubles each "&" in the name, so "R&D" is shown as written.
        items.push_back({"&" + std::to_string(i + 1) + " " + menu_text(name ? name(path) : path), i, false, true, true});
        menus.show("menu_sep_exit", true);
    }
}

}  // namespace korvel
