// The thresholds frame on a survey opened in the program: the default set
// applied with "Apply Thresholds", the counts shown, an edit marking them
// stale and "Cancel Changes" bringing the stored set back.

#include "app/application.h"
#include "app/composition.h"
#include "database/threshold_file.h"
#include "form_driver.h"
#include "import/batch_import.h"
#include "qc/batch_masks.h"
#include "qc/threshold_frame.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace korvel;
using namespace korvel::ui;

// Each test slot gets a new Application from init and loses it in cleanup. dir_ lasts the whole
// run and holds both the config folder and the imported survey file.
class TestThresholdFrame : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    // Handed to the application in init as its interaction. Tests queue file choices and button
    // answers on it before the step that asks for them, then read the shown messages and question
    // texts back from it.
    testing::ScriptedInteraction answers_;

    template <class T>
    T* in_main(const char* name) { return testing::main_control<T>(*app_, name); }
    QString text(const char* label) { return in_main<QLabel>(label)->text(); }
    // Runs one SQL query on the open survey and returns its single value, so labels can be checked
    // against the data directly.
    long long count(const std::string& sql) { return app_->survey.db.scalar_long(sql); }
    void menu(const char* name) { app_->main_form().action(name)->trigger(); }

    // A survey of the test dump, imported the way korvel-batch does it.
    std::string make_survey() {
        // The import data folder sits three levels above KORVEL_TEST_DATA, so the survey is built
        // from the same dump the import tests use.
        const std::string data = QDir::cleanPath(KORVEL_TEST_DATA "/../../../import/data").toStdString();
        const std::string mdb = dir_.filePath("grid.mdb").toStdString();
        // Every test imports into the same grid.mdb path in dir_, so any earlier file is removed
        // first.
        QFile::remove(QString::fromStdString(mdb));
        // The batch run's output and error streams go to temporary files that are closed unread;
        // only its exit status is used.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = korvel_batch_main({"--create=" + data + "/survey_dd.iph", mdb, data + "/dd_two_lines.dmp"},
                                             out, err, {}, {}, apply_batch_masks);
        std::fclose(out);
        std::fclose(err);
        // An empty path marks a failed import, and each caller checks for it with QVERIFY before
        // going on.
        return status == 0 ? mdb : std::string{};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // XDG_CONFIG_HOME is pointed into dir_, so settings the application writes during the run
        // land in the temporary folder.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }
    void init() {
        answers_ = testing::ScriptedInteraction{};
        app_ = std::make_unique<Application>();
        connect_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        app_->main_form().resize(1100, 760);
        app_->set_interaction(&answers_);
    }
    void cleanup() {
        // The survey is open only if the test got as far as opening it; a failed import leaves it
        // closed.
        if (app_->survey.db.is_open()) app_->survey.db.close();
        app_.reset();
    }

    void default_set_applied_then_edited_and_cancelled() {
        const std::string mdb = make_survey();
        QVERIFY(!mdb.empty());
        // The queued file is the one the open-database command, triggered next, picks up.
        answers_.files({mdb});
        menu("menu_open_database");
        // On failure, the last message the application showed becomes the failure text, or an
        // empty text if it showed none.
        QVERIFY2(app_->run.database_open, answers_.messages().empty() ? "" : answers_.messages().back().c_str());
        menu("menu_threshold_display");
        QVERIFY(in_main<QGroupBox>("Frame_thresholds")->isVisible());
        QVERIFY(!in_main<QGroupBox>("Frame_typeb")->isVisible());

        // Loading the default set names it DEFAULT, puts the current minimum 2 in the first
        // threshold box and fills in its description.
        menu("menu_thresholds_default");
        QCOMPARE(text("Label_currentmask"), QString("DEFAULT"));
        QCOMPARE(in_main<QLineEdit>("Text_threshold_0")->text(), QString("2"));
        QCOMPARE(in_main<QLineEdit>("Text_maskdescription")->text(), QString("Typical Survey Thresholds"));
        QVERIFY(in_main<QLineEdit>("Text_threshold_5")->isHidden());  // time domain: no SEM

        // Clicking maska (Apply Thresholds) fills the counts. The pass count must equal every row
        // of the readings table. Each mask label must equal the rows whose mask column starts with
        // SKP, using the * wildcard in LIKE. The first threshold label must equal the readings
        // with current above -99999 and below 2.
        QTest::mouseClick(in_main<QPushButton>("maska"), Qt::LeftButton);
        const long long readings = count("SELECT COUNT(*) FROM [Readings Data Table]");
        QCOMPARE(text("Label_numpass"), QString::number(readings));
        QCOMPARE(text("Label_nummask_0"),
                 QString::number(count("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_A LIKE 'SKP*'")));
        QCOMPARE(text("Label_nummask_1"),
                 QString::number(count("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_B LIKE 'SKP*'")));
        QCOMPARE(text("Label_thresholdmask_0"),
                 QString::number(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE TransmitterCurrent > -99999 "
                                       "AND TransmitterCurrent < 2")));
        // A CurrentMin of 2 in the Mask Definition Table shows the applied set was written to the
        // database, not only shown.
        QCOMPARE(count("SELECT CurrentMin FROM [Mask Definition Table]"), 2LL);
        QVERIFY(in_main<QPushButton>("Command_displayresults")->isEnabled());

        // Screenshots are taken only when KORVEL_SCREENSHOTS names a folder. processEvents lets
        // pending layout and paint run before each grab. The last click goes back to Type A, so
        // the rest of the test sees the frame as it was.
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/thresholds_applied.png"));
            QTest::mouseClick(in_main<QPushButton>("Command_showtypeb"), Qt::LeftButton);
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/thresholds_type_b.png"));
            QTest::mouseClick(in_main<QPushButton>("Command_showtypea"), Qt::LeftButton);
        }

        // An edit of the default set: counts gone, the set unnamed, Cancel offered.
        auto* box = in_main<QLineEdit>("Text_threshold_1");
        // selectAll followed by keyClicks replaces the box's text with 30, each character arriving
        // as a key event as typing would.
        box->selectAll();
        QTest::keyClicks(box, "30");
        QCOMPARE(text("Label_currentmask"), QString());
        QCOMPARE(text("Label_numpass"), QString());
        QVERIFY(in_main<QPushButton>("Command_cancelchanges")->isEnabled());
        // Applying it asks whether to apply it without a file; Cancel applies nothing.
        answers_.answer(Answer::cancel);
        QTest::mouseClick(in_main<QPushButton>("maska"), Qt::LeftButton);
        QCOMPARE(answers_.texts().back(), std::string(kApplyWithoutFileQuestion));
        // CurrentMin still being 2 shows that nothing from the edited set reached the database.
        QCOMPARE(count("SELECT CurrentMin FROM [Mask Definition Table]"), 2LL);

        QTest::mouseClick(in_main<QPushButton>("Command_cancelchanges"), Qt::LeftButton);
        // Cancel Changes brings back the stored 20 (not the typed 30) and the DEFAULT name, then
        // disables itself.
        QCOMPARE(box->text(), QString("20"));
        QCOMPARE(text("Label_currentmask"), QString("DEFAULT"));
        QVERIFY(!in_main<QPushButton>("Command_cancelchanges")->isEnabled());
    }

    // "Show Type B" makes stale survey figures again and shows those of the
    // chosen variable beside the Type B thresholds.
    void show_type_b_brings_the_survey_figures_up_to_date() {
        const std::string mdb = make_survey();
        QVERIFY(!mdb.empty());
        answers_.files({mdb});
        menu("menu_open_database");
        QVERIFY(app_->run.database_open);
        menu("menu_threshold_display");
        // Every apparent resistivity is set to 42 and statistics_current is cleared. The stored
        // figures are then stale with a known answer: mean and maximum must both come out as 42
        // once recomputed.
        app_->survey.db.execute("UPDATE [Readings Data Table] SET ApparentResistivity = 42");
        app_->run.statistics_current = false;
        QTest::mouseClick(in_main<QPushButton>("Command_showtypeb"), Qt::LeftButton);
        QVERIFY(in_main<QGroupBox>("Frame_typeb")->isVisible());
        QVERIFY(in_main<QGroupBox>("Frame_statvariable")->isVisible());
        QCOMPARE(in_main<QComboBox>("Combo_maskvariable")->currentText(), QString("Apparent Resistivity (ohm.m)"));
        QCOMPARE(text("Label_meanvar"), QString("42"));
        QCOMPARE(text("Label_maxvar"), QString("42"));
        // statistics_current being true again shows that Show Type B recomputed the figures.
        QVERIFY(app_->run.statistics_current);
    }
};

QTEST_MAIN(TestThresholdFrame)
#include "test_threshold_frame_ui.moc"
