// A survey named on the program's command line opens as File > Open opens it.

#include "app/application.h"
#include "whole_program.h"
#include "app/composition.h"
#include "database/ui/file_menu_commands.h"
#include "form_driver.h"
#include "import/batch_import.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

class TestCommandLineOpen : public QObject {
    Q_OBJECT

    korvel::testing::WholeProgram program_;
    // References into program_, so the tests reach its folder, application and scripted answers
    // directly. They must follow program_, because members are initialised in declaration order.
    QTemporaryDir& dir_ = program_.dir;
    std::unique_ptr<Application>& app_ = program_.app;
    std::unique_ptr<korvel::testing::ScriptedInteraction>& script_ = program_.script;

private slots:
    // Prepares the program once, then starts and stops it around every test function.
    void initTestCase() { QVERIFY(program_.prepare()); }
    void init() { program_.start(); }
    void cleanup() { program_.stop(); }

    void aSurveyOpensOnTheStatisticsFrame() {
        const QString file = dir_.filePath("north.mdb");
        // Removes any earlier file so the survey is written afresh.
        QFile::remove(file);
        korvel::testing::write_gradient_survey(file.toStdString());

        open_survey_file(*app_, file.toStdString());

        // No message means the open went through without a dialog.
        QVERIFY(script_->messages().empty());
        QVERIFY(app_->run.database_open);
        QCOMPARE(app_->main_form().windowTitle(), "IP DATABASE " + file);
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_store_3"));
        QVERIFY(app_->main_form().action("menu_statistics")->isEnabled());
        // The open made the backup copy, as File > Open does.
        QVERIFY(QFile::exists(dir_.filePath("north.bak")));
        // A screenshot is saved only when KORVEL_SCREENSHOTS names a folder.
        if (const QString shots = qEnvironmentVariable("KORVEL_SCREENSHOTS"); !shots.isEmpty())
            app_->main_form().grab().save(shots + "/command_line_open.png");
    }

    // The import frame's array type follows the opened survey: its one
    // entry, left free while no readings are stored and fixed after.
    void theImportFramesArrayTypeFollowsTheSurvey() {
        const QString empty = dir_.filePath("empty.mdb");
        QFile::remove(empty);
        korvel::testing::write_gradient_survey(empty.toStdString());
        const QString stored = dir_.filePath("stored.mdb");
        QFile::remove(stored);
        const QString data = QDir::cleanPath(KORVEL_TEST_DATA "/../../import/data");
        // Temporary files take the batch importer's output and errors, so nothing reaches the test
        // log.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // Creates stored.mdb from a dipole-dipole header and two lines of readings, giving a
        // survey with stored data beside the empty gradient one.
        QCOMPARE(korvel_batch_main({"-q", "--create", (data + "/survey_dd.iph").toStdString(), stored.toStdString(),
                                    (data + "/dd_two_lines.dmp").toStdString()},
                                   out, err),
                 kBatchOk);
        std::fclose(out);
        std::fclose(err);

        auto* arrays = korvel::testing::main_control<QComboBox>(*app_, "Combo_arraytype");
        struct Case { QString file; QString array; bool enabled; };
        // An empty gradient survey leaves its one array type free to change; a dipole-dipole
        // survey with readings fixes it.
        for (const Case& c : {Case{empty, "Gradient Array", true}, Case{stored, "Dipole-Dipole", false}}) {
            open_survey_file(*app_, c.file.toStdString());
            QVERIFY2(app_->run.database_open, qPrintable(c.file));
            app_->main_form().action("menu_import_ip_data")->trigger();
            // The combo holds only the opened survey's array type.
            QCOMPARE(arrays->count(), 1);
            QCOMPARE(arrays->currentText(), c.array);
            QCOMPARE(arrays->isEnabled(), c.enabled);
        }
        // The statistics frame's a spacing lands in its own box, not on the
        // import frame's caption.
        app_->main_form().action("menu_statistics")->trigger();
        // The spacing shows in the statistics box, while the import frame's label keeps its
        // caption.
        QCOMPARE(korvel::testing::main_control<QLabel>(*app_, "Label_aspacing")->text(), QString("25"));
        QCOMPARE(korvel::testing::main_control<QLabel>(*app_, "Label_surveyaspacing")->text(), QString("a Spacing (m)"));
    }

    // Each row names a file in the temporary folder and the one message its open must give.
    void aBadFileGivesTheOpensMessageAndTheOpeningFrame_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.mdb" << "The specified database file no longer exists";
        QTest::newRow("not mdb") << "north.txt" << "Database filename extension must be MDB";
    }

    void aBadFileGivesTheOpensMessageAndTheOpeningFrame() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        open_survey_file(*app_, dir_.filePath(name).toStdString());
        // Exactly one message is expected, and it must be the row's text.
        QCOMPARE(script_->messages().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(script_->messages().front()), message);
        QVERIFY(!app_->run.database_open);
        // A failed open leaves no database open: the title carries no file name and the opening
        // frame shows.
        QCOMPARE(app_->main_form().windowTitle(), QString("IP DATABASE"));
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_open"));
    }
};

QTEST_MAIN(TestCommandLineOpen)
#include "test_command_line_open.moc"
