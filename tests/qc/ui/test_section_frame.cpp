// The section frame on an opened survey: Display Results, the grid and its
// colour classes, the histogram and its print, the station listing, the
// repeat editor's hook and Done.
#include "app/application.h"
#include "app/composition.h"
#include "database/engine.h"
#include "database/schema.h"
#include "qc/ui/pseudosection_view.h"
#include "qc/ui/qc_app.h"
#include "qc/ui/section_frame.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"
#include "shell/file_paths.h"
#include "shell/ui/main_menu.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

// Each private slot is one QtTest case, run on a fresh Application that init builds and cleanup
// tears down. The helpers above the slots look widgets up by object name under the main form, and
// findChild returns null when no such widget is there.
class TestSectionFrame : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Rebuilt in init for every test, so no open database, section or menu state carries from one
    // case to the next; the temporary directory, by contrast, lives as long as the test object.
    std::unique_ptr<Application> app_;
    // Scripted answers: paths queued with files() answer the next file dialogs, and every message
    // the application shows is collected for the checks; cleanup replaces it with an empty one.
    korvel::testing::ScriptedInteraction answers_;

    // Takes the first SectionFrame under the main form; the tests call it only after Display
    // Results has run.
    SectionFrame* frame() { return app_->main_form().findChild<SectionFrame*>(); }
    QPushButton* button(const char* name) { return app_->main_form().findChild<QPushButton*>(name); }
    // Display text of one grid cell; means come formatted to eight characters with two decimals,
    // e.g. "   10.00" for 10.
    QString text(int row, int column) {
        return frame()->model()->data(frame()->model()->index(row, column), Qt::DisplayRole).toString();
    }

    // Line 100: eleven stations on levels 1 and 2 with resistivities 10 .. 120
    // (two readings at the first, one of them reversed); line 200: one station.
    QString make_survey() {
        // The temporary directory is shared by every test of this object, so the old file is
        // removed first and each call writes a new survey instead of adding rows to the last one.
        const QString file = dir_.filePath("ridge.mdb");
        QFile::remove(file);
        create_database_tables(file.toStdString(), "Dipole-Dipole");
        Database db;
        db.open(file.toStdString());
        add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
        db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
                   "VALUES (1, 'V4.01', 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
        int id = 1;
        for (const char* line : {"100", "200"})
            db.execute("INSERT INTO [Line List Table] (ID, Line, MachineEPROM, aSpacing, ArrayType, DataType) "
                       "VALUES (?, ?, 'V6', 25, 'Dipole-Dipole', 'Time Domain')",
                       {Value(id++), Value(line)});
        // The counter restarts as the reading ID, so readings and their mask rows share IDs 1, 2,
        // 3 in insertion order, which the mask update below relies on.
        id = 1;
        // Each reading gets a Mask Flag row with the same ID, line, plot point and level and every
        // mask RAW.
        const auto add = [&db, &id](const char* line, double pp, int n, double rho, int sense) {
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                       "ReadingSense, FieldMask, TransmitterCurrent) VALUES (?, ?, ?, ?, ?, ?, 'RAW', 1.5)",
                       {Value(id), Value(line), Value(pp), Value(n), Value(rho), Value(sense)});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, Mask_B, "
                       "Mask_C, Mask_D) VALUES (?, ?, ?, ?, 'RAW', 'RAW', 'RAW', 'RAW', 'RAW')",
                       {Value(id), Value(line), Value(pp), Value(n)});
            ++id;
        };
        // Two readings in the same cell (plot point 0, n=1) with opposite sense: their mean is
        // still 10, and the station listing shows both.
        add("100", 0, 1, 10, 1);
        add("100", 0, 1, 10, -1);
        // s/2 is integer division, so s=1..11 gives plot points 0,0,25,25,...,125,125 while 1+s%2
        // alternates n=2 and n=1; e.g. s=3 gives plot point 25, n=2, 40 ohm.m. Six plot points by
        // two levels make the 2 by 6 grid, and twelve readings less the shared cell make eleven
        // stations.
        for (int s = 1; s < 12; ++s)
            if (s != 6) add("100", 25.0 * (s / 2), 1 + s % 2, 10.0 * (s + 1), 1);  // n=1 at 75 left empty
        add("200", 0, 1, 55, 1);
        // ID 3 is the loop's first reading (s=1): plot point 0, n=2, 20 ohm.m, the cell Select
        // Data later marks as failed.
        db.execute("UPDATE [Mask Flag Table] SET Mask_A = 'SKPA' WHERE ID = 3");  // n=2 at 0 failed Type A
        return file;
    }

    void open(const QString& file) {
        // Queues the survey path as the answer to the Open Database file dialog.
        answers_.files({file.toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        // Any message raised while opening fails the test, and the first one is printed with the
        // failure.
        QVERIFY2(answers_.messages().empty(), answers_.messages().empty() ? "" : answers_.messages()[0].c_str());
    }

    // Variable "Apparent Resistivity", value "Mean", then Display Results.
    void display_mean_resistivity() {
        app_->form["Combo_outputvariable_1"].select_code(2);
        app_->form["Combo_outputvalue_1"].selected = 0;
        app_->refresh();
        button("Command_displayresults")->click();
    }

private slots:
    // QtTest runs this before each test: commands are wired before start_up, and the scripted
    // interaction is set last so the dialogs the test raises go to answers_.
    void init() {
        app_ = std::make_unique<Application>();
        connect_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        app_->set_interaction(&answers_);
    }
    // QtTest runs this after each test: the interaction is detached first, the database is closed
    // only if the test left it open, and the answers are reset so queued files and messages do not
    // reach the next test.
    void cleanup() {
        app_->set_interaction(nullptr);
        if (app_->survey.db.is_open()) app_->close_database();
        app_.reset();
        answers_ = korvel::testing::ScriptedInteraction{};
    }

    void displayResultsShowsTheSectionOverTheWorkingForm() {
        open(make_survey());
        display_mean_resistivity();
        QVERIFY(answers_.messages().empty());
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_section"));
        QVERIFY(!app_->menus.visible("menu_database"));
        QVERIFY(!app_->menus.visible("menu_statistics"));
        SectionModel* model = frame()->model();
        // Row 0 is n=1 and row 1 is n=2; the six columns are plot points 0 to 125 in steps of 25,
        // so column 1 is headed 25.0.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), 6);
        QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "25.0");
        QCOMPARE(model->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "n=2");
        // Cell (0,0) averages the two 10s; cell (1,5) is plot point 125, n=2, from s=11, so
        // 10*(11+1) = 120.
        QCOMPARE(text(0, 0), "   10.00");
        QCOMPARE(text(1, 0), "   20.00");
        QCOMPARE(text(1, 5), "  120.00");
        QVERIFY(frame()->grid()->isVisible());

        // The legend says what the cell codes mean.
        auto* codes = app_->main_form().findChild<QLabel*>("Label_cell_legend");
        QVERIFY(codes && codes->isVisible());
        QVERIFY2(codes->text().contains("TN:"), qPrintable(codes->text()));

        // Colour Section: cells drawn in their class colours; its histogram
        // shows from there too
        QVERIFY(button("Command_colsect_0")->isEnabled());
        QVERIFY(button("Command_hist")->isEnabled());
        // Colour Section turns colours on and swaps its button for Command_colsect_1, which turns
        // them off again.
        QTest::mouseClick(button("Command_colsect_0"), Qt::LeftButton);
        QVERIFY(button("Command_colsect_1")->isVisible());
        QVERIFY(!button("Command_colsect_0")->isVisible());
        QVERIFY(button("Command_hist")->isEnabled());
        const QModelIndex lowest = model->index(0, 0), highest = model->index(1, 5);
        // With colours on, the lowest value (10) is drawn blue and the highest (120) red.
        QCOMPARE(model->data(lowest, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        QCOMPARE(model->data(highest, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QTest::mouseClick(button("Command_hist"), Qt::LeftButton);
        QVERIFY(frame()->histogram_showing());
        QTest::mouseClick(button("Command_sect"), Qt::LeftButton);
        QVERIFY(!frame()->histogram_showing());
        QTest::mouseClick(button("Command_colsect_1"), Qt::LeftButton);
        // With colours off, the foreground role holds no value at all rather than a default
        // colour.
        QVERIFY(!model->data(lowest, Qt::ForegroundRole).isValid());

        // Display Histogram and back; Print prints the histogram while it shows
        QTest::mouseClick(button("Command_hist"), Qt::LeftButton);
        QVERIFY(frame()->histogram_showing());
        QVERIFY(app_->histogram_visible());
        QCOMPARE(frame()->histogram()->plottableCount(), 4);
        const QString pdf = dir_.filePath("histogram.pdf");
        // Printing goes to a PDF in the temporary directory; a file over 1000 bytes shows that the
        // histogram was drawn into it.
        app_->printer().setOutputFormat(QPrinter::PdfFormat);
        app_->printer().setOutputFileName(pdf);
        app_->main_form().action("menu_print")->trigger();
        QVERIFY(QFileInfo(pdf).size() > 1000);
        QTest::mouseClick(button("Command_sect"), Qt::LeftButton);
        QVERIFY(!frame()->histogram_showing());

        // Done: menus back, the working mode under it again
        QTest::mouseClick(button("Command_done_section"), Qt::LeftButton);
        QVERIFY(app_->working_form().showing_frame() != "Frame_section");
        QVERIFY(app_->menus.visible("menu_database"));
        // After Done the model no longer holds the section's two rows.
        QCOMPARE(model->rowCount(), 1);
    }

    void stationClickListsReadingsAndDoubleClickOpensTheEditor() {
        open(make_survey());
        display_mean_resistivity();
        QTableView* grid = frame()->grid();
        // Cell (0,0) is plot point 0, n=1, where the two readings of opposite sense sit.
        const QRect first = grid->visualRect(frame()->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
        QTableWidget* list = frame()->station_values();
        QVERIFY(list->isVisible());
        // One list row per reading in the clicked cell, so the duplicate pair gives two rows.
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(1, 1)->text(), "Tx>Rx");
        QCOMPARE(list->item(0, 2)->text(), "10");

        std::pair<int, int> opened{0, 0};
        // The editor hook is replaced by a lambda that records its arguments, so the call is seen
        // without any editor opening.
        app_->open_station_editor = [&opened](int n, int p) { opened = {n, p}; };
        const QRect cell = grid->visualRect(frame()->model()->index(1, 2));
        // a double click follows a press on the same cell
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        // Cell (1,2) is n=2 at plot point 50; the hook gets level 2 and 3, one more than the grid
        // column.
        QCOMPARE(opened, std::make_pair(2, 3));
        // an empty cell opens nothing
        opened = {0, 0};
        // Cell (0,3) is n=1 at plot point 75, the reading the loop skipped with s=6.
        const QPoint empty = grid->visualRect(frame()->model()->index(0, 3)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, empty);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, empty);
        QCOMPARE(opened, std::make_pair(0, 0));
    }

    void aChoiceOfLineBuildsTheSectionAgain() {
        open(make_survey());
        display_mean_resistivity();
        auto* lines = app_->main_form().findChild<QComboBox*>("Combo_linelist_1");
        QVERIFY(lines->isVisible());
        lines->setCurrentIndex(lines->findText("200"));
        QCOMPARE(frame()->model()->columnCount(), 1);
        QCOMPARE(text(0, 0), "   55.00");
        // one value: no colour classes, the buttons stay disabled
        QVERIFY(!button("Command_colsect_0")->isEnabled());
        QVERIFY(!button("Command_hist")->isEnabled());
        // The data-locations button stays hidden on this dipole-dipole survey; the gradient test
        // below shows it.
        QVERIFY(!button("Command_data_locations")->isVisible());
    }

    void pseudosectionBesideTheSectionOpensStationsAndSavesPictures() {
        // The window is shown and exposed so the pseudosection plot gets a real size for station
        // pixels and the saved picture.
        app_->main_form().resize(1100, 700);
        app_->main_form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app_->main_form()));
        open(make_survey());
        display_mean_resistivity();
        auto* pseudo = app_->main_form().findChild<PseudosectionView*>();
        QVERIFY(pseudo);
        QCOMPARE(pseudo->section().stations.size(), std::size_t{11});
        QCOMPARE(pseudo->section().title, std::string("Line 100: Apparent Resistivity (ohm.m), Mean"));
        frame()->views()->setCurrentWidget(pseudo);
        // Events are processed so the switch to the pseudosection view takes effect before the
        // click.
        QApplication::processEvents();

        // A click on the station at 25, n=2 opens plot-point index 2, level 2.
        std::pair<int, int> opened{0, 0};
        app_->open_station_editor = [&opened](int n, int p) { opened = {n, p}; };
        const auto& stations = pseudo->section().stations;
        const auto at = std::find_if(stations.begin(), stations.end(),
                                     [](const PseudosectionStation& st) { return st.x == 25 && st.n == 2; });
        QVERIFY(at != stations.end());
        // Clicks at the pixel the view reports for that station, found by its position in
        // stations.
        QTest::mouseClick(pseudo->plot(), Qt::LeftButton, {}, pseudo->station_pixel(static_cast<int>(at - stations.begin())));
        QCOMPARE(opened, std::make_pair(2, 2));

        // Save Picture writes the view shown, proposed by line and view beside the survey.
        const std::string png = dir_.filePath("ridge pseudosection.png").toStdString();
        answers_.files({png});
        button("Command_save_picture")->click();
        // The dialog proposes a name built from line and view, not the chosen file, and starts in
        // the survey's folder.
        QCOMPARE(answers_.last_file_request().file_name, std::string("Line 100 pseudosection.png"));
        QCOMPARE(answers_.last_file_request().initial_folder, file_folder(dir_.filePath("ridge.mdb").toStdString()));
        // The saved PNG is twice the plot widget's size in each dimension.
        QCOMPARE(QImage(QString::fromStdString(png)).size(), pseudo->plot()->size() * 2);
        // Back to the first view before Display Histogram, so the histogram is the view that is
        // saved.
        frame()->views()->setCurrentIndex(0);
        button("Command_hist")->click();
        const std::string pdf = dir_.filePath("hist.pdf").toStdString();
        answers_.files({pdf});
        button("Command_save_picture")->click();
        // proposed in the format last chosen
        QCOMPARE(answers_.last_file_request().file_name, std::string("Line 100 histogram.png"));
        // The PDF answer is written even though a .png name was proposed.
        QVERIFY(QFile::exists(QString::fromStdString(pdf)));
        QVERIFY(answers_.messages().empty());

        QTest::mouseClick(button("Command_done_section"), Qt::LeftButton);
        // Done clears the pseudosection's stations as well as the grid.
        QVERIFY(pseudo->section().stations.empty());
    }

    // The File menu over a section is the main window's: the same entries in
    // the same places, and opening a survey from there ends the section.
    void fileMenuOverASectionIsTheMainWindows() {
        const QString file = make_survey();
        open(file);
        // Lists visible File menu entries in order, separators as "-", so both the entries and
        // their places are compared.
        const auto entries = [this] {
            QStringList shown;
            for (QAction* a : app_->main_form().menu("menu_file")->actions())
                if (a->isVisible()) shown << (a->isSeparator() ? QString("-") : a->text());
            return shown;
        };
        const QStringList main_window = entries();
        // More than two entries keeps the later comparison from passing on two nearly empty menus.
        QVERIFY(main_window.size() > 2);
        QVERIFY(main_window.contains(QString("&Open Database ...")));
        display_mean_resistivity();
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_section"));
        QCOMPARE(entries(), main_window);

        // Opening the same survey again from the menu while the section shows ends the section and
        // brings the database and statistics menus back.
        open(file);
        QVERIFY(app_->working_form().showing_frame() != "Frame_section");
        QVERIFY(app_->menus.visible("menu_database"));
        QVERIFY(app_->menus.visible("menu_statistics"));
        QCOMPARE(entries(), main_window);
    }

    void selectDataMarksTheStationsThatMeetIt() {
        open(make_survey());
        display_mean_resistivity();
        QTest::mouseClick(button("Command_select_data"), Qt::LeftButton);
        auto* selection = app_->main_form().findChild<QWidget*>("Frame_select_data");
        QVERIFY(selection->isVisible());
        // While the selection frame is open, Done and the variable choice are disabled.
        QVERIFY(!button("Command_done_section")->isEnabled());
        QVERIFY(!app_->main_form().findChild<QComboBox*>("Combo_outputvariable_1")->isEnabled());
        // Failed Type A matches only ID 3, the SKPA mask, so the n=2 cell at plot point 0 turns
        // red while n=1 at 0 stays uncoloured.
        app_->main_form().findChild<QCheckBox*>("Check_failed_A")->click();
        QTest::mouseClick(button("Command_select_apply"), Qt::LeftButton);
        QVERIFY(!selection->isVisible());
        QVERIFY(button("Command_done_section")->isEnabled());
        SectionModel* model = frame()->model();
        QCOMPARE(model->data(model->index(1, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QVERIFY(!model->data(model->index(0, 0), Qt::ForegroundRole).isValid());
        // an end block below the start is refused and the stored block put back
        QTest::mouseClick(button("Command_select_data"), Qt::LeftButton);
        auto* end = app_->main_form().findChild<QLineEdit*>("Text_select_block_1");
        const QString stored = end->text();
        // The start block is set on app_->form only, and the end block both in the widget and on
        // the form; editingFinished is emitted by hand because setText does not emit it.
        app_->form["Text_select_block_0"].text = "5";
        end->setFocus();
        end->setText("2");
        app_->form["Text_select_block_1"].text = "2";
        emit end->editingFinished();
        QCOMPARE(answers_.messages().back(), std::string("End block must not be less than start block"));
        // After the refusal the end block holds its earlier text again.
        QCOMPARE(end->text(), stored);
        QTest::mouseClick(button("Command_select_cancel"), Qt::LeftButton);
        QVERIFY(!selection->isVisible());
    }

    void gradientSurveyShowsEveryReceiverLineWithDataLocations() {
        const QString file = dir_.filePath("grad.mdb");
        QFile::remove(file);
        create_database_tables(file.toStdString(), "Gradient Array");
        {
            // Scoped so this Database object is destroyed before the application opens the file.
            Database db;
            db.open(file.toStdString());
            add_data_type_columns(db, "Time Domain", "Gradient Array");
            db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
                       "VALUES (1, 'V4.01', 'Time Domain', 'Gradient Array', 'IPR-12')");
            int id = 1;
            for (int rx : {900, 1000, 1100}) {
                const std::string line = std::to_string(rx) + "E";
                // The Line List ID is the receiver number itself.
                db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType) "
                           "VALUES (?, ?, 25, 'Gradient Array', 'Time Domain')",
                           {Value(rx), Value(line)});
                for (int k = 0; k < 8; ++k, ++id) {
                    const double pp = -100 + 25.0 * k;
                    // NLevel and BaseLine both carry the receiver number; resistivity is 100 +
                    // rx/10 + k, so 900E at k=0 gives 190.
                    db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, BaseLine, "
                               "TransmitterLine, C1, C2, P1, P2, ApparentResistivity, ReadingSense, FieldMask, "
                               "TransmitterCurrent) VALUES (?, ?, ?, ?, ?, 1000, -1000, 1000, ?, ?, ?, 1, 'RAW', 2)",
                               {Value(id), Value(line), Value(pp), Value(rx), Value(rx), Value(pp - 12.5),
                                Value(pp + 12.5), Value(100.0 + rx / 10.0 + k)});
                    db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, "
                               "Mask_B, Mask_C, Mask_D) VALUES (?, ?, ?, ?, 'RAW', 'RAW', 'RAW', 'RAW', 'RAW')",
                               {Value(id), Value(line), Value(pp), Value(rx)});
                }
            }
        }
        open(file);
        display_mean_resistivity();
        QVERIFY(answers_.messages().empty());
        SectionModel* model = frame()->model();
        // One row per receiver line, 1100E first and 900E last, and eight columns for the plot
        // points.
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 8);
        QCOMPARE(model->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "1100E");
        QCOMPARE(model->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(), "900E");
        QCOMPARE(text(2, 0), "  190.00");
        QVERIFY(button("Command_data_locations")->isVisible());
        // The line list is hidden because every receiver line shows at once.
        QVERIFY(!app_->main_form().findChild<QComboBox*>("Combo_linelist_1")->isVisible());
        QVERIFY(button("Command_colsect_0")->isEnabled());
        // The screenshot is taken only when KORVEL_SCREENSHOTS names a folder; otherwise the test
        // ends here.
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (!folder.isEmpty()) {
            app_->main_form().resize(1000, 600);
            button("Command_colsect_0")->click();
            QApplication::processEvents();
            QVERIFY(app_->main_form().grab().save(folder + "/section_gradient.png"));
        }
    }

    void noVariableIsRefusedWithItsMessage() {
        open(make_survey());
        // Selection -1 means no variable is chosen, and Display Results answers with exactly one
        // message.
        app_->form["Combo_outputvariable_1"].selected = -1;
        button("Command_displayresults")->click();
        QCOMPARE(answers_.messages().size(), std::size_t{1});
        QCOMPARE(answers_.messages()[0], std::string("Please select which variable to display"));
    }

    void screenshots() {
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        // Skipped unless a folder is named; each grab saves the whole main form as a PNG in that
        // folder.
        if (folder.isEmpty()) QSKIP("KORVEL_SCREENSHOTS not set");
        // KORVEL_SURVEY names a real survey (bench_section writes one); else the test survey.
        const QString survey = qEnvironmentVariable("KORVEL_SURVEY");
        app_->main_form().resize(1200, 760);
        app_->main_form().show();
        open(survey.isEmpty() ? make_survey() : survey);
        display_mean_resistivity();
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/section_data.png"));
        const QRect first = frame()->grid()->visualRect(frame()->model()->index(3, 40));
        QTest::mouseClick(frame()->grid()->viewport(), Qt::LeftButton, {}, first.center());
        button("Command_colsect_0")->click();
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/section_colour.png"));
        // Colours are turned off and the selection is cancelled before the next grab, so each
        // picture shows one state.
        button("Command_colsect_1")->click();
        button("Command_select_data")->click();
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/section_select.png"));
        button("Command_select_cancel")->click();
        button("Command_hist")->click();
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/section_histogram.png"));
        button("Command_sect")->click();
        frame()->views()->setCurrentWidget(app_->main_form().findChild<PseudosectionView*>());
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/section_pseudosection.png"));
    }
};

QTEST_MAIN(TestSectionFrame)
#include "test_section_frame.moc"
