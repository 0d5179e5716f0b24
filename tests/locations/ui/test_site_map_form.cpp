// "Gradient Array Locations" over a survey of eight receiver lines: the
// reading slider, clicks on the map, correcting electrodes, the search for
// bad locations, the map coordinates, and the form opened modally by the
// program over its open survey.

#include "app/application.h"
#include "database/engine.h"
#include "database/schema.h"
#include "database/survey_header_store.h"
#include "database/ui/file_menu_commands.h"
#include "locations/grid_transform.h"
#include "locations/site_map.h"
#include "locations/ui/site_map_form.h"
#include "locations/ui/site_map_widget.h"
#include "scripted_interaction.h"
#include "shell/number_text.h"
#include "../../app/whole_program.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <cmath>

using namespace korvel;
using namespace korvel::ui;

namespace {

// Where the form's pictures go when KORVEL_SCREENSHOTS names a folder.
void screenshot(QWidget* w, const char* name) {
    // An unset or empty variable skips the grab, so ordinary runs write no pictures.
    const QByteArray folder = qgetenv("KORVEL_SCREENSHOTS");
    if (!folder.isEmpty()) w->grab().save(QString(folder) + "/" + name + ".png");
}

// The same header goes to store_survey_header and to every SiteMap load, so the stored map
// coordinates and the map's own transform share one azimuth and origin.
SurveyHeader gradient_header() {
    SurveyHeader h;
    h.data_type = "Time Domain";
    h.array_type = "Gradient Array";
    h.rx_model = "IPR-12";
    h.a_spacing = 25;
    h.grid_azimuth = 30;
    h.local_x_origin = 0;
    h.local_y_origin = 0;
    h.map_x_origin = 500000;
    h.map_y_origin = 7000000;
    return h;
}

// Receiver lines 0 … 700 every 100, stations 0 … 1000 every 25, one
// transmitter C1 = -600, C2 = 1600 on line 350. Reading 10 has P1 past C2;
// the surveyed points are every other station, 0.3 m off the grid.
void write_survey(const std::string& path) {
    // The file gets its tables first; the opened database then gets the columns for this data type
    // and array before the header is stored.
    create_database_tables(path, "Gradient Array");
    Database db;
    db.open(path);
    add_data_type_columns(db, "Time Domain", "Gradient Array");
    const SurveyHeader h = gradient_header();
    store_survey_header(db, h, "V4.01", true);
    // One transaction wraps all 8 × 41 = 328 readings, 328 mask rows and 8 × 21 = 168 locations.
    db.begin();
    long long id = 1, loc = 1;
    for (int line = 0; line <= 700; line += 100)
        for (int station = 0; station <= 1000; station += 25) {
            // The receiver pair straddles the station by half an a-spacing: station 100 gives P1
            // 87.5, P2 112.5 and plot point 100.
            double p1 = station - 12.5, p2 = station + 12.5;
            if (id == 10) p1 = 1700, p2 = 1725;
            db.execute(
                "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, BaseLine, TransmitterLine, C1, C2, "
                "P1, P2, PrimaryVoltage, TransmitterCurrent, ApparentResistivity, NLevel) "
                "VALUES (?, ?, ?, ?, 350, -600, 1600, ?, ?, 20, 2, 100, 0)",
                {id, std::to_string(line), (p1 + p2) / 2, static_cast<double>(line), p1, p2});
            db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel) VALUES (?, ?, ?, 0)",
                       {id, std::to_string(line), (p1 + p2) / 2});
            ++id;
            // Only stations divisible by 50 get a surveyed point: 21 per line, 168 in all.
            if (station % 50 == 0) {
                double e, n;
                grid::local_to_map(h, line, station, e, n);
                db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
                           "VALUES (?, ?, ?, ?, ?, ?)",
                           {loc++, static_cast<double>(station), static_cast<double>(line), e + 0.3, n - 0.3,
                            410.0 + line / 100.0});
            }
        }
    db.commit();
}

template <class T>
T* control(QWidget* form, const char* name) {
    // Looks up by object name; qFatal ends the run at once, so a renamed control fails loudly
    // instead of through a null pointer.
    T* w = form->findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

QString text(QWidget* form, const char* name) { return control<QLineEdit>(form, name)->text(); }

// The picture position of a local grid point as the map draws it now.
QPoint picture_point(const SiteMap& map, double line, double station) {
    // Uses the map's current placement, so it must be called after any change of coordinate type;
    // the result is rounded to the nearest pixel for the mouse click.
    const MapPoint p = map.place_station(line, station);
    double px, py;
    map.to_picture(p.x, p.y, px, py);
    return QPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
}

}  // namespace

// init writes a fresh survey before every test, so edits saved by one test never reach the next.
class TestSiteMapForm : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::string path_;
    Database db_;
    // Replaced in init, so messages recorded in one test do not carry into the next.
    std::unique_ptr<korvel::testing::ScriptedInteraction> script_;
    korvel::testing::ScriptedInteraction& ui() { return *script_; }

    // The form keeps the map by reference; each test declares the map before the form, so the map
    // outlives it.
    std::unique_ptr<SiteMap> load() {
        return std::make_unique<SiteMap>(load_site_data(db_, gradient_header()), gradient_header());
    }

