// The repeat editor's window on an opened survey: clicks on its code
// columns, the toggle boxes, stepping, Done, Cancel and Esc, checked
// against what the survey file holds afterwards.
#include "app/application.h"
#include "app/composition.h"
#include "database/engine.h"
#include "database/schema.h"
#include "qc/repeat_graph.h"
#include "qc/threshold_frame.h"
#include "qc/ui/repeat_editor_frame.h"
#include "qc/ui/repeat_graph_view.h"
#include "scripted_interaction.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"
#include "shell/ui/plot_info_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <memory>

using namespace korvel;
using namespace korvel::ui;

namespace {

// Every code of every Mask Flag row, in ID order.
std::vector<std::string> all_codes(Database& db) {
    // Each row becomes one pipe-joined string, so comparing two such vectors catches any change to
    // any mask column of any reading, as well as a row added or lost.
    std::vector<std::string> codes;
    for (const auto& row : db.query("SELECT ID, FieldMask, Mask_A, Mask_B, Mask_C, Mask_D, Mask_U, Mask_UA, Mask_UB, "
                                    "Mask_UC, Mask_UD FROM [Mask Flag Table] ORDER BY ID")) {
        std::string line;
        // A NULL is spelled "<null>" so that it never compares equal to an empty text value.
        for (const auto& v : row) line += (v.is_null() ? std::string("<null>") : v.as_text()) + "|";
        codes.push_back(line);
    }
    return codes;
}

// A new time-domain IPR-12 survey file of one array type with one line.
void create_survey(Database& db, const QString& file, const std::string& array_type, const std::string& line) {
    // dir_ lives for the whole run and the same file names are reused by later test functions, so
    // any earlier survey file is removed before the tables are created afresh.
    QFile::remove(file);
    create_database_tables(file.toStdString(), array_type);
    db.open(file.toStdString());
    add_data_type_columns(db, "Time Domain", array_type);
    // The header row carries the survey's data type, array type and receiver model; the array type
    // is bound so the header matches the tables built for it.
    db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
               "VALUES (1, 'V4.01', 'Time Domain', ?, 'IPR-12')",
               {Value(array_type)});
    // One line-list row per survey; every helper that builds a survey passes the same array type
    // here and to the header.
    db.execute("INSERT INTO [Line List Table] (ID, Line, MachineEPROM, aSpacing, ArrayType, DataType) "
               "VALUES (1, ?, 'V6', 25, ?, 'Time Domain')",
               {Value(line), Value(array_type)});
}

}  // namespace

