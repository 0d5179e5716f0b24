// A line load whose query fails leaves the main window usable: the section
// reports the engine's error and the hourglass is gone.

#include "app/application.h"
#include "app/composition.h"
#include "database/engine.h"
#include "database/schema.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

namespace {

// The scripted user, with the hourglass and the disabled window of the
// program's own interaction, so that a busy count left behind shows.
class BusyInTheWindow : public korvel::testing::ScriptedInteraction {
public:
    explicit BusyInTheWindow(Application& app) : app_(app) {}
    void set_busy(bool busy) override {
        ScriptedInteraction::set_busy(busy);
        app_.qt_interaction().set_busy(busy);
    }

private:
    Application& app_;
};

}  // namespace

class TestFailedLineLoad : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString make_survey() {
        const QString file = dir_.filePath("ridge.mdb");
        QFile::remove(file);
        create_database_tables(file.toStdString(), "Dipole-Dipole");
        Database db;
        db.open(file.toStdString());
        add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
        db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
                   "VALUES (1, 'V4.01', 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
        db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType) "
                   "VALUES (1, '100', 25, 'Dipole-Dipole', 'Time Domain')");
        for (int id = 1; id <= 3; ++id) {
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                       "ReadingSense, FieldMask) VALUES (?, '100', ?, 1, 50, 1, 'RAW')",
                       {Value(id), Value(25.0 * id)});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask) "
                       "VALUES (?, '100', ?, 1, 'RAW')",
                       {Value(id), Value(25.0 * id)});
        }
        return file;
    }

private slots:
    void aFailingLoadGivesTheWindowBack() {
        QVERIFY(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        auto app = std::make_unique<Application>();
        connect_commands(*app);
        app->start_up(dir_.path().toStdString());
        BusyInTheWindow answers(*app);
        app->set_interaction(&answers);

        answers.files({make_survey().toStdString()});
        app->main_form().action("menu_open_database")->trigger();
        QVERIFY(app->run.database_open);
        // The readings' level column is gone: the loader's query throws.
        app->survey.db.execute("ALTER TABLE [Readings Data Table] RENAME COLUMN NLevel TO Level");

        app->form["Combo_outputvariable_1"].select_code(2);
        app->form["Combo_outputvalue_1"].selected = 0;
        app->refresh();
        app->main_form().findChild<QPushButton*>("Command_displayresults")->click();

        QVERIFY(!answers.messages().empty());
        const QString shown = QString::fromStdString(answers.messages().back());
        QVERIFY2(shown.startsWith("An error occured while generating data: "), qPrintable(shown));
        QVERIFY(app->main_form().isEnabled());
        QVERIFY(!answers.busy());
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        app->set_interaction(nullptr);
        app->survey.db.close();
        app.reset();
    }
};

QTEST_MAIN(TestFailedLineLoad)
#include "test_failed_line_load.moc"