private slots:
    void init() {
        path_ = dir_.filePath("grad.mdb").toStdString();
        // dir_ lasts for the whole test object, so the previous test's file is removed before it
        // is written again.
        QFile::remove(QString::fromStdString(path_));
        write_survey(path_);
        db_.open(path_);
        script_ = std::make_unique<korvel::testing::ScriptedInteraction>();
    }
    void cleanup() { db_.close(); }

    void sliderStepsThroughReadingsWithoutRedrawingTheMap() {
        auto map = load();
        SiteMapForm form(db_, *map, ui());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* site = control<QScrollBar>(&form, "HScroll_site");
        // One slider position per reading, starting at 0: 328 readings give a maximum of 327.
        QCOMPARE(site->maximum(), 8 * 41 - 1);
        QCOMPARE(text(&form, "Text_line"), QString("0"));
        QCOMPARE(text(&form, "Text_station"), QString("0.0"));
        QCOMPARE(text(&form, "Text_TxX2"), QString("1600.0"));
        QVERIFY(!control<QPushButton>(&form, "Command_save_changes")->isEnabled());

        // The repaint forces a layer draw, giving a count that changing the reading must leave
        // unchanged.
        form.picture()->repaint();
        const int draws = form.picture()->layer_draws();
        QVERIFY(draws >= 1);
        site->setValue(45);  // line 100, station 100
        form.picture()->repaint();
        QCOMPARE(form.current_reading(), 45LL);
        QCOMPARE(text(&form, "Text_line"), QString("100"));
        QCOMPARE(text(&form, "Text_station"), QString("100.0"));
        QCOMPARE(form.picture()->layer_draws(), draws);
        screenshot(&form, "site_map_local");

        // A zoom does draw the map again.
        control<QScrollBar>(&form, "VScroll_scale")->setValue(2);
        form.picture()->repaint();
        // A scale change costs exactly one more layer draw.
        QCOMPARE(form.picture()->layer_draws(), draws + 1);
    }

    void clickSelectsTheNearestReadingAndShowsTheSurveyedPoint() {
        auto map = load();
        SiteMapForm form(db_, *map, ui());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Line 300, station 500: reading 3 * 41 + 20.
        QTest::mouseClick(form.picture(), Qt::LeftButton, {}, picture_point(*map, 300, 500));
        // Index 123 is 3 × 41 + 20, which is ID 124.
        QCOMPARE(form.current_reading(), 3LL * 41 + 20);
        QCOMPARE(control<QScrollBar>(&form, "HScroll_site")->value(), 3 * 41 + 20);
        QCOMPARE(text(&form, "Text_line"), QString("300"));
        QCOMPARE(text(&form, "Text_local_x"), QString("300.0"));
        QCOMPARE(text(&form, "Text_local_y"), QString("500.0"));
        QCOMPARE(text(&form, "Text_elev"), QString("413.0"));

        // Far from everything: the selection stays and the point boxes empty.
        QTest::mouseClick(form.picture(), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(form.current_reading(), 3LL * 41 + 20);
        QCOMPARE(text(&form, "Text_local_x"), QString());
    }

    void savedElectrodesKeepTheirDecimalsAndRefusalsSaySo() {
        auto map = load();
        SiteMapForm form(db_, *map, ui());
        form.show();
        auto* c2 = control<QLineEdit>(&form, "Text_TxX2");
        auto* save = control<QPushButton>(&form, "Command_save_changes");
        c2->selectAll();
        // After selectAll the typed text replaces the value, and the edit alone enables Save.
        QTest::keyClicks(c2, "1600.75");
        QVERIFY(save->isEnabled());
        auto* p2 = control<QLineEdit>(&form, "Text_RxX2");
        p2->selectAll();
        QTest::keyClicks(p2, "37.25");
        QTest::mouseClick(save, Qt::LeftButton);
        // No message means the save was accepted.
        QVERIFY(ui().messages().empty());
        QVERIFY(form.saved_any());
        const auto row = db_.query("SELECT C2, P2, PlotPoint, ApparentResistivity FROM [Readings Data Table] WHERE ID = 1")[0];
        QCOMPARE(row[0].as_double(), 1600.75);
        QCOMPARE(row[1].as_double(), 37.25);
        // PlotPoint is recomputed as the midpoint of the stored P1 and the new P2: (−12.5 + 37.25)
        // / 2 = 12.375.
        QCOMPARE(row[2].as_double(), (-12.5 + 37.25) / 2);
        QCOMPARE(text(&form, "Text_AppRes"), QString::fromStdString(format_number(row[3].as_double(), "0.0")));
        // Apparent resistivity is recomputed from the new geometry, so it leaves the written value
        // of 100.
        QVERIFY(row[3].as_double() != 100);
        QCOMPARE(text(&form, "Text_TxX2"), QString("1600.75"));

        // Stepping away and back shows the stored decimals.
        control<QScrollBar>(&form, "HScroll_site")->setValue(1);
        control<QScrollBar>(&form, "HScroll_site")->setValue(0);
        QCOMPARE(text(&form, "Text_TxX2"), QString("1600.75"));
        QCOMPARE(text(&form, "Text_RxX2"), QString("37.25"));

        auto* rx_y = control<QLineEdit>(&form, "Text_RxY");
        rx_y->selectAll();
        // A non-numeric Rx Y is refused with a message, and reading 1's BaseLine keeps its written
        // 0.
        QTest::keyClicks(rx_y, "north");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(ui().messages(), std::vector<std::string>{"The Rx Y location is invalid"});
        QCOMPARE(db_.scalar_double("SELECT BaseLine FROM [Readings Data Table] WHERE ID = 1"), 0.0);
    }

    void findBadLocationStopsForwardThenBeeps() {
        auto map = load();
        SiteMapForm form(db_, *map, ui());
        form.show();
        auto* find = control<QPushButton>(&form, "Command_find_bad_location");
        QTest::mouseClick(find, Qt::LeftButton);
        // The first search stops at ID 10, whose P1 of 1700 lies past C2.
        QCOMPARE(form.current_reading(), 9LL);  // ID 10
        QCOMPARE(text(&form, "Text_RxX1"), QString("1700.0"));
        QCOMPARE(form.beeps(), 0);
        // Nothing else lies ahead, so the second search beeps and keeps the selection.
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(form.current_reading(), 9LL);
        QCOMPARE(form.beeps(), 1);
    }

    void transformedViewShowsTheRotatedSurveyWhole() {
        auto map = load();
        SiteMapForm form(db_, *map, ui());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        control<QScrollBar>(&form, "HScroll_site")->setValue(3 * 41 + 20);
        QTest::mouseClick(control<QRadioButton>(&form, "Option_coord_type_1"), Qt::LeftButton);
        QCOMPARE(map->options().coords, SiteCoords::transformed);
        // After the rotation by the 30° azimuth, every point must still lie inside the view.
        for (const MapPoint& p : map->points()) QVERIFY(map->inside(p.x, p.y));
        QTest::mouseClick(form.picture(), Qt::LeftButton, {}, picture_point(*map, 700, 1000));
        QCOMPARE(form.current_reading(), 7LL * 41 + 40);
        screenshot(&form, "site_map_transformed");

        QTest::mouseClick(control<QCheckBox>(&form, "Check_lookup_locations"), Qt::LeftButton);
        QVERIFY(map->options().use_imported);
        int surveyed = 0;
        for (const MapPoint& p : map->points()) surveyed += p.kind == PointKind::reading_surveyed;
        // With imported locations in use, each of the 168 surveyed points is drawn as surveyed.
        QCOMPARE(surveyed, 8 * 21);
        screenshot(&form, "site_map_imported_locations");
    }

    void programOpensTheMapModallyOverItsSurvey() {
        // The fixture's connection is closed before the program opens the same file.
        db_.close();
        korvel::testing::WholeProgram program;
        QVERIFY(program.prepare());
        program.start();
        open_survey_file(*program.app, path_);
        QVERIFY(program.app->run.database_open);

        QString title;
        long long shown_reading = -1;
        // open_site_map blocks while the form is modal, so a zero timer drives the form from
        // inside its event loop and closes it with Done; if no modal form is active, nothing is
        // done and the checks below fail.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<SiteMapForm*>(QApplication::activeModalWidget());
            if (!form) return;
            title = form->windowTitle();
            // Index 5 is ID 6, whose TransmitterLine becomes 360.5 on save.
            control<QScrollBar>(form, "HScroll_site")->setValue(5);
            shown_reading = form->current_reading();
            auto* tx_y = control<QLineEdit>(form, "Text_TxY");
            tx_y->selectAll();
            QTest::keyClicks(tx_y, "360.5");
            QTest::mouseClick(control<QPushButton>(form, "Command_save_changes"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(form, "Command_done_view"), Qt::LeftButton);
        });
        // Set true so that the save can be seen clearing it.
        program.app->run.statistics_current = true;
        int section_refreshes = 0;
        // Counts section refreshes; the one save should cause exactly one.
        program.app->refresh_section = [&section_refreshes] { ++section_refreshes; };
        // What the section frame's "Data Locations" calls.
        program.app->open_site_map();

        QCOMPARE(title, QString("Gradient Array Locations"));
        QCOMPARE(shown_reading, 5LL);
        QVERIFY(program.script->messages().empty());
        QVERIFY(!program.app->run.statistics_current);
        QCOMPARE(section_refreshes, 1);  // the corrected reading shows in the section
        QCOMPARE(program.app->survey.db.scalar_double("SELECT TransmitterLine FROM [Readings Data Table] WHERE ID = 6"),
                 360.5);
        program.stop();
    }
};

QTEST_MAIN(TestSiteMapForm)
#include "test_site_map_form.moc"