// init builds a fresh Application before each test function and cleanup tears it down after, so no
// test sees another's open survey, thresholds or hooks; only dir_ and its files outlive a
// function.
class TestRepeatEditorFrame : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<Application> app_;
    // Answers the application's prompts from a script: files() queues the names handed to file
    // choosers, messages() collects what was shown, and on_yield, when set, runs each time a long
    // load yields.
    korvel::testing::ScriptedInteraction answers_;
    // Filled by the repeat_editor_closed hook that the tests install; each Done or Cancel that
    // hands the station back adds one (n, p) pair.
    std::vector<std::pair<int, int>> closed_;  // stations the section was handed back

    RepeatEditorFrame* frame() { return repeat_editor_frame(*app_); }
    QTableView* grid() { return frame()->readings_grid(); }
    // Display-role text of a grid cell, exactly as the user sees it, including leading spaces and
    // markers such as "*".
    QString cell(int r, int c) { return grid()->model()->index(r, c).data().toString(); }
    // Searches the whole main form by object name; findChild gives nullptr for a name that is not
    // there, so a renamed button fails at the call that uses it.
    QPushButton* button(const char* name) { return app_->main_form().findChild<QPushButton*>(name); }
    // Reads straight from the survey file rather than from the editor, so checks see what was
    // saved. The column name is pasted into the SQL because a name cannot be bound; only literal
    // names are passed.
    std::string stored(int id, const char* column) {
        return app_->survey.db.scalar("SELECT " + std::string(column) + " FROM [Mask Flag Table] WHERE ID = ?",
                                      {Value(id)}).as_text();
    }
    // Scrolls first so the cell has an on-screen rectangle, then clicks the viewport, which is the
    // widget a table view takes its mouse events on.
    void press(int row, int column, Qt::MouseButton b = Qt::LeftButton) {
        const QModelIndex index = grid()->model()->index(row, column);
        grid()->scrollTo(index);
        QTest::mouseClick(grid()->viewport(), b, {}, grid()->visualRect(index).center());
    }

    // Line 100, time domain, IPR-12. Station (plot point 0, n 1) holds
    // readings 1-3, the third at 0.5 A; station (25, 1) readings 4-5;
    // station (50, 2) reading 6.
    QString make_survey() {
        const QString file = dir_.filePath("repeats.mdb");
        Database db;
        create_survey(db, file, "Dipole-Dipole", "100");
        struct R { double pp; int n; double res; double current; };
        // Three stations: (0, 1) gets readings 1-3, (25, 1) readings 4-5 and (50, 2) reading 6.
        // Only reading 3 carries 0.5 A, under the 1 A minimum that open_station applies.
        const R readings[] = {{0, 1, 10, 1.5}, {0, 1, 20, 1.5}, {0, 1, 30, 0.5},
                              {25, 1, 40, 1.5}, {25, 1, 44, 1.5}, {50, 2, 50, 1.5}};
        // Each reading and its mask row get the same ID, which stored() and the expected codes
        // rely on.
        int id = 1;
        for (const R& r : readings) {
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                       "Mx, TotalChargeability, ReadingDateTime, FieldMask, TransmitterCurrent, NumberCycles, "
                       "BlockNumber) VALUES (?, '100', ?, ?, ?, 5, 7, 45000.5, 'RAW', ?, 8, 1)",
                       {Value(id), Value(r.pp), Value(r.n), Value(r.res), Value(r.current)});
            // Every mask row starts as RAW in Mask_A to Mask_D and four spaces in each user
            // column; four spaces is what an untouched user column reads back as.
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, Mask_B, "
                       "Mask_C, Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, '100', ?, ?, 'RAW', "
                       "'RAW', 'RAW', 'RAW', 'RAW', '    ', '    ', '    ', '    ', '    ')",
                       {Value(id), Value(r.pp), Value(r.n)});
            ++id;
        }
        return file;
    }

    // Opens the survey, applies a minimum current of 1 A (reading 3 fails
    // Type A) and opens the editor on station (n, p) of line 100.
    void open_station(int n, int p) {
        // The file name is queued before the menu fires so the open chooser receives it; an empty
        // message list afterwards means the open went through.
        answers_.files({make_survey().toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        QVERIFY(answers_.messages().empty());
        // Setting values[0] alone is what makes reading 3 fail, since 0.5 < 1.0; regenerate_masks
        // returning 0 and Mask_A of reading 3 reading "SKPA" confirm the codes were written before
        // the line is loaded.
        app_->thresholds.values[0] = 1.0;
        auto c = app_->threshold_context();
        QCOMPARE(regenerate_masks(c), 0);
        QCOMPARE(stored(3, "Mask_A"), std::string("SKPA"));
        // The line has to be in line_arrays before a station editor can open on it.
        QCOMPARE(load_survey_line(app_->survey.db, app_->line_arrays, app_->line_load_survey(), "100", "",
                                  app_->interaction()),
                 0);
        // The hook is installed before the editor opens so that every close is recorded in
        // closed_.
        app_->repeat_editor_closed = [this](int n, int p) { closed_.emplace_back(n, p); };
        // p is counted from 1 along the line's plot points, so open_station(1, 1) opens plot point
        // 0 at n 1 with its three readings, and plot point index 2 is plot point 25.
        app_->open_station_editor(n, p);
        app_->refresh();
        // Lets queued layout and show events run so the grid has real cell rectangles before
        // press() clicks.
        QApplication::processEvents();
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_repeat"));
    }

    // A RIP survey, line R1, channel entries "IP Az :  0" and "IP Az :  90".
    // Transmitter 1, azimuth 0: receiver 10 (readings 1-3) and 11;
    // transmitter 1, azimuth 90: receiver 11 only; transmitter 2, azimuth
    // 0: receiver 10 (two readings) and 42 receivers of 100 readings, so
    // that loading it yields.
    QString make_rip_survey() {
        const QString file = dir_.filePath("rip.mdb");
        Database db;
        create_survey(db, file, "RIP", "R1");
        // About 4,200 rows are inserted here, so they go into one transaction: one commit instead
        // of one per statement.
        db.begin();
        // Two receiver locations, at azimuth 0 and at 90; these become the two channel entries the
        // RIP test expects.
        db.execute("INSERT INTO [Receiver Location Table] (ID, RxEast, RxNorth, RxElevation, RxAzimuth) "
                   "VALUES (1, 0, 0, 0, 0), (2, 0, 0, 0, 90)");
        int id = 1;
        // Captures id by reference so the reading and its mask row share an ID across all calls.
        // Every reading sits at plot point 1, n 1; the transmitter, receiver and azimuth tell the
        // stations apart.
        const auto add = [&](int tx, int rx, double azimuth, double res) {
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                       "ReadingDateTime, FieldMask, TransmitterCurrent, NumberCycles, BlockNumber, TxID, RxID, "
                       "RxAzimuth, ReadingDataType) VALUES (?, 'R1', 1, 1, ?, 45000.5, 'RAW', 1.5, 8, 1, ?, ?, ?, "
                       "'IP')",
                       {Value(id), Value(res), Value(tx), Value(rx), Value(azimuth)});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, Mask_B, "
                       "Mask_C, Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, 'R1', 1, 1, 'RAW', "
                       "'RAW', 'RAW', 'RAW', 'RAW', '    ', '    ', '    ', '    ', '    ')",
                       {Value(id)});
            ++id;
        };
        // This order fixes the IDs: receiver 10 of transmitter 1 gets 1-3, receiver 11 gets 4 at
        // azimuth 0 and 5 at azimuth 90, and receiver 10 of transmitter 2 gets 6 and 7.
        for (double res : {10.0, 11.0, 12.0}) add(1, 10, 0, res);
        add(1, 11, 0, 20);
        add(1, 11, 90, 30);
        add(2, 10, 0, 40);
        add(2, 10, 0, 41);
        // Receivers 100 to 141 each get 100 readings, 4,200 in all, all under transmitter 2.
        for (int rx = 100; rx < 142; ++rx)
            for (int k = 0; k < 100; ++k) add(2, rx, 0, 50 + k);
        db.commit();
        return file;
    }

    // A gradient survey: transmitter -500 / 500 on line 0, receiver line
    // 1000, two readings at plot point 0 (P1 -5, P2 5) and one at 20.
    QString make_gradient_survey() {
        const QString file = dir_.filePath("gradient.mdb");
        Database db;
        create_survey(db, file, "Gradient Array", "1000E");
        // Readings 1 and 2 share plot point 0 and so share a station; reading 3 stands alone at
        // 20.
        const double points[] = {0, 0, 20};
        for (int id = 1; id <= 3; ++id) {
            const double pp = points[id - 1];
            db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                       "ReadingDateTime, FieldMask, TransmitterCurrent, PrimaryVoltage, NumberCycles, BlockNumber, "
                       "C1, C2, P1, P2, BaseLine, TransmitterLine) VALUES (?, '1000E', ?, 1000, 100, 45000.5, 'RAW', "
                       "2, 50, 8, 1, -500, 500, ?, ?, 1000, 0)",
                       {Value(id), Value(pp), Value(pp - 5), Value(pp + 5)});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, Mask_B, "
                       "Mask_C, Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, '1000E', ?, 1000, "
                       "'RAW', 'RAW', 'RAW', 'RAW', 'RAW', '    ', '    ', '    ', '    ', '    ')",
                       {Value(id), Value(pp)});
        }
        return file;
    }

