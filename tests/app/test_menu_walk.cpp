// Every menu entry a user can choose runs a command, in every database
// state and working mode: none does nothing when chosen.

#include "app/application.h"
#include "whole_program.h"
#include "app/composition.h"
#include "database/ui/file_menu_commands.h"
#include "form_driver.h"
#include "import/batch_import.h"
#include "scripted_interaction.h"
#include "shell/menu_model.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace korvel;
using namespace korvel::ui;

namespace {

// The entries a user can reach and choose, with the submenus that lead there.
void reachable(QMenu* menu, QStringList& out) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
        if (a->menu())
            reachable(a->menu(), out);
        else
            out << a->objectName();
    }
}

}  // namespace

class TestMenuWalk : public QObject {
    Q_OBJECT

    korvel::testing::WholeProgram program_;
    QTemporaryDir& dir_ = program_.dir;
    std::unique_ptr<Application>& app_ = program_.app;
    std::unique_ptr<korvel::testing::ScriptedInteraction>& script_ = program_.script;

    QStringList without_command() {
        QStringList entries;
        for (QAction* top : app_->main_form().menuBar()->actions())
            if (top->menu() && top->isVisible() && top->isEnabled()) reachable(top->menu(), entries);
        QStringList missing;
        for (const QString& name : entries)
            if (!app_->has_command(name.toStdString())) missing << name;
        return missing;
    }

    void walk(const char* state) {
        for (int mode : {kModeImport, kModeOutput, kModeThresholds, kModeStatistics}) {
            app_->set_working_mode(mode);
            const QStringList missing = without_command();
            QVERIFY2(missing.isEmpty(), qPrintable(QString("%1, mode %2: %3")
                                                       .arg(state)
                                                       .arg(mode)
                                                       .arg(missing.join(", "))));
        }
    }

private slots:
    void initTestCase() { QVERIFY(program_.prepare()); }
    void init() { program_.start(); }
    void cleanup() { program_.stop(); }

    void everyChoosableEntryHasACommand() {
        walk("no survey");

        // A survey with readings: lines to delete, time channels to select.
        const QString survey = dir_.filePath("walk.mdb");
        QFile::remove(survey);
        const QString data = QDir::cleanPath(KORVEL_TEST_DATA "/../../import/data");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        QCOMPARE(korvel_batch_main({"-q", "--create", (data + "/survey_dd.iph").toStdString(),
                                    survey.toStdString(), (data + "/dd_two_lines.dmp").toStdString()},
                                   out, err),
                 kBatchOk);
        std::fclose(out);
        std::fclose(err);
        open_survey_file(*app_, survey.toStdString());
        QVERIFY(app_->run.database_open);
        walk("survey with data");

        apply_database_state(app_->menus, DatabaseState::new_database);
        app_->refresh();
        walk("new survey");
    }

    // Controls are found by name: two of one name would send one frame's
    // text to the other (the statistics a-spacing once replaced the import
    // frame's "a Spacing (m)" caption and left its own box empty).
    void everyNamedControlHasItsOwnName() {
        QMap<QString, int> seen;
        const QRegularExpression control("^(Label|Text|Combo|Command|Check|Option|Frame|Grid|List)_");
        for (QWidget* w : app_->main_form().findChildren<QWidget*>())
            if (control.match(w->objectName()).hasMatch()) ++seen[w->objectName()];
        QStringList twice;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            if (it.value() > 1) twice << it.key();
        QVERIFY2(seen.size() > 50, "the frames' controls were not found");
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(", ")));
    }

    // An entry whose command is not built yet says so.
    void anEntryNotBuiltYetSaysSo() {
        const auto& tree = menu_tree();
        for (const auto& def : tree) {
            if (def.kind != MenuKind::command || !not_available_yet(def.name)) continue;
            app_->main_form().action(def.name)->trigger();
            QCOMPARE(script_->messages().back(), not_available_text(def.caption));
            return;
        }
        QSKIP("every entry has its command");
    }
};

QTEST_MAIN(TestMenuWalk)
#include "test_menu_walk.moc"
