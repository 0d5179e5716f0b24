#pragma once
// The menu tree of the main window as data, and the state of every entry
// (caption, enabled, visible, checked). Core commands change the state; the
// main window shows it. Entries are named "menu_..." and the names below are
// the objectName of each QAction, so ui code finds its entry by name.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class MenuKind {
    submenu,    // a menu of its own (top-level menus have an empty parent)
    command,    // an entry that runs a command
    separator,
    group,      // a place for entries added at run time (recent files)
};

struct MenuItemDef {
    std::string name;
    std::string caption;
    std::string parent;  // empty: the menu bar
    MenuKind kind = MenuKind::command;
    bool checkable = false;
    bool checked = false;
    bool visible = true;
    std::string shortcut;  // in Qt's portable text form, e.g. "F1"
};

// The whole tree in display order; a parent always precedes its children.
const std::vector<MenuItemDef>& menu_tree();

// Entries added at run time live in groups, each keyed by the name of the
// submenu (or group placeholder) that holds them. Their actions are named
// group + "_" + position ("menu_recent_files_0").
inline constexpr const char* kGroupOutputVariable = "menu_output_variable";
inline constexpr const char* kGroupOutputValue = "menu_output_value";
inline constexpr const char* kGroupDefaultPlot = "menu_default_plot";
inline constexpr const char* kGroupRecentFiles = "menu_recent_files";
inline constexpr const char* kGroupDeleteLine = "menu_delete_line";
inline constexpr const char* kGroupTimeChannel = "menu_select_time_channel";

struct MenuItemState {
    std::string caption;
    bool enabled = true;
    bool visible = true;
    bool checkable = false;
    bool checked = false;
};

struct RuntimeMenuItem {
    std::string caption;
    int code = 0;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool operator==(const RuntimeMenuItem&) const = default;
};

class MenuState {
public:
    MenuState();  // every entry as the tree defines it

    // Throws std::out_of_range for a name that is not in the tree, so a typo
    // in a command fails loudly in tests instead of silently doing nothing.
    MenuItemState& item(const std::string& name);
    const MenuItemState& item(const std::string& name) const;
    bool has(const std::string& name) const { return items_.count(name) != 0; }

    void enable(const std::string& name, bool on = true) { item(name).enabled = on; }
    void show(const std::string& name, bool on = true) { item(name).visible = on; }
    void check(const std::string& name, bool on = true) { item(name).checked = on; }
    bool enabled(const std::string& name) const { return item(name).enabled; }
    bool visible(const std::string& name) const { return item(name).visible; }
    bool checked(const std::string& name) const { return item(name).checked; }

    void enable_all(std::initializer_list<const char*> names, bool on = true);
    void show_all(std::initializer_list<const char*> names, bool on = true);

    // Run-time entries of a group; created empty on first use.
    std::vector<RuntimeMenuItem>& group(const std::string& name) { return groups_[name]; }
    const std::vector<RuntimeMenuItem>& group(const std::string& name) const;
    // Checks entry `index` of a group and unchecks the others.
    void check_only(const std::string& group, int index);

    // The main window's caption.
    std::string caption = "IP DATABASE";

private:
    std::map<std::string, MenuItemState> items_;
    std::map<std::string, std::vector<RuntimeMenuItem>> groups_;
};

// What is open: nothing, a database just created, an existing database.
enum class DatabaseState { none, new_database, open };

// A rule leaves alone what it does not set.
struct MenuRule {
    std::string name;
    std::optional<bool> enabled;
    std::optional<bool> visible;
};

// The enabled/visible state every database state gives the entries that
// follow it (the others keep theirs).
std::vector<MenuRule> database_menu_rules(DatabaseState state);
void apply_database_state(MenuState& menus, DatabaseState state);

// What an entry whose command is not built yet says when chosen: its
// caption without the access-key marks and the dots, e.g. "Geosoft is not
// available yet".
std::string not_available_text(const std::string& caption);

// "IP DATABASE" alone, or followed by a blank and the open database's path.
std::string main_caption(bool database_open, const std::string& database_path);

}  // namespace korvel
