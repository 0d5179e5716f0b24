// The Output menu on a survey holding two imported lines: each entry sets
// the frame up for its kind, "Output to File" writes the files, and an
// archive written here builds a new survey through File -> Archive File.
// Zonge output of a RIP survey from the menu writes the same files as
// korvel-batch.

#include "database/line_info.h"
#include "../rip_survey_file.h"
#include "form_driver.h"
#include "scripted_interaction.h"
#include "app/application.h"
#include "app/composition.h"
#include "import/batch_import.h"
#include "output/batch_export.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <memory>

using namespace korvel;
using namespace korvel::ui;

// Each test gets a fresh Application from init() and drives it through its menus and controls,
// while answers_ stands in for every dialog. Files written to dir_ outlast a single test, so
// init() deletes the ones tests rely on being absent. cleanup() closes the survey database before
// the Application is destroyed.
class TestOutputCommands : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Created in init() and reset in cleanup(), so no survey, frame state or output grid carries
    // over from one test to the next.
    std::unique_ptr<Application> app_;
    // Queued file choices, yes/no answers, text inputs and line-form callbacks are used up in the
    // order the dialogs ask for them, and every message shown is recorded. init() replaces it so
    // that leftover queued answers cannot feed the next test.
    testing::ScriptedInteraction answers_;

    // Finds a control on the main form by its object name, using the same names the form gives its
    // widgets.
    template <class T>
    T* in_main(const char* name) { return testing::main_control<T>(*app_, name); }

    // Joins the recorded messages with newlines. Tests check the latest one with endsWith or
    // split('\n').last(), so the order of messages matters.
    QString messages() const {
        QStringList out;
        for (const auto& m : answers_.messages()) out << QString::fromStdString(m);
        return out.join('\n');
    }
    // Runs a single-value query on the open survey, so it needs survey_with_two_lines or an opened
    // database first.
    long long count(const std::string& sql) { return app_->survey.db.scalar_long(sql); }

    // Builds hill.iph and hill.mdb through File -> New, then imports the two-line dipole-dipole
    // dump. Each queued answer has to be in place before the action that consumes it.
    void survey_with_two_lines() {
        answers_.files({dir_.filePath("hill.iph").toStdString()});
        // Queued rather than called here, so it runs only when the event loop turns, which happens
        // after the new-survey action below has started.
        QTimer::singleShot(0, [this] { testing::fill_new_survey_header(*app_, "Dipole-Dipole"); });
        app_->main_form().action("menu_new_database")->trigger();
        QTest::mouseClick(in_main<QPushButton>("Command_createdatabase"), Qt::LeftButton);
        QVERIFY(app_->run.database_open);
        const std::string file = QDir::cleanPath(KORVEL_TEST_DATA "/../../../import/data/dd_two_lines.dmp").toStdString();
        // The dump file to import, followed by one line-information form answer per line in the
        // file (two of them).
        answers_.files({file});
        auto done = [this](LineInfoForm& f) { return f.done(answers_); };
        answers_.line_form(done).line_form(done);
        QTest::mouseClick(in_main<QPushButton>("Command_selectipfile"), Qt::LeftButton);
        // 24 readings across the two imported lines; the later tests take this survey as their
        // starting point.
        QCOMPARE(count("SELECT COUNT(*) FROM [Readings Data Table]"), 24LL);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Points the application's per-user settings at the temporary folder, so a run neither
        // reads nor changes the real user's configuration.
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
    }
    void init() {
        answers_ = testing::ScriptedInteraction{};
        app_ = std::make_unique<Application>();
        connect_commands(*app_);
        // start_up runs before set_interaction, so anything start_up would ask is not answered
        // from this test's script.
        app_->start_up(dir_.path().toStdString());
        app_->main_form().resize(1100, 760);
        app_->set_interaction(&answers_);
        // Removing these first means, for example, that the archive test's copy.mdb and the RIP
        // build always start from nothing.
        for (const char* f : {"hill.mdb", "hill.iph", "hill.xyz", "hill.ipa", "copy.mdb", "copy.iph", "rip.mdb", "rip.iph"})
            QFile::remove(dir_.filePath(f));
    }
    void cleanup() {
        // The database is closed while the Application still exists, so its own shutdown never
        // runs with a survey left open.
        if (app_->survey.db.is_open()) app_->survey.db.close();
        app_.reset();
    }

    void xyz_menu_sets_up_the_frame_and_writes_the_chosen_line() {
        survey_with_two_lines();
        app_->main_form().action("menu_output_xyz")->trigger();
        QCOMPARE(in_main<QGroupBox>("Frame_xyzoutput")->title(), QString("XYZ output"));
        QVERIFY(in_main<QWidget>("Grid_xyzvals")->isVisible());
        QVERIFY(!in_main<QWidget>("Frame_uncertainty")->isVisible());

        // An empty list is refused before any dialog.
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        // With no variable in the grid, the output is refused before any file dialog opens, so no
        // file answer is queued for it.
        QCOMPARE(messages().split('\n').last(), QString("No data variables have been selected"));

        app_->output_grid.set_variable(1, 2, 2);  // apparent resistivity, mean
        app_->output_grid.set_variable(2, 1, 1);
        app_->output_grid.set_value(2, kValueMedian);
        // Triggering the entry again is what makes the line list show after variables have been
        // added.
        app_->main_form().action("menu_output_xyz")->trigger();  // shows the list again
        auto* lines = in_main<QComboBox>("Combo_linelist_0");
        lines->setCurrentIndex(lines->findText("100N"));
        answers_.files({dir_.filePath("hill.xyz").toStdString()});
        // The count stands in the frame while the closing message shows.
        QString count_while_done_showed;
        answers_.on_message = [&](const std::string& text) {
            if (text == "Data output completed") count_while_done_showed = in_main<QLabel>("Label_numout")->text();
        };
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        answers_.on_message = nullptr;
        QVERIFY2(messages().endsWith("Data output completed"), qPrintable(messages()));
        QFile xyz(dir_.filePath("hill.xyz"));
        QVERIFY(xyz.open(QIODevice::ReadOnly));
        // The XYZ file uses CRLF line endings. Splitting on "\r\n" and skipping empty parts leaves
        // one entry per written row.
        const QStringList rows = QString::fromLatin1(xyz.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY2(rows.first().startsWith("/   LocalX    LocalY"), qPrintable(rows.first()));
        // Lines starting with "/" are headers and lines starting with "LINE" are line titles.
        // Everything else counts as a data row, and the label must report exactly that many.
        const long data_rows = std::count_if(rows.begin(), rows.end(), [](const QString& r) {
            return !r.startsWith("/") && !r.startsWith("LINE");
        });
        QCOMPARE(in_main<QLabel>("Label_numout")->text(), QString::number(data_rows));
        QCOMPARE(count_while_done_showed, QString::number(data_rows));
        QVERIFY(data_rows > 0);

        // Screenshots are taken only when KORVEL_SCREENSHOTS names a folder; without it the test
        // does no drawing at all.
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/output_xyz.png"));
            app_->main_form().action("menu_output_ubc")->trigger();
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/output_ubc.png"));
        }
    }

    // The grid and the variable list agree: a new row's in-cell list shows
    // nothing until a choice is made, and the lists above the grid write
    // into the selected row.
    void lists_above_the_grid_edit_its_selected_row() {
        survey_with_two_lines();
        app_->main_form().action("menu_output_xyz")->trigger();
        auto* grid = in_main<QTableWidget>("Grid_xyzvals");
        // Emitting the signal directly opens the row's in-cell list without needing a real mouse
        // position.
        emit grid->cellClicked(0, 0);
        auto* in_cell = qobject_cast<QComboBox*>(grid->cellWidget(0, 0));
        QVERIFY(in_cell);
        QCOMPARE(in_cell->currentText(), QString());
        // Opening the in-cell list must not create an entry; the grid gains a row only when a
        // choice is made.
        QVERIFY(app_->output_grid.entries().empty());
        // Closes the popup that the click opened, so the later changes go through the lists above
        // the grid.
        in_cell->hidePopup();

        auto* variable = in_main<QComboBox>("Combo_outputvariable_0");
        auto* value = in_main<QComboBox>("Combo_outputvalue_0");
        variable->setCurrentIndex(2);  // apparent resistivity
        // setCurrentIndex does not emit activated; the test emits it as a user's choice would, and
        // only that writes into the grid.
        emit variable->activated(2);
        QCOMPARE(app_->output_grid.entries().size(), size_t{1});
        QCOMPARE(grid->item(0, 0)->text(), variable->itemText(2));
        const int median = value->findText("Median");
        value->setCurrentIndex(median);
        emit value->activated(median);
        // A value chosen after the variable edits the selected row instead of adding a new one.
        QCOMPARE(app_->output_grid.entries().size(), size_t{1});  // the same row, not a second one
        QCOMPARE(grid->item(0, 1)->text(), QString("Median"));

        // Another row: a click on it, then the lists show that row's choices.
        emit grid->cellClicked(1, 1);
        // The grid's selected() counts rows from 1, so clicking widget row index 1 selects row 2.
        QCOMPARE(app_->output_grid.selected(), 2);
        variable->setCurrentIndex(1);
        emit variable->activated(1);
        QCOMPARE(app_->output_grid.entries().size(), size_t{2});
        emit grid->cellClicked(0, 1);
        // Clicking the first row loads its stored choices back into the lists: variable index 2
        // and the value Median.
        QCOMPARE(variable->currentIndex(), 2);
        QCOMPARE(value->currentText(), QString("Median"));

        answers_.files({dir_.filePath("hill.xyz").toStdString()});
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Data output completed"), qPrintable(messages()));
    }

    // Geosoft output always asks where to write, as XYZ output does.
    void geosoft_output_always_shows_the_file_dialog() {
        survey_with_two_lines();
        app_->main_form().action("menu_output_geosoft")->trigger();
        app_->output_grid.set_variable(1, 2, 2);
        auto* lines = in_main<QComboBox>("Combo_linelist_2");
        lines->setCurrentIndex(lines->findText("100N"));
        const std::string chosen = dir_.filePath("chosen.dat").toStdString();
        // A text answer is queued after the file choice for the prompt the Geosoft output raises
        // once a file has been chosen.
        answers_.files({chosen}).input(std::string("100"));
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Data output completed"), qPrintable(messages()));
        QVERIFY(QFile::exists(QString::fromStdString(chosen)));
    }

    void res2dinv_menu_shows_the_layout_without_an_error_floor_and_writes_the_layout_chosen() {
        survey_with_two_lines();
        app_->main_form().action("menu_output_res2dinv")->trigger();
        // A Res2dinv file holds no errors; the choices are titled by their format.
        QVERIFY(!in_main<QWidget>("Frame_error_floor")->isVisible());
        QCOMPARE(in_main<QGroupBox>("Frame_outputvariable")->title(), QString("Res2dinv output"));
        QVERIFY(in_main<QWidget>("Combo_res2dinv_layout")->isVisible());
        QVERIFY(!in_main<QWidget>("Frame_uncertainty")->isVisible());
        QVERIFY(!in_main<QWidget>("Grid_xyzvals")->isVisible());
        auto* lines = in_main<QComboBox>("Combo_linelist_0");
        lines->setCurrentIndex(lines->findText("100N"));
        auto* layout = in_main<QComboBox>("Combo_res2dinv_layout");
        layout->setCurrentIndex(layout->findText("Classic (dipole-dipole type 3, pole-dipole type 6)"));
        answers_.files({dir_.filePath("hill.dat").toStdString()});
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Data output completed"), qPrintable(messages()));
        QFile dat(dir_.filePath("hill.dat"));
        QVERIFY(dat.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromLatin1(dat.readAll()).split("\r\n");
        // The "Classic" layout writes 3 on the third row for this dipole-dipole survey, as its
        // menu text names.
        QCOMPARE(rows.value(2), QString("3"));
        QVERIFY(in_main<QLabel>("Label_numout")->text().toInt() > 0);

        // The unified entry keeps the floor box and drops the layout.
        app_->main_form().action("menu_output_unified")->trigger();
        QVERIFY(in_main<QWidget>("Frame_error_floor")->isVisible());
        QCOMPARE(in_main<QGroupBox>("Frame_outputvariable")->title(), QString("Unified data output (pyGIMLi/BERT)"));
        QVERIFY(!in_main<QWidget>("Combo_res2dinv_layout")->isVisible());
        app_->main_form().action("menu_output_ubc")->trigger();
        QVERIFY(!in_main<QWidget>("Frame_error_floor")->isVisible());
        QVERIFY(in_main<QWidget>("Option_ubcout_2")->isVisible());
    }

    void an_archive_builds_the_same_survey_again() {
        survey_with_two_lines();
        app_->main_form().action("menu_output_archive")->trigger();
        answers_.files({dir_.filePath("hill.ipa").toStdString()});
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Data output completed"), qPrintable(messages()));
        // Snapshot of readings and masks taken before the archive is imported, to compare against
        // the rebuilt survey.
        const auto readings = app_->survey.db.query("SELECT * FROM [Readings Data Table] ORDER BY ID");
        const auto masks = app_->survey.db.query("SELECT * FROM [Mask Flag Table] ORDER BY ID");

        // The open survey closes only when the user agrees to it.
        answers_.answer(Answer::no);
        app_->main_form().action("menu_import_archive")->trigger();
        QVERIFY(app_->run.database_open);
        QVERIFY(app_->run.database_path.find("hill.mdb") != std::string::npos);
        QVERIFY2(answers_.texts().back().find("closes the open survey hill.mdb") != std::string::npos,
                 answers_.texts().back().c_str());

        // "Yes" to closing the survey, then the archive to read and the new database to build from
        // it, in the order the dialogs ask for them.
        answers_.answer(Answer::yes).files({dir_.filePath("hill.ipa").toStdString()}).files({dir_.filePath("copy.mdb").toStdString()});
        app_->main_form().action("menu_import_archive")->trigger();
        QVERIFY2(app_->run.database_open, qPrintable(messages()));
        QVERIFY(app_->run.database_path.find("copy.mdb") != std::string::npos);
        QCOMPARE(app_->survey.db.query("SELECT * FROM [Readings Data Table] ORDER BY ID").size(), readings.size());
        // Full row equality, IDs included, so the rebuilt survey must keep reading IDs and values
        // unchanged.
        QVERIFY(app_->survey.db.query("SELECT * FROM [Readings Data Table] ORDER BY ID") == readings);
        QVERIFY(app_->survey.db.query("SELECT * FROM [Mask Flag Table] ORDER BY ID") == masks);
        QCOMPARE(app_->lines.lines.size(), size_t{2});
    }

    // A survey made from a receiver file by korvel-batch, opened here: the
    // unified output offers the whole survey ("ALL") and leaving out
    // negative apparent resistivities, and writes what
    // `korvel-batch --export=unified --negative-rhoa=drop` writes.
    void unified_output_of_a_receiver_survey_writes_what_the_batch_writes() {
        const std::string mdb = dir_.filePath("sting.mdb").toStdString();
        const std::string batch_ohm = dir_.filePath("batch.ohm").toStdString();
        // Temporary streams that take in the batch runs' console output so it stays out of the
        // test log.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // Builds sting.mdb from the receiver file through the batch entry point before the GUI
        // opens it.
        QCOMPARE(korvel_batch_main({"-q", "--new=" + mdb, KORVEL_RECEIVER_DATA "/sting_pole_dipole_3d.stg"}, out, err), 0);
        app_->main_form().show();
        answers_.files({mdb});
        app_->main_form().action("menu_open_database")->trigger();
        QVERIFY2(app_->run.database_open, qPrintable(messages()));
        {
            ExportOptions o;
            ExportRequest request;
            request.kind = OutputKind::unified;
            request.path = batch_ohm;
            o.exports = {request};
            o.drop_negative_rhoa = true;
            // The batch-style export runs on the database the GUI has open, so both files come
            // from the same data.
            QCOMPARE(run_exports(app_->survey.db, o, out, err, true), 0);
        }
        std::fclose(out);
        std::fclose(err);

        app_->main_form().action("menu_output_unified")->trigger();
        auto* lines = in_main<QComboBox>("Combo_linelist_0");
        QCOMPARE(lines->itemText(0), QString("ALL"));
        // "ALL" for the whole survey, plus the one line the receiver file holds.
        QCOMPARE(lines->count(), 2);  // and the file's one line
        // A resistivity-only survey: the lines, but no chargeability to choose.
        QVERIFY(lines->isVisible());
        QVERIFY(!in_main<QWidget>("Combo_outputvariable_3")->isVisible());
        auto* drop = in_main<QCheckBox>("Check_drop_negative_rhoa");
        QVERIFY(drop->isVisible());
        QCOMPARE(in_main<QLabel>("Label_error_model")->text(), QString("Errors from"));
        lines->setCurrentIndex(0);
        drop->setChecked(true);
        const std::string menu_ohm = dir_.filePath("menu.ohm").toStdString();
        answers_.files({menu_ohm});
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        // 938 of the file's 3122 measurements have a negative apparent resistivity.
        QVERIFY2(messages().endsWith("938 data with a negative apparent resistivity left out of the unified data "
                                     "file\nData output completed"),
                 qPrintable(messages()));
        auto text = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        QVERIFY(!text(menu_ohm).empty());
        // The menu output and the batch export must match byte for byte, including the left-out
        // count and the row order.
        QCOMPARE(QString::fromStdString(text(menu_ohm)), QString::fromStdString(text(batch_ohm)));

        // Other outputs neither offer it nor take "ALL" for a line.
        app_->main_form().action("menu_output_xyz")->trigger();
        QVERIFY(!drop->isVisible());
        QVERIFY(lines->findText("ALL") < 0);
    }

    // A complex-resistivity RIP survey, built and written by korvel-batch,
    // then opened here: Output -> Zonge writes the whole survey, every
    // receiver, and the same files as the batch command.
    void zonge_menu_on_a_rip_survey_writes_what_the_batch_writes() {
        const std::string data = QDir::cleanPath(KORVEL_TEST_DATA "/../../../import/data").toStdString() + "/";
        const std::string iph = dir_.filePath("rip.iph").toStdString(), mdb = dir_.filePath("rip.mdb").toStdString();
        // Writes batch.avg and batch.mde while building the survey; the menu files are compared
        // against these.
        const testing::BatchRun batch =
            testing::build_rip_survey(data, iph, mdb, dir_.filePath("batch.avg").toStdString());
        QVERIFY2(batch.status == kBatchOk, batch.errors.c_str());

        app_->main_form().show();
        answers_.files({mdb});
        app_->main_form().action("menu_open_database")->trigger();
        QVERIFY2(app_->run.database_open, qPrintable(messages()));
        // The Zonge entry is checked as enabled first, so a failure here reports the messages
        // instead of a silent no-op trigger.
        QVERIFY2(app_->main_form().action("menu_output_zonge")->isEnabled(), qPrintable(messages()));
        app_->main_form().action("menu_output_zonge")->trigger();
        auto* value = in_main<QComboBox>("Combo_outputvalue_0");
        QVERIFY2(value->isVisible(), qPrintable(messages()));
        // A RIP survey is written whole, so no line list is offered, unlike the dipole-dipole
        // outputs.
        QVERIFY(!in_main<QWidget>("Combo_linelist_0")->isVisible());  // a RIP survey is written whole
        value->setCurrentIndex(value->findText("Mean"));
        const std::string menu_avg = dir_.filePath("menu.avg").toStdString();
        answers_.files({menu_avg});
        QTest::mouseClick(in_main<QPushButton>("Command_output_data_to_file"), Qt::LeftButton);
        QVERIFY2(messages().endsWith("Data output completed"), qPrintable(messages()));
        auto text = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // One database, one day: the two writes agree byte for byte.
        for (const char* ext : {".avg", ".mde"}) {
            const std::string from_menu = text(dir_.filePath(QString("menu") + ext).toStdString());
            const std::string from_batch = text(dir_.filePath(QString("batch") + ext).toStdString());
            QVERIFY2(!from_menu.empty(), ext);
            QCOMPARE(QString::fromStdString(from_menu), QString::fromStdString(from_batch));
        }
        // The second receiver must be present, proving the menu wrote every receiver and not just
        // the first.
        QVERIFY(text(menu_avg).find(" 2001 ") != std::string::npos);  // the second receiver is there
    }
};

// QTEST_MAIN supplies the QApplication the widgets need and runs each private slot as a test, with
// init and cleanup around each one.
QTEST_MAIN(TestOutputCommands)
#include "test_output_commands.moc"
