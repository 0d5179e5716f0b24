// "Import Data Locations" and "Transform Locations": the import form's
// checks, preview and store, Esc and clicks while the import yields, the
// transform of one point both ways and the estimate from surveyed points
// stored in the survey header; both opened from the Database menu.

#include "database/engine.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "form_driver.h"
#include "locations/ui/import_locations_form.h"
#include "locations/ui/transform_form.h"
#include "scripted_interaction.h"
#include "app/application.h"
#include "app/composition.h"
#include "shell/ui/main_form.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>

using namespace korvel;
using namespace korvel::ui;
using korvel::testing::ScriptedInteraction;

namespace {

const char* kPoints =
    "/ easting northing station elev\r\n"
    "LINE 1000N\r\n"
    "500100.5 7000200.25 100 12.5\r\n"
    "500110 7000210 110 13\r\n"
    "LINE 1100\r\n"
    "500200 7000300 100 15\r\n";

// Finds a child widget by object name and ends the run with qFatal if it is missing, so a renamed
// control fails loudly instead of through a null pointer.
template <class T>
T* control(QWidget& form, const char* name) {
    T* w = form.findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

void click(QWidget& form, const char* name) { QTest::mouseClick(control<QPushButton>(form, name), Qt::LeftButton); }

QString text(QWidget& form, const char* name) { return control<QLineEdit>(form, name)->text(); }

// Sets the box's text directly instead of sending key presses.
void type(QWidget& form, const char* name, const QString& value) { control<QLineEdit>(form, name)->setText(value); }

}  // namespace

// Each test gets a fresh s.mdb with one survey header row at azimuth 0, a fresh scripted
// interaction and `abort_` cleared. The form under test receives `abort_` and the scripted
// interaction.
class TestLocationsForms : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    Database db_;
    ScriptedInteraction ui_;
    bool abort_ = false;

    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }
    std::string write(const char* name, const std::string& body) const {
        // Written in binary so the CR LF endings reach the file as given.
        std::ofstream(path(name), std::ios::binary) << body;
        return path(name);
    }
    std::vector<std::vector<Value>> rows() {
        return db_.query("SELECT ID, LocalY, LocalX, Easting, Northing, Elevation FROM [Locations Table] ORDER BY ID");
    }
    // Points of a 4 x 3 local grid laid on the map by a rotation of
    // `azimuth` degrees about local (100, 1000) -> (500000, 7000000).
    void lay_out_points(double azimuth, double scale, int count = 12) {
        // Point k sits at dx = 50 × (k / 3) and dy = 100 × (k % 3) from local (100, 1000), turned
        // clockwise by the azimuth and scaled. For example, k = 4 is dx 50, dy 100. A count of 2
        // gives just two points.
        const double a = azimuth * std::numbers::pi / 180.0;
        for (int k = 0; k < count; ++k) {
            const double dx = 50.0 * (k / 3), dy = 100.0 * (k % 3);
            db_.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
                        "VALUES (?, ?, ?, ?, ?, 0)",
                        {k + 1, 1000 + dy, 100 + dx, 500000 + scale * (dx * std::cos(a) + dy * std::sin(a)),
                         7000000 + scale * (-dx * std::sin(a) + dy * std::cos(a))});
        }
    }
    void screenshot(QWidget& form, const char* name) {
        // Screenshots are taken only when the environment variable names a folder; the form is
        // shown and events processed so that it is painted first.
        const QString folder = qEnvironmentVariable("KORVEL_SCREENSHOTS");
        if (folder.isEmpty()) return;
        form.show();
        QApplication::processEvents();
        QVERIFY(form.grab().save(folder + "/" + name));
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // The temporary folder lasts for the whole run, so the previous test's survey is removed
        // before a new one is created.
        QFile::remove(dir_.filePath("s.mdb"));
        create_database_tables(path("s.mdb"), "Gradient Array");
        db_.open(path("s.mdb"));
        db_.execute("INSERT INTO [Survey Header] (ID, GridAzimuth) VALUES (1, 0)");
        ui_ = ScriptedInteraction{};
        abort_ = false;
    }
    void cleanup() { db_.close(); }

    void import_form_starts_with_its_settings_and_previews_the_file() {
        ImportLocationsForm form(db_, ui_, abort_);
        QCOMPARE(form.windowTitle(), QString("Import Data Locations"));
        // The column numbers map the file's columns 1 to 4 to easting, northing, station and
        // elevation. Local X column 0 leaves the line to the LINE records, which the checked
        // Geosoft box turns on.
        const std::pair<const char*, const char*> initial[] = {
            {"Text_data_locations", ""}, {"Text_locations_nhead", "1"}, {"Text_locations_local_x", "0"},
            {"Text_locations_local_y", "3"}, {"Text_locations_map_x", "1"}, {"Text_locations_map_y", "2"},
            {"Text_locations_zpos", "4"}};
        for (const auto& [name, value] : initial) QCOMPARE(text(form, name), QString(value));
        QCOMPARE(control<QLineEdit>(form, "Text_locations_nhead")->toolTip(),
                 QString("First line in file containing valid data"));
        QVERIFY(control<QCheckBox>(form, "Check_geosoft_line")->isChecked());
        QVERIFY(!control<QProgressBar>(form, "ProgressBar_load_data")->isVisibleTo(&form));
        QCOMPARE(control<QPushButton>(form, "Command_select_data_location_file")->text(), QString("..."));

        // Cancelling the chooser changes nothing; a chosen file shows its
        // first 64 lines, each ended by CR LF.
        ui_.files({});
        click(form, "Command_select_data_location_file");
        QCOMPARE(text(form, "Text_data_locations"), QString());
        const FileRequest& asked = ui_.last_file_request();
        QCOMPARE(QString::fromStdString(asked.title), QString("Enter Name of Location Data File"));
        QCOMPARE(QString::fromStdString(asked.filter),
                 QString("Data Files (*.dat;*.xyz)|*.dat;*.xyz|All files (*.*)|*.*"));
        QVERIFY(asked.must_exist);
        std::string long_file;
        for (int i = 1; i <= 70; ++i) long_file += "line " + std::to_string(i) + "\n";
        const std::string file = write("long.xyz", long_file);
        ui_.files({file});
        QTest::mouseDClick(control<QLineEdit>(form, "Text_data_locations"), Qt::LeftButton);
        QCOMPARE(text(form, "Text_data_locations"), QString::fromStdString(file));
        const QString preview = control<QPlainTextEdit>(form, "Text_data_file")->toPlainText();
        QVERIFY(preview.startsWith("line 1\nline 2\n"));
        QVERIFY(preview.contains("line 64\n"));
        QVERIFY(!preview.contains("line 65"));

        ui_.files({write("pts.xyz", kPoints)});
        click(form, "Command_select_data_location_file");
        screenshot(form, "import_locations_form.png");
    }

    void import_form_checks_then_stores_each_point_once() {
        ImportLocationsForm form(db_, ui_, abort_);
        type(form, "Text_data_locations", QString::fromStdString(write("pts.xyz", kPoints)));
        // A refused setting shows its message and stores nothing.
        control<QCheckBox>(form, "Check_geosoft_line")->setChecked(false);
        click(form, "Command_import_xyz");
        QCOMPARE(ui_.messages().back(), std::string("You must specify a Local X location"));
        control<QCheckBox>(form, "Check_geosoft_line")->setChecked(true);
        type(form, "Text_locations_map_y", "0");
        click(form, "Command_import_xyz");
        QCOMPARE(ui_.messages().back(), std::string("The map Y column location must be positive"));
        // Neither refusal stored a row.
        QVERIFY(rows().empty());

        type(form, "Text_locations_map_y", "2");
        click(form, "Command_import_xyz");
        QCOMPARE(ui_.messages().back(), std::string("Import complete. Number of points saved: 3"));
        QVERIFY(!control<QProgressBar>(form, "ProgressBar_load_data")->isVisibleTo(&form));
        // A second import writes the same IDs 1 to 3 again, so the table still holds three rows
        // with the same values.
        click(form, "Command_import_xyz");  // again: the same three points, overwritten
        // Each row is ID, LocalY (station), LocalX (line from the LINE record), easting, northing,
        // elevation, in file order.
        const std::vector<std::vector<Value>> want = {
            {1LL, 100.0, 1000.0, 500100.5, 7000200.25, 12.5},
            {2LL, 110.0, 1000.0, 500110.0, 7000210.0, 13.0},
            {3LL, 100.0, 1100.0, 500200.0, 7000300.0, 15.0},
        };
        QCOMPARE(rows(), want);
        QVERIFY(control<QPushButton>(form, "Command_done")->isEnabled());
    }

    void esc_and_clicks_while_the_import_yields_leave_the_survey_as_it_was() {
        // A finished import of this file would overwrite ID 1, so finding this row unchanged shows
        // that a stopped import kept nothing.
        db_.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
                    "VALUES (1, 100, 1000, 1, 2, 3)");
        const auto before = rows();
        std::string body = "LINE 1000\r\n";
        for (int i = 0; i < 2000; ++i) body += std::to_string(500000 + i) + " 7000000 " + std::to_string(i) + " 1\r\n";
        // The program disables the main window, and with it the form, while
        // a command is busy.
        QWidget main_window;
        ImportLocationsForm form(db_, ui_, abort_, &main_window);
        // A zero interval makes the import yield as often as it can, so the fifth yield comes well
        // before 2000 points are read.
        form.yield_interval = std::chrono::milliseconds(0);
        form.show();
        type(form, "Text_data_locations", QString::fromStdString(write("many.xyz", body)));

        // While it runs every button is refused; Esc, on the form enabled or
        // disabled, or closing the form stops it and keeps nothing.
        struct Interruption {
            const char* what;
            std::function<void()> act;
        };
        const Interruption interruptions[] = {
            {"esc", [&] { QTest::keyClick(control<QLineEdit>(form, "Text_locations_zpos"), Qt::Key_Escape); }},
            {"esc while disabled", [&] {
                 main_window.setEnabled(false);
                 QTest::keyClick(control<QLineEdit>(form, "Text_locations_zpos"), Qt::Key_Escape);
                 main_window.setEnabled(true);
             }},
            {"close", [&] { form.close(); }},
        };
        for (const Interruption& stop : interruptions) {
            int yields = 0;
            bool progress_seen = false, still_running = false;
            // On the fifth yield the three buttons are clicked while the import runs. Those clicks
            // must start nothing, add no message and leave the import running, before the
            // interruption is applied.
            ui_.on_yield = [&] {
                if (++yields != 5) return;
                progress_seen = control<QProgressBar>(form, "ProgressBar_load_data")->isVisible();
                click(form, "Command_import_xyz");
                click(form, "Command_done");
                click(form, "Command_select_data_location_file");
                still_running = form.isVisible() && form.importing() && !abort_;
                stop.act();
            };
            click(form, "Command_import_xyz");
            QVERIFY2(yields == 5, stop.what);
            QVERIFY2(progress_seen && still_running, stop.what);
            // Each stop gives exactly one "Import cancelled by user". Counting all messages
            // afterwards shows the refused clicks added none.
            QCOMPARE(ui_.messages().back(), std::string("Import cancelled by user"));
            QVERIFY2(rows() == before, stop.what);
            // Even closing during the import only stops it: the form stays open, and `abort_` is
            // left cleared for the next run.
            QVERIFY2(form.isVisible(), stop.what);
            QVERIFY(!abort_);
        }
        QCOMPARE(ui_.messages().size(), std::size(interruptions));

        // Afterwards the form works as before: Esc closes it.
        ui_.on_yield = nullptr;
        click(form, "Command_import_xyz");
        QCOMPARE(ui_.messages().back(), std::string("Import complete. Number of points saved: 2000"));
        QTest::keyClick(&form, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
    }

    void transform_converts_one_point_both_ways() {
        SurveyHeader h;
        // Local (1000, 0) is placed on the map origin with the grid turned 90°.
        h.grid_azimuth = 90;
        h.local_x_origin = 1000, h.local_y_origin = 0, h.map_x_origin = 500000, h.map_y_origin = 7000000;
        TransformLocationsForm form(db_, h, ui_);
        QCOMPARE(form.windowTitle(), QString("Transform Locations"));
        QVERIFY(!control<QPushButton>(form, "Command_calculate_transform")->isVisibleTo(&form));

        // The origin goes to the map origin exactly, and back.
        type(form, "Text_line", "1000");
        type(form, "Text_station", "0");
        click(form, "Command_local_to_map");
        QCOMPARE(text(form, "Text_east"), QString("500000.0"));
        QCOMPARE(text(form, "Text_north"), QString("7000000.0"));
        type(form, "Text_line", "");
        type(form, "Text_station", "");
        click(form, "Command_map_to_local");
        QCOMPARE(text(form, "Text_line"), QString("1000.0"));
        QCOMPARE(text(form, "Text_station"), QString("0.0"));

        // A quarter turn: 10 along local x is 10 south, 25 along y 25 east.
        type(form, "Text_line", "1010");
        type(form, "Text_station", "25");
        click(form, "Command_local_to_map");
        QCOMPARE(text(form, "Text_east"), QString("500025.0"));
        QCOMPARE(text(form, "Text_north"), QString("6999990.0"));
        type(form, "Text_east", "500100");
        type(form, "Text_north", "7000040.5");
        click(form, "Command_map_to_local");
        QCOMPARE(text(form, "Text_line"), QString("959.5"));
        QCOMPARE(text(form, "Text_station"), QString("100.0"));

        // A box that is not a number: the other boxes stay as they are.
        type(form, "Text_north", "north");
        click(form, "Command_map_to_local");
        QCOMPARE(text(form, "Text_line"), QString("959.5"));
        type(form, "Text_line", "");
        click(form, "Command_local_to_map");
        QCOMPARE(text(form, "Text_east"), QString("500100"));
        QVERIFY(ui_.messages().empty());
    }

    void transform_estimate_from_points_is_stored_in_the_header() {
        // Two surveyed points are too few for the button to be offered; twelve, and in the menu
        // test three, are enough.
        lay_out_points(30, 1, 2);
        SurveyHeader h;
        {
            TransformLocationsForm two(db_, h, ui_);
            QVERIFY(!control<QPushButton>(two, "Command_calculate_transform")->isVisibleTo(&two));
        }
        db_.execute("DELETE FROM [Locations Table]");
        lay_out_points(30, 1);
        TransformLocationsForm form(db_, h, ui_);
        QVERIFY(control<QPushButton>(form, "Command_calculate_transform")->isVisibleTo(&form));

        // Answering no to the scripted question leaves the header's azimuth at 0.
        ui_.answer(Answer::no);
        click(form, "Command_calculate_transform");
        QCOMPARE(db_.scalar_double("SELECT GridAzimuth FROM [Survey Header]"), 0.0);
        ui_.answer(Answer::yes);
        click(form, "Command_calculate_transform");
        const auto shown = ui_.texts();
        // With scale 1 and an exact 30° layout, every standard deviation and the residual are
        // zero. The local origin (100, 1000) goes to (500000, 7000000).
        QCOMPARE(QString::fromStdString(shown.at(0)), QString("Scale = 1.0000 SD= 0.0000\rRotation = 30.0000 SD= 0.0000"));
        QCOMPARE(QString::fromStdString(shown.at(1)), QString("X origin = 500000.00 SD= 0.0000\rY origin = 7000000.00 SD= 0.0000"));
        QCOMPARE(QString::fromStdString(shown.at(2)), QString("RMS residual = 0.00 over 12 points\rCopy the transform definitions?"));
        QVERIFY(std::abs(db_.scalar_double("SELECT GridAzimuth FROM [Survey Header]") - 30) < 1e-4);
        QCOMPARE(db_.scalar_double("SELECT LocalXorigin FROM [Survey Header]"), 100.0);
        QVERIFY(std::abs(db_.scalar_double("SELECT MapYorigin FROM [Survey Header]") - 7000000) < 1e-3);

        // The form converts with the stored transform: a surveyed point's
        // local position gives its map position.
        const auto p = db_.query("SELECT LocalX, LocalY, Easting, Northing FROM [Locations Table] WHERE ID = 11");
        type(form, "Text_line", QString::number(p[0][0].as_double()));
        type(form, "Text_station", QString::number(p[0][1].as_double()));
        click(form, "Command_local_to_map");
        QCOMPARE(text(form, "Text_east"), QString::number(p[0][2].as_double(), 'f', 1));
        QCOMPARE(text(form, "Text_north"), QString::number(p[0][3].as_double(), 'f', 1));
        screenshot(form, "transform_locations_form.png");
    }

    void database_menu_opens_both_forms() {
        QTemporaryDir home;
        // Points the application's settings at a throwaway folder so that the test neither reads
        // nor writes the user's own settings.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        db_.close();
        const QString file = home.filePath("grad.mdb");
        korvel::testing::write_gradient_survey(file.toStdString());
        auto app = std::make_unique<Application>();
        connect_commands(*app);
        app->start_up(home.path().toStdString());
        ScriptedInteraction script;
        app->set_interaction(&script);
        // The scripted chooser answers the Open command with the gradient survey.
        script.files({file.toStdString()});
        app->main_form().action("menu_open_database")->trigger();
        QVERIFY(app->main_form().action("menu_import_locations")->isVisible());

        const std::string points = write("menu.xyz", kPoints);
        QString import_title, transform_title;
        bool offered = true;
        // The zero timer fires only once the modal form's own event loop runs, so it can drive the
        // form and close it with Done. If no modal form is found, the title stays empty and the
        // comparison below fails.
        QTimer::singleShot(0, [&] {
            QWidget* form = QApplication::activeModalWidget();
            if (!form) return;
            import_title = form->windowTitle();
            type(*form, "Text_data_locations", QString::fromStdString(points));
            click(*form, "Command_import_xyz");
            click(*form, "Command_done");
        });
        app->main_form().action("menu_import_locations")->trigger();
        QCOMPARE(import_title, QString("Import Data Locations"));
        QCOMPARE(script.messages().back(), std::string("Import complete. Number of points saved: 3"));
        // The count is read from the application's own connection to the survey, which is the one
        // the menu's import used.
        QCOMPARE(app->survey.db.scalar_long("SELECT COUNT(*) FROM [Locations Table]"), 3LL);

        QTimer::singleShot(0, [&] {
            QWidget* form = QApplication::activeModalWidget();
            if (!form) return;
            transform_title = form->windowTitle();
            offered = control<QPushButton>(*form, "Command_calculate_transform")->isVisibleTo(form);
            click(*form, "Command_done");
        });
        app->main_form().action("menu_transform_location")->trigger();
        QCOMPARE(transform_title, QString("Transform Locations"));
        QVERIFY(offered);  // three points held
        app->set_interaction(nullptr);
        app->close_database();
    }
};

QTEST_MAIN(TestLocationsForms)
#include "test_locations_forms.moc"