private slots:
    // The preferences these tests change stay in their own folder.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8()); }

    // The application takes the temporary folder as its start-up path and the scripted answers as
    // its interaction before any test touches it.
    void init() {
        app_ = std::make_unique<Application>();
        connect_commands(*app_);
        app_->start_up(dir_.path().toStdString());
        app_->set_interaction(&answers_);
        closed_.clear();
    }
    // The interaction is detached and the survey closed before the application is destroyed; the
    // script is then replaced so that queued files, messages and on_yield do not carry into the
    // next test.
    void cleanup() {
        app_->set_interaction(nullptr);
        if (app_->survey.db.is_open()) app_->close_database();
        app_.reset();
        answers_ = korvel::testing::ScriptedInteraction{};
    }

    // Grid column 0 is the data type, column 2 the Type A code, column 4 a further channel code
    // and column 9 the transmitter current.
    void scriptedClicksGiveTheirCodesAndDoneStoresThem() {
        open_station(1, 1);
        QCOMPARE(grid()->model()->rowCount(), 3);
        QCOMPARE(cell(0, 0), " RAW");
        QCOMPARE(cell(0, 2), "PASS");
        QCOMPARE(cell(2, 2), "SKPA");
        QCOMPARE(cell(2, 9), "*0.50 ");  // "Transmitter Current (A)": 0.5 fails the 1 A minimum
        QCOMPARE(cell(0, 9), "1.50 ");

        // A left click on a code cell steps that one code; here reading 3's Type A failure becomes
        // a user override.
        press(2, 2);                   // SKPA -> USEA
        QCOMPARE(cell(2, 2), "USEA");
        press(1, 0);                   // DATA TYPE RAW -> SKIP, the whole reading skipped
        QCOMPARE(cell(1, 0), " SKIP");
        QCOMPARE(cell(1, 4), "SKIP");
        press(1, 0);                   // and back: the column keeps answering
        QCOMPARE(cell(1, 0), " RAW");
        // A right click acts on the whole column. Reading 3 keeps SKPA, so only readings 1 and 2
        // change.
        press(0, 4, Qt::RightButton);  // every PASS of the channel column becomes SKIP
        QCOMPARE(cell(0, 4), "SKIP");
        QCOMPARE(cell(1, 4), "SKIP");
        QCOMPARE(cell(2, 4), "SKPA");  // a Type A failure is not a PASS
        press(5, 2);                   // below the last reading: nothing
        press(0, 9);                   // a value column: nothing
        QCOMPARE(cell(0, 9), "1.50 ");
        QVERIFY(app_->repeat.editor.edited());

        // On disk, the USEA of reading 3 shows as RAWA in both Mask_UB and Mask_B, and the
        // column-wide click as SKP in Mask_UC of readings 1 and 2. Reading 2's Mask_U stays blank
        // because its data type was clicked back.
        QTest::mouseClick(button("Command_done_repeats"), Qt::LeftButton);
        QVERIFY(answers_.messages().empty());
        QCOMPARE(app_->working_form().showing_frame() == "Frame_repeat", false);
        QCOMPARE(closed_.size(), std::size_t(1));
        QCOMPARE(closed_[0], std::make_pair(1, 1));
        QCOMPARE(stored(3, "Mask_UB"), std::string("RAWA"));
        QCOMPARE(stored(3, "Mask_B"), std::string("RAWA"));
        QCOMPARE(stored(1, "Mask_UC"), std::string("SKP"));
        QCOMPARE(stored(2, "Mask_UC"), std::string("SKP"));
        QCOMPARE(stored(2, "Mask_U"), std::string("    "));
        QCOMPARE(stored(4, "Mask_UC"), std::string("    "));  // another station
        // Done counted the codes again: one reading left out of the apparent resistivity
        QVERIFY(app_->threshold_state.counts.valid);
        // Done both saves the codes and counts them again, and it marks the statistics as out of
        // date (statistics_current false).
        QCOMPARE(app_->threshold_state.counts.masked[1], 0LL);
        QCOMPARE(app_->threshold_state.counts.masked[2], 3LL);
        QVERIFY(!app_->run.statistics_current);
    }

    // First pass: Done with no click must rewrite nothing. Second pass: each click is undone by a
    // second click in the same place.
    void doneWithoutAChangeLeavesEveryCode() {
        open_station(1, 1);
        const auto before = all_codes(app_->survey.db);
        QTest::mouseClick(button("Command_done_repeats"), Qt::LeftButton);
        QCOMPARE(all_codes(app_->survey.db), before);

        // clicks that come back to where they started save codes equal to
        // what an application of the thresholds gave
        app_->open_station_editor(1, 1);
        app_->refresh();
        QApplication::processEvents();
        press(2, 2);
        press(2, 2);
        press(0, 0);
        press(0, 0);
        press(0, 6, Qt::RightButton);
        press(0, 6, Qt::RightButton);
        // edited() reports that clicks happened, not that codes differ; it stays true even after
        // every click has been undone.
        QVERIFY(app_->repeat.editor.edited());
        QTest::mouseClick(button("Command_done_repeats"), Qt::LeftButton);
        QCOMPARE(all_codes(app_->survey.db), before);
    }

    void cancelAndEscDiscardTheStation() {
        open_station(1, 1);
        const auto before = all_codes(app_->survey.db);
        // A single click on a PASS code gives SKIP.
        press(0, 2);
        QCOMPARE(cell(0, 2), "SKIP");
        // Cancel still hands the station back, so closed_ gets one entry, but neither the file nor
        // line_arrays keeps the edit. user_masks[2] of row 1 is the loaded copy of reading 1's
        // Mask_UB.
        QTest::mouseClick(button("Command_cancel_repeats"), Qt::LeftButton);
        QCOMPARE(all_codes(app_->survey.db), before);
        QCOMPARE(closed_.size(), std::size_t(1));
        // the loaded line still holds the stored codes
        QCOMPARE(app_->line_arrays.row(1).user_masks[2].text(), std::string());

        app_->open_station_editor(1, 1);
        app_->refresh();
        QApplication::processEvents();
        QCOMPARE(cell(0, 2), "PASS");
        press(0, 2);
        // The window is activated and the button focused so the Escape key event reaches a widget
        // inside the repeat frame.
        app_->main_form().activateWindow();
        button("Command_done_repeats")->setFocus();
        QTest::keyClick(button("Command_done_repeats"), Qt::Key_Escape);
        QCOMPARE(app_->working_form().showing_frame() == "Frame_repeat", false);
        // Esc acts as Cancel and leaves abort_requested unset.
        QCOMPARE(all_codes(app_->survey.db), before);
        QVERIFY(!app_->run.abort_requested);
    }

    void steppingSavesTheEditedStation() {
        open_station(1, 1);
        press(0, 2);  // reading 1: PASS -> SKIP
        // Next saves the edited station before moving on. The saved code shows both in the file
        // and in the loaded line, and the editor now holds readings 4-5 of plot point 25.
        QTest::mouseClick(button("Command_next_repeat"), Qt::LeftButton);
        QCOMPARE(app_->repeat.editor.plot_point_index(), 2);
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(stored(1, "Mask_UB"), std::string("SKP"));
        QCOMPARE(app_->line_arrays.row(1).user_masks[2].text(), std::string("SKP"));
        QVERIFY(app_->repeat.caption.find("Plot Point : 25.0  n : 1") == 0);

        // SE: the station one level down and one plot point on, (50, 2)
        QTest::mouseClick(button("Command_repeat_se"), Qt::LeftButton);
        QCOMPARE(app_->repeat.editor.level(), 2);
        QCOMPARE(app_->repeat.editor.plot_point_index(), 3);
        press(0, 2);
        // Cancel drops this station only; the one saved while stepping stays
        QTest::mouseClick(button("Command_cancel_repeats"), Qt::LeftButton);
        QCOMPARE(stored(1, "Mask_UB"), std::string("SKP"));
        QCOMPARE(stored(6, "Mask_UB"), std::string("    "));
        // masked[1] is 2 here because the counts were redone when Next saved station (0, 1), and
        // Cancel did not count again.
        QCOMPARE(app_->threshold_state.counts.masked[1], 2LL);  // counted again after the saved station
    }

    void toggleBoxesFollowTheDataTypeRule() {
        // The form is shown and exposed first because isVisible() is only true for widgets inside
        // a shown window.
        app_->main_form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&app_->main_form()));
        open_station(1, 1);
        // The same button switches between the grid and the graph; its text names the view it will
        // switch to next.
        QTest::mouseClick(button("Command_display_repeats"), Qt::LeftButton);
        QCOMPARE(button("Command_display_repeats")->text(), "Display Data");
        QVERIFY(frame()->graph_area()->isVisible());
        QVERIFY(!grid()->isVisible());
        // The plot takes the room the hidden readings leave, not half of it.
        QApplication::processEvents();
        QVERIFY2(frame()->graph_area()->height() * 2 > frame()->height(),
                 qPrintable(QString("%1 of %2").arg(frame()->graph_area()->height()).arg(frame()->height())));
        // Station (0, 1) has three readings, so boxes 0-2 show, box 3 is hidden, and there is no
        // scroll bar for the boxes.
        QCheckBox* first = frame()->toggle_box(0);
        QVERIFY(first->isVisible() && first->isChecked());
        QVERIFY(frame()->toggle_box(2)->isVisible());
        QVERIFY(!frame()->toggle_box(3)->isVisible());
        QVERIFY(!frame()->toggle_scroll()->isVisible());
        // Unchecking a reading's box sets that reading's data type to SKIP, the same code a click
        // in grid column 0 gives.
        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(!first->isChecked());
        QCOMPARE(app_->repeat.editor.codes(0).data_type, std::string("SKIP"));
        QTest::mouseClick(button("Command_display_repeats"), Qt::LeftButton);
        QVERIFY(grid()->isVisible());
        QCOMPARE(cell(0, 0), " SKIP");
    }

    void theGraphFollowsTheLineStylesAndThePlotSettings() {
        open_station(1, 1);
        QTest::mouseClick(button("Command_display_repeats"), Qt::LeftButton);
        auto* view = frame()->findChild<RepeatGraphView*>();
        QVERIFY(view && view->isVisible());
        // One graph per reading of the station. The resistivities 10, 20 and 30 give an automatic
        // y range whose top is 35.
        QCOMPARE(view->plot()->graphCount(), 3);  // apparent resistivity, one point per reading
        QCOMPARE(view->plot()->graph(1)->pen().color(), view->reading_colour(1));
        QCOMPARE(view->plot()->yAxis->range().upper, 35.0);  // 10 .. 30 -> 10 .. 35

        // Turning coloured lines off redraws the open graph at once, without reopening the
        // station.
        app_->main_form().action("menu_coloured_lines")->trigger();
        QCOMPARE(view->plot()->graph(1)->pen().color(), QColor(Qt::black));

        // Plot Axis Limits: fixed apparent-resistivity limits show at once
        QTimer::singleShot(0, [] {
            auto* form = qobject_cast<PlotInfoForm*>(QApplication::activeModalWidget());
            QVERIFY(form);
            form->check(PlotSwitch::auto_appres)->click();
            form->findChild<QPushButton*>("Command_done")->click();
            if (form->isVisible()) form->reject();
        });
        app_->main_form().action("menu_plot_axis_limits")->trigger();
        QCOMPARE(view->plot()->yAxis->range().lower, 0.0);
        QCOMPARE(view->plot()->yAxis->range().upper, 1200.0);  // 0 .. 1000 -> 0 .. 1005 -> step 200
        QVERIFY(answers_.messages().empty());
    }

    void ripChoosersRefuseAnEmptyCombinationAndAClickAndEscDuringTheReloadChangeNothing() {
        answers_.files({make_rip_survey().toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        QVERIFY(answers_.messages().empty());
        // One channel entry per receiver azimuth in the Receiver Location Table.
        QCOMPARE(app_->form["Combo_channel_1"].entries.size(), std::size_t(2));
        // Loads the azimuth-0 channel of transmitter 1; opening station (1, 1) then gives receiver
        // 10.
        QCOMPARE(load_survey_line(app_->survey.db, app_->line_arrays, app_->line_load_survey(), "IP Az :  0", "1",
                                  app_->interaction()),
                 0);
        app_->open_station_editor(1, 1);  // receiver 10
        app_->refresh();
        QApplication::processEvents();
        QCOMPARE(app_->repeat.caption, std::string("Station : 10 Transmitter ID : 1 Channel : IP Az :  0"));
        // On a RIP survey the diagonal step buttons are hidden and the straight ones stay.
        QVERIFY(!button("Command_repeat_ne")->isVisible());
        QVERIFY(button("Command_repeat_n")->isVisible());
        auto* transmitter = app_->main_form().findChild<QComboBox*>("Combo_transmitter_1");
        auto* channel = app_->main_form().findChild<QComboBox*>("Combo_channel_1");
        QVERIFY(transmitter && transmitter->isVisible() && channel);

        // azimuth 90 holds no reading of receiver 10: refused, the choice put back
        channel->setCurrentIndex(1);
        QCOMPARE(answers_.messages().back(),
                 std::string("There is no data defined for that configuration for the current Receiver ID"));
        QCOMPARE(app_->form["Combo_channel_1"].selected, 0);
        QCOMPARE(channel->currentIndex(), 0);
        QCOMPARE(app_->form["Combo_channel_0"].selected, 0);

        // an edited station is saved before transmitter 2 is loaded; during
        // the load's yields a click on a code, Done and Esc change nothing
        press(0, 2);
        QCOMPARE(cell(0, 2), "SKIP");
        app_->repeat_editor_closed = [this](int n, int p) { closed_.emplace_back(n, p); };
        std::vector<std::string> at_first_yield;
        // Runs its body only at the first yield: by then the edited station must already be saved,
        // and the click, Done and Esc issued there must leave the file as it stands at that point.
        answers_.on_yield = [&] {
            if (!at_first_yield.empty()) return;
            at_first_yield = all_codes(app_->survey.db);
            press(1, 2);
            QTest::mouseClick(button("Command_done_repeats"), Qt::LeftButton);
            app_->main_form().activateWindow();
            button("Command_done_repeats")->setFocus();
            QTest::keyClick(button("Command_done_repeats"), Qt::Key_Escape);
        };
        // Returns only when the whole load of transmitter 2 has finished, with every yield, and so
        // the hook, run inside it.
        transmitter->setCurrentIndex(1);
        answers_.on_yield = nullptr;
        QVERIFY(!at_first_yield.empty());
        QCOMPARE(all_codes(app_->survey.db), at_first_yield);
        QCOMPARE(stored(1, "Mask_UB"), std::string("SKP"));
        // the editor stays up on receiver 10 of transmitter 2, every code as stored
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_repeat"));
        QCOMPARE(app_->repeat.caption, std::string("Station : 10 Transmitter ID : 2 Channel : IP Az :  0"));
        // Two rows: readings 6 and 7, shown with their stored PASS codes and no pending edit. The
        // section's transmitter chooser has followed to transmitter 2.
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(cell(0, 2), "PASS");
        QCOMPARE(cell(1, 2), "PASS");
        QVERIFY(!app_->repeat.editor.edited());
        QVERIFY(closed_.empty());  // Done was refused while the load ran
        QCOMPARE(app_->form["Combo_transmitter_0"].selected, 1);

        // the section's choosers: transmitter 2 has no reading at azimuth 90
        QTest::mouseClick(button("Command_cancel_repeats"), Qt::LeftButton);
        // The section's choosers are driven through rip_choice_clicked directly: the form state is
        // set first, then the click is reported with chooser index 0.
        auto ctx = app_->repeat_context();
        app_->form["Combo_channel_0"].selected = 1;
        // Transmitter 2 has no reading at azimuth 90, so the channel choice is refused and reset
        // to 0.
        QCOMPARE(rip_choice_clicked(ctx, app_->repeat, app_->rip_choice, 0, RipChooser::channel),
                 RipOutcome::refused);
        QCOMPARE(app_->form["Combo_channel_0"].selected, 0);
        app_->form["Combo_transmitter_0"].selected = 0;
        QCOMPARE(rip_choice_clicked(ctx, app_->repeat, app_->rip_choice, 0, RipChooser::transmitter),
                 RipOutcome::accepted);
        // Once transmitter 1 is accepted, azimuth 90 is accepted too, since receiver 11 has
        // reading 5 there; the editor's choosers (index 1) follow the section's.
        app_->form["Combo_channel_0"].selected = 1;  // transmitter 1 at azimuth 90: receiver 11
        QCOMPARE(rip_choice_clicked(ctx, app_->repeat, app_->rip_choice, 0, RipChooser::channel),
                 RipOutcome::accepted);
        QCOMPARE(app_->form["Combo_channel_1"].selected, 1);
        QCOMPARE(app_->form["Combo_transmitter_1"].selected, 0);
        // the choice last accepted does nothing
        QCOMPARE(rip_choice_clicked(ctx, app_->repeat, app_->rip_choice, 0, RipChooser::channel),
                 RipOutcome::ignored);
    }

    void openedFromTheSectionAndBackOnTheSameStation() {
        answers_.files({make_survey().toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        // Picks an output variable and value so that Display Results has a section to draw.
        app_->form["Combo_outputvariable_1"].select_code(2);
        app_->form["Combo_outputvalue_1"].selected = 0;
        app_->refresh();
        button("Command_displayresults")->click();
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_section"));
        auto* section = app_->main_form().findChild<QTableView*>("Grid_display");
        // Cell (0, 1) of the section grid is station (25, n 1). A single click makes it current,
        // and the double click opens the editor on it.
        const QPoint station = section->visualRect(section->model()->index(0, 1)).center();  // (25, n 1)
        QTest::mouseClick(section->viewport(), Qt::LeftButton, {}, station);
        QTest::mouseDClick(section->viewport(), Qt::LeftButton, {}, station);
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_repeat"));
        QCOMPARE(app_->repeat.caption, std::string("Plot Point : 25.0  n : 1"));
        // Done returns to the section with the same cell still current.
        QTest::mouseClick(button("Command_done_repeats"), Qt::LeftButton);
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_section"));
        QCOMPARE(section->currentIndex(), section->model()->index(0, 1));
    }

    void gradientPositionsOfAChosenReadingAreSaved() {
        answers_.files({make_gradient_survey().toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        QVERIFY(answers_.messages().empty());
        // The gradient survey is loaded with the line name "ALL".
        QCOMPARE(load_survey_line(app_->survey.db, app_->line_arrays, app_->line_load_survey(), "ALL", "",
                                  app_->interaction()),
                 0);
        app_->open_station_editor(1, 1);
        app_->refresh();
        QApplication::processEvents();
        QCOMPARE(app_->repeat.caption, std::string("Plot Point : 0.0  Line :  1000"));
        auto* positions = app_->main_form().findChild<QWidget*>("Frame_gradient");
        QVERIFY(!positions->isVisible());
        // Clicking a value column, which leaves codes alone, selects the reading. Here that brings
        // up the position frame for reading 2, with Tx C1 -500 and Rx P2 5 from its row.
        press(1, 9);  // the second reading's row
        QVERIFY(positions->isVisible());
        auto* c1 = app_->main_form().findChild<QLineEdit*>("Text_TxX1");
        auto* c2 = app_->main_form().findChild<QLineEdit*>("Text_TxX2");
        QCOMPARE(c1->text(), "-500.0");
        QCOMPARE(app_->main_form().findChild<QLineEdit*>("Text_RxX2")->text(), "5.0");
        QVERIFY(!app_->main_form().findChild<QLineEdit*>("Text_RxX1")->isEnabled());
        // Receiver P1 cannot be edited, and Save stays off until an entry changes.
        QVERIFY(!button("Command_save_gradient")->isEnabled());

        // a refused entry writes nothing
        c1->selectAll();
        QTest::keyClicks(c1, "500");
        QVERIFY(button("Command_save_gradient")->isEnabled());
        // C1 500 equals C2 500, so the save is refused with a message and reading 2 keeps -500 in
        // the file.
        QTest::mouseClick(button("Command_save_gradient"), Qt::LeftButton);
        QCOMPARE(answers_.messages().back(), std::string("The Tx C1 location cannot be the same as the C2 location"));
        QCOMPARE(app_->survey.db.scalar("SELECT C1 FROM [Readings Data Table] WHERE ID = 2").as_double(), -500.0);

        c1->selectAll();
        QTest::keyClicks(c1, "-400");
        c2->selectAll();
        QTest::keyClicks(c2, "600");
        // Only the chosen reading is written: reading 2 gets C1 -400 and C2 600, and reading 1, at
        // the same plot point, keeps -500.
        QTest::mouseClick(button("Command_save_gradient"), Qt::LeftButton);
        QCOMPARE(app_->survey.db.scalar("SELECT C1 FROM [Readings Data Table] WHERE ID = 2").as_double(), -400.0);
        QCOMPARE(app_->survey.db.scalar("SELECT C2 FROM [Readings Data Table] WHERE ID = 2").as_double(), 600.0);
        QCOMPARE(app_->survey.db.scalar("SELECT C1 FROM [Readings Data Table] WHERE ID = 1").as_double(), -500.0);
        // the frame goes and the station shows the reading as stored
        QVERIFY(!positions->isVisible());
        QCOMPARE(app_->working_form().showing_frame(), std::string("Frame_repeat"));
        QCOMPARE(grid()->model()->rowCount(), 2);
        press(1, 9);
        QCOMPARE(c1->text(), "-400.0");
        QTest::mouseClick(button("Command_close_gradient"), Qt::LeftButton);
        QVERIFY(!positions->isVisible());
    }

    void screenshots() {
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        // Runs only when a screenshot folder is named in the environment; every other run skips
        // it.
        if (folder.isEmpty()) QSKIP("KORVEL_SCREENSHOTS not set");
        // KORVEL_SURVEY names a real survey with repeat readings (KORVEL_LINE
        // its line); else the test survey.
        const QString survey = qEnvironmentVariable("KORVEL_SURVEY");
        const std::string line = survey.isEmpty() ? "100" : qEnvironmentVariable("KORVEL_LINE").toStdString();
        app_->main_form().resize(1280, 800);
        answers_.files({survey.isEmpty() ? make_survey().toStdString() : survey.toStdString()});
        app_->main_form().action("menu_open_database")->trigger();
        // Type A: at least 1 A; Type B: three repeats, a 10 % standard error
        app_->thresholds.values[0] = 1.0;
        // Besides the 1 A minimum, values[11] and values[15] set the Type B limits that make the
        // "SKPB" code below possible.
        app_->thresholds.values[11] = 3;
        app_->thresholds.values[15] = 10;
        auto c = app_->threshold_context();
        QCOMPARE(regenerate_masks(c), 0);
        QCOMPARE(load_survey_line(app_->survey.db, app_->line_arrays, app_->line_load_survey(), line, "",
                                  app_->interaction()),
                 0);
        // a station whose repeats fail Type B, else the one with the most readings
        LineCell best;
        // A station fails when any of its rows has Type B mask "SKPB"; the station's rows run from
        // first_row for row_count rows.
        const auto fails = [this](const LineCell& cell) {
            for (int i = cell.first_row; i < cell.first_row + cell.row_count; ++i)
                if (app_->line_arrays.row(i).masks[2] == "SKPB") return true;
            return false;
        };
        // A failing station always wins over a passing one; between two that both fail, or both
        // pass, the one with more rows wins.
        for (const LineCell& cell : app_->line_arrays.cells())
            if ((fails(cell) && !fails(best)) || (fails(cell) == fails(best) && cell.row_count > best.row_count))
                best = cell;
        // The hook is cleared because this run does not record closes.
        app_->repeat_editor_closed = nullptr;
        app_->open_station_editor(best.n, best.p);
        app_->refresh();
        QApplication::processEvents();
        // grab() renders the main form off screen; each save has to succeed.
        QVERIFY(app_->main_form().grab().save(folder + "/repeat_editor.png"));
        QTest::mouseClick(button("Command_display_repeats"), Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/repeat_editor_plot.png"));
        // the decay plot, then on log-log axes
        auto* list = app_->main_form().findChild<QComboBox*>("Combo_repeattype");
        QVERIFY(list);
        // The graph type is chosen by its visible text, so findText has to find it.
        const int decay = list->findText("Time Decay Plot");
        QVERIFY(decay >= 0);
        list->setCurrentIndex(decay);
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/repeat_editor_decay.png"));
        // The log-log box is optional; without it the last picture repeats the linear decay plot.
        if (auto* log = app_->main_form().findChild<QCheckBox*>("Check_decay_log")) log->setChecked(true);
        QApplication::processEvents();
        QVERIFY(app_->main_form().grab().save(folder + "/repeat_editor_decay_log.png"));
    }
};

QTEST_MAIN(TestRepeatEditorFrame)
#include "test_repeat_editor_frame.moc"
