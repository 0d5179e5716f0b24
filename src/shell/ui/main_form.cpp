/*
 * Builds the main window's menu bar from the menu tree and keeps maps from menu names to actions,
 * submenus and group places. apply copies a MenuState onto those actions on each call and rebuilds
 * the run-time entries of every group, whose clicks call the handler registered with on_group with
 * the entry's position. The close box and resizes are passed on to the optional close_requested
 * and resized callbacks.
 */
#include "shell/ui/main_form.h"

#include "shell/ui/main_menu.h"
#include "shell/ui/qt_interaction.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <set>

namespace korvel::ui {

namespace {

// Groups whose entries carry a check mark.
bool group_is_checkable(const std::string& group) {
    // Run-time entries of these groups are checkable; those of every other group are plain.
    return group == kGroupOutputVariable || group == kGroupOutputValue ||
           group == kGroupDefaultPlot || group == kGroupTimeChannel;
}

}  // namespace

MainForm::MainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("mainform");
    setWindowTitle("IP DATABASE");

    // A submenu that is some entry's parent is an ordinary submenu; one with no children in the
    // tree becomes the place of the group of the same name.
    std::set<std::string> parents_with_children;
    for (const auto& def : menu_tree())
        if (!def.parent.empty()) parents_with_children.insert(def.parent);

    for (const auto& def : menu_tree()) {
        // at() throws unless the parent submenu came earlier in the tree, so the tree must list
        // each parent before its children.
        QMenu* parent_menu = def.parent.empty() ? nullptr : menus_.at(def.parent).data();
        const auto add = [&](QAction* a) {
            if (parent_menu)
                parent_menu->addAction(a);
            else
                menuBar()->addAction(a);
        };
        switch (def.kind) {
            case MenuKind::submenu: {
                auto* m = new QMenu(to_qt(def.caption), parent_menu ? static_cast<QWidget*>(parent_menu)
                                                                    : menuBar());
                m->setObjectName(to_qt(def.name));
                // Naming the submenu's action too lets action(name) find it and lets apply set its
                // caption and visibility.
                m->menuAction()->setObjectName(to_qt(def.name));
                add(m->menuAction());
                menus_[def.name] = m;
                actions_[def.name] = m->menuAction();
                // A group placed in its own submenu has no anchor, so its entries are appended at
                // the end.
                if (!parents_with_children.count(def.name)) groups_[def.name].menu = m;
                break;
            }
            case MenuKind::command: {
                auto* a = new QAction(to_qt(def.caption), this);
                a->setObjectName(to_qt(def.name));
                a->setCheckable(def.checkable);
                a->setChecked(def.checked);
                if (!def.shortcut.empty()) a->setShortcut(QKeySequence(to_qt(def.shortcut)));
                add(a);
                actions_[def.name] = a;
                break;
            }
            case MenuKind::separator: {
                auto* a = new QAction(this);
                a->setSeparator(true);
                a->setObjectName(to_qt(def.name));
                add(a);
                actions_[def.name] = a;
                break;
            }
            case MenuKind::group: {
                // An invisible anchor: the group's entries go in front of it.
                auto* a = new QAction(this);
                a->setObjectName(to_qt(def.name));
                a->setVisible(false);
                add(a);
                actions_[def.name] = a;
                // The group's entries go into the parent menu, each inserted in front of this
                // anchor.
                groups_[def.name].menu = parent_menu;
                groups_[def.name].before = a;
                break;
            }
        }
        // A group's anchor never shows; its entries do.
        actions_.at(def.name)->setVisible(def.kind != MenuKind::group && def.visible);
    }

    working_ = new MainMenu(this);
    setCentralWidget(working_);
    statusBar()->setSizeGripEnabled(true);
}

// The map holds only the tree's entries; run-time entries such as "group_2" are found by
// objectName among the window's children.
QAction* MainForm::action(const std::string& name) const {
    const auto it = actions_.find(name);
    if (it != actions_.end()) return it->second.data();
    // Run-time entries: group + "_" + position.
    return findChild<QAction*>(to_qt(name));
}

QMenu* MainForm::menu(const std::string& name) const {
    const auto it = menus_.find(name);
    return it == menus_.end() ? nullptr : it->second.data();
}

void MainForm::on_group(const std::string& group, std::function<void(int)> handler) {
    group_handlers_[group] = std::move(handler);
}

// shown caches the last items, so an unchanged list costs one comparison. Going from 3 entries to
// 4 deletes all three actions and creates group_0 to group_3; keeping the count only updates texts
// and states.
void MainForm::rebuild_group(const std::string& group, const std::vector<RuntimeMenuItem>& items) {
    auto& place = groups_.at(group);
    if (place.shown == items) return;
    // Same entries: update in place; otherwise build them anew.
    if (place.actions.size() != items.size()) {
        for (auto& a : place.actions) delete a.data();
        place.actions.clear();
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            auto* a = new QAction(this);
            a->setObjectName(to_qt(group + "_" + std::to_string(i)));
            a->setCheckable(group_is_checkable(group));
            // The handler is looked up at click time by group name, so a handler set or replaced
            // with on_group after the entries exist is still used.
            connect(a, &QAction::triggered, this, [this, group, i] {
                const auto h = group_handlers_.find(group);
                if (h != group_handlers_.end() && h->second) h->second(i);
            });
            if (place.before)
                place.menu->insertAction(place.before, a);
            else
                place.menu->addAction(a);
            place.actions.push_back(a);
        }
    }
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        QAction* a = place.actions[i];
        a->setText(to_qt(items[i].caption));
        a->setChecked(items[i].checked);
        a->setEnabled(items[i].enabled);
        a->setVisible(items[i].visible);
    }
    place.shown = items;
}

// Every tree entry must have an action, since at() throws otherwise; group anchors are skipped
// here and handled by rebuild_group below.
void MainForm::apply(const MenuState& menus) {
    for (const auto& def : menu_tree()) {
        QAction* a = actions_.at(def.name);
        const auto& s = menus.item(def.name);
        if (def.kind == MenuKind::group) continue;
        // Separators keep no caption.
        if (def.kind != MenuKind::separator) a->setText(to_qt(s.caption));
        a->setVisible(s.visible);
        a->setEnabled(s.enabled);
        // Checked state is applied only to checkable actions, so a plain entry ignores it.
        if (a->isCheckable()) a->setChecked(s.checked);
    }
    for (const auto& [group, place] : groups_) rebuild_group(group, menus.group(group));
    // The caption is set only when it differs from the current title.
    if (windowTitle() != to_qt(menus.caption)) setWindowTitle(to_qt(menus.caption));
}

void MainForm::closeEvent(QCloseEvent* event) {
    // Without a handler the close goes ahead; a handler answering false keeps the window open.
    if (close_requested && !close_requested())
        event->ignore();
    else
        event->accept();
}

void MainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (resized) resized();
}

}  // namespace korvel::ui
