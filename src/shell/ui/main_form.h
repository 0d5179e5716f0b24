#pragma once
// mainform: the main window. It carries the menus built from the core's
// menu tree and holds the working form. Every QAction's objectName is its
// menu name ("menu_open_database"), so any ui code finds an entry with
// action("menu_...") and connects to it (usually through
// ShellApp::on_command, which adds the common handling).

#include "shell/menu_model.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

class QMenu;
class QAction;

namespace korvel::ui {

class MainMenu;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr);

    // The entry of that name; nullptr when there is none.
    QAction* action(const std::string& name) const;
    // The submenu of that name; nullptr when there is none.
    QMenu* menu(const std::string& name) const;
    MainMenu* working_form() const { return working_; }

    // Shows the core's menu state: captions, enabled, visible, checked, and
    // the run-time entries of every group (named group + "_" + position).
    void apply(const MenuState& menus);

    // Called with the position of a run-time entry when it is chosen.
    void on_group(const std::string& group, std::function<void(int)> handler);

    // The close box: asks the handler whether the run may end.
    std::function<bool()> close_requested;
    // Resize of the main window, after Qt has resized it.
    std::function<void()> resized;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild_group(const std::string& group, const std::vector<RuntimeMenuItem>& items);

    MainMenu* working_ = nullptr;
    std::map<std::string, QPointer<QAction>> actions_;
    std::map<std::string, QPointer<QMenu>> menus_;
    // Where a group's entries go: its own submenu, or before an anchor entry.
    struct GroupPlace {
        QMenu* menu = nullptr;
        QAction* before = nullptr;
        std::vector<QPointer<QAction>> actions;
        std::vector<RuntimeMenuItem> shown;
    };
    std::map<std::string, GroupPlace> groups_;
    std::map<std::string, std::function<void(int)>> group_handlers_;
};

}  // namespace korvel::ui
