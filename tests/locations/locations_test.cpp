/*
 * Tests for the survey location code: the rotation between local grid and map coordinates, the
 * least-squares estimate of that rotation from surveyed points, the import of location files into
 * the Locations Table, and the batch flags that drive both. Transform tests build SurveyHeader
 * values directly and need no database. Survey tests use the LocationsSurvey fixture, which gives
 * each test a fresh database in its own temporary directory and scripts the user's answers through
 * ScriptedInteraction. Import results are compared through rows(), ordered by ID, so each expected
 * table lists IDs in ascending order. Batch tests close the fixture's database before the batch
 * call opens the file, and reopen it afterwards.
 */
#include "locations/batch_locations.h"
#include "locations/grid_transform.h"
#include "locations/location_import.h"

#include "database/engine.h"
#include "database/schema.h"
#include "import/batch_import.h"
#include "scripted_interaction.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Header whose local origin (100, 1000) sits on map point (500000, 7000000); the expected eastings
// and northings in the transform tests are offsets from these numbers.
SurveyHeader grid_header(float azimuth) {
    SurveyHeader h;
    h.grid_azimuth = azimuth;
    h.local_x_origin = 100;
    h.local_y_origin = 1000;
    h.map_x_origin = 500000;
    h.map_y_origin = 7000000;
    return h;
}

// ------------------------------------------------------------ transform

TEST(GridTransform, QuarterTurnsMapKnownPointsBothWays) {
    // The point 10 east and 20 north of the local origin.
    struct Case {
        // Grid rotation in degrees; the signs of the cases show a positive azimuth turns local
        // north towards map east.
        float azimuth;
        // Expected map point of local (110, 1020); at azimuth 90 the offset dx = 10, dy = 20 gives
        // easting 500000 + 20 and northing 7000000 - 10.
        double easting, northing;
    } cases[] = {
        {0, 500010, 7000020},
        {90, 500020, 6999990},
        {-90, 499980, 7000010},
        {180, 499990, 6999980},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuth);
        const SurveyHeader h = grid_header(c.azimuth);
        double e, n, x, y;
        // Local (110, 1020) is the point dx = 10, dy = 20 from the local origin.
        grid::local_to_map(h, 110, 1020, e, n);
        EXPECT_NEAR(e, c.easting, 1e-6);
        EXPECT_NEAR(n, c.northing, 1e-6);
        // Maps back from the expected values rather than from e, so each direction is checked on
        // its own.
        grid::map_to_local(h, c.easting, c.northing, x, y);
        EXPECT_NEAR(x, 110, 1e-6);
        EXPECT_NEAR(y, 1020, 1e-6);
    }
}

// An odd angle, so the origin cannot land exactly only because sines and cosines of quarter turns
// are exact.
TEST(GridTransform, OriginMapsExactlyAndOddAnglesRoundTrip) {
    const SurveyHeader h = grid_header(-37.5f);
    double e, n, x, y;
    // EXPECT_EQ, not NEAR: the origin must map exactly, whatever the angle.
    grid::local_to_map(h, h.local_x_origin, h.local_y_origin, e, n);
    EXPECT_EQ(e, h.map_x_origin);
    EXPECT_EQ(n, h.map_y_origin);
    grid::map_to_local(h, e, n, x, y);
    EXPECT_EQ(x, h.local_x_origin);
    EXPECT_EQ(y, h.local_y_origin);

    // This point lies (-350.25, 2412.5) from the local origin (100, 1000), the offsets used in the
    // hypot below.
    grid::local_to_map(h, -250.25, 3412.5, e, n);
    // A rotation keeps distances.
    EXPECT_NEAR(std::hypot(e - h.map_x_origin, n - h.map_y_origin), std::hypot(-350.25, 2412.5), 1e-6);
    grid::map_to_local(h, e, n, x, y);
    EXPECT_NEAR(x, -250.25, 1e-6);
    EXPECT_NEAR(y, 3412.5, 1e-6);
}

// Points of a 4 × 3 local grid placed on the map by rotation and scale
// about the map point of local (100, 1000).
std::vector<SurveyedPoint> laid_out(double azimuth, double scale) {
    // Degrees to radians for std::cos and std::sin.
    const double a = azimuth * std::numbers::pi / 180.0;
    std::vector<SurveyedPoint> p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            // Local x steps by 50 and y by 100, so x runs 100..250 and y 1000..1200, giving 12
            // points.
            const double x = 100 + 50.0 * i, y = 1000 + 100.0 * j;
            const double dx = x - 100, dy = y - 1000;
            // Rotation of the offset by the azimuth, scaled, then shifted so local (100, 1000)
            // lands on (500000, 7000000) at every scale.
            p.push_back({x, y, 500000 + scale * (dx * std::cos(a) + dy * std::sin(a)),
                         7000000 + scale * (-dx * std::sin(a) + dy * std::cos(a))});
        }
    return p;
}

TEST(TransformEstimate, RecoversRotationScaleAndOrigin) {
    struct Case {
        double azimuth, scale;
    } cases[] = {{0, 1}, {25, 1}, {-45, 1}, {120, 1}, {179.5, 1}, {-179.5, 1}, {0, 2}, {30, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.azimuth << " x" << c.scale);
        // Every point fits the same rotation exactly, so all the spreads checked below should be
        // zero.
        const TransformEstimate e = estimate_transform(laid_out(c.azimuth, c.scale));
        ASSERT_EQ(e.points, 12);
        EXPECT_NEAR(e.scale, c.scale, 1e-9);
        EXPECT_NEAR(e.azimuth, c.azimuth, 1e-6);
        // Identical values: a deviation of 0, never the root of a negative.
        EXPECT_NEAR(e.scale_sd, 0, 1e-6);
        EXPECT_NEAR(e.azimuth_sd, 0, 1e-4);
        // The points neither straddle x = 0 nor y = 0, so the chosen local origin is the smallest
        // x and the smallest y: (100, 1000).
        EXPECT_EQ(e.local_x0, 100);
        EXPECT_EQ(e.local_y0, 1000);
        if (c.scale == 1) {
            EXPECT_NEAR(e.map_x0, 500000, 1e-6);
            EXPECT_NEAR(e.map_y0, 7000000, 1e-6);
            EXPECT_NEAR(e.map_x0_sd, 0, 1e-4);
        }
    }
}

TEST(TransformEstimate, LocalOriginIsZeroWhenPointsStraddleIt) {
    // The p index is i * 3 + j, so p[7] below is i = 2, j = 1.
    auto p = laid_out(10, 1);
    // After the shift x spans zero, so the x origin becomes 0 instead of the smallest x, -75; y
    // still spans 1000..1200 and keeps 1000.
    for (auto& q : p) q.local_x -= 175;  // x from -75 to 75
    const TransformEstimate e = estimate_transform(p);
    EXPECT_EQ(e.local_x0, 0);
    EXPECT_EQ(e.local_y0, 1000);
    // The origin fitted for that local origin maps every point back.
    SurveyHeader h;
    // The header takes the azimuth as a float; the 1e-3 tolerance below allows for that rounding.
    h.grid_azimuth = static_cast<float>(e.azimuth);
    h.local_x_origin = e.local_x0, h.local_y_origin = e.local_y0;
    h.map_x_origin = e.map_x0, h.map_y_origin = e.map_y0;
    double east, north;
    // p[7] is local (25, 1100) after the shift, away from the origin, so the fitted map origin and
    // the rotation are both exercised.
    grid::local_to_map(h, p[7].local_x, p[7].local_y, east, north);
    EXPECT_NEAR(east, p[7].easting, 1e-3);
    EXPECT_NEAR(north, p[7].northing, 1e-3);
}

// Points scattered in no order, made with a known rotation and map origin
// for the local origin the rule picks (the smallest x; y = 0 as the points
// straddle it): the fit gives that transform back, with nothing left over.
TEST(TransformEstimate, ScatteredExactPointsGiveTheTransformBack) {
    // Covers a half turn and a negative angle as well as plain ones.
    for (double azimuth : {37.3, -121.75, 180.0, 3.5}) {
        SCOPED_TRACE(azimuth);
        SurveyHeader h;
        h.grid_azimuth = static_cast<float>(azimuth);
        h.local_x_origin = 60, h.local_y_origin = 0;
        h.map_x_origin = 512345.6, h.map_y_origin = 6801234.5;
        std::vector<SurveyedPoint> p;
        // Fixed seed: the scattered points are the same on every run.
        unsigned seed = 12345;
        auto next = [&seed](double lo, double hi) {
            // Linear congruential step; unsigned arithmetic wraps modulo 2^32.
            seed = seed * 1103515245u + 12345u;
            // Value in [lo, hi) in steps of (hi - lo) / 100000.
            return lo + (hi - lo) * ((seed >> 8) % 100000) / 100000.0;
        };
        // The one point with x = 60; the rest start at 61, so 60 is the smallest x and becomes the
        // local x origin.
        p.push_back({60, next(-500, 500), 0, 0});
        for (int i = 0; i < 30; ++i) p.push_back({next(61, 1000), next(-500, 500), 0, 0});
        // With y = -480 and y = 470 the y values always straddle zero, so the local y origin is 0.
        p.push_back({next(61, 1000), -480, 0, 0});
        p.push_back({next(61, 1000), 470, 0, 0});
        // Map values come from the forward transform under test, so an exact fit exists.
        for (auto& q : p) grid::local_to_map(h, q.local_x, q.local_y, q.easting, q.northing);
        const TransformEstimate e = estimate_transform(p);
        // 33 points: the x = 60 point, 30 scattered ones and the two straddling ones.
        ASSERT_EQ(e.points, 33);
        EXPECT_NEAR(e.scale, 1, 1e-9);
        // Compared modulo 360, since a half turn may come back as -180 rather than 180.
        EXPECT_NEAR(std::remainder(e.azimuth - static_cast<double>(h.grid_azimuth), 360.0), 0, 1e-6);
        EXPECT_EQ(e.local_x0, 60);
        EXPECT_EQ(e.local_y0, 0);
        EXPECT_NEAR(e.map_x0, h.map_x_origin, 1e-6);
        EXPECT_NEAR(e.map_y0, h.map_y_origin, 1e-6);
        EXPECT_NEAR(e.residual, 0, 1e-6);
        EXPECT_NEAR(e.azimuth_sd, 0, 1e-6);
    }
}

// Surveyed points off their grid positions by known amounts: the fit is the
// least-squares one, and the residual is what is left.
TEST(TransformEstimate, ResidualOfPointsOffTheGrid) {
    // A square about local (0, 0) on an unrotated grid; each corner pushed
    // 1 m outwards along x. Rotation and shift cancel; the scale takes up
    // part of the push.
    const std::vector<SurveyedPoint> p = {
        {-100, -100, 999, 2000 - 100}, {100, -100, 1201, 2000 - 100}, {100, 100, 1201, 2000 + 100}, {-100, 100, 999, 2000 + 100}};
    // Centroid of the eastings is (999 + 1201 + 1201 + 999) / 4 = 1100, of the northings 2000.
    const TransformEstimate e = estimate_transform(p);
    ASSERT_EQ(e.points, 4);
    EXPECT_NEAR(e.azimuth, 0, 1e-9);
    EXPECT_NEAR(e.scale, 1.005, 1e-12);  // sum(u e + v n) / sum(u^2 + v^2) = (4 * 101 * 100 + 4 * 100 * 100) / 80000
    EXPECT_GT(e.scale_sd, 0);
    EXPECT_NEAR(e.map_x0, 1100, 1e-9);   // local (0, 0) sits on the centroid
    EXPECT_NEAR(e.map_y0, 2000, 1e-9);
    EXPECT_NEAR(e.residual, 1, 1e-9);    // at scale 1 each point is 1 m from where the transform puts it
}

// Each case lacks spread in one frame or has too few points; points = 0 marks that no estimate was
// made.
TEST(TransformEstimate, PointsWithoutSpreadGiveNoEstimate) {
    // All three points share local (5, 5).
    EXPECT_EQ(estimate_transform({{5, 5, 100, 100}, {5, 5, 120, 130}, {5, 5, 90, 80}}).points, 0);  // one local place
    // All three points share map (100, 100).
    EXPECT_EQ(estimate_transform({{0, 0, 100, 100}, {10, 0, 100, 100}, {0, 10, 100, 100}}).points, 0);  // one map place
    EXPECT_EQ(estimate_transform({{0, 0, 0, 0}}).points, 0);
    EXPECT_EQ(estimate_transform({}).points, 0);
}

// ------------------------------------------------------------ survey fixtures

class LocationsSurvey : public ::testing::Test {
protected:
    // The directory is named after the test, and anything left from an earlier run is removed
    // before it is made.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvel_loc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The tables are made for a gradient survey; the batch test further down shows locations
        // are refused for a dipole-dipole one.
        create_database_tables((dir / "s.mdb").string(), "Gradient Array");
        db.open((dir / "s.mdb").string());
    }
    // The database is closed before its directory is removed.
    void TearDown() override {
        db.close();
        fs::remove_all(dir);
    }
    // Binary mode, so CRLF and LF line ends reach the file exactly as written.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream((dir / name).string(), std::ios::binary) << text;
        return (dir / name).string();
    }
    // Column order ID, LocalY, LocalX, Easting, Northing, Elevation; the expected tables follow
    // it.
    std::vector<std::vector<Value>> rows() {
        return db.query("SELECT ID, LocalY, LocalX, Easting, Northing, Elevation FROM [Locations Table] ORDER BY ID");
    }

    fs::path dir;
    Database db;
    testing::ScriptedInteraction ui;
};

TEST_F(LocationsSurvey, EstimateIsStoredInTheSurveyHeaderRowOnYesOnly) {
    // Header azimuth 0, so a stored 25 can be told apart from what was there.
    db.execute("INSERT INTO [Survey Header] (ID, GridAzimuth) VALUES (1, 0)");
    int id = 1;
    // The 12 points of a 25 degree rotation at scale 1, with IDs 1 to 12.
    for (const auto& p : laid_out(25, 1))
        db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
                   "VALUES (?, ?, ?, ?, ?, 0)",
                   {id++, p.local_y, p.local_x, p.easting, p.northing});
    ASSERT_TRUE(can_estimate_transform(db));

    SurveyHeader h;
    // First pass answers No: nothing may be written.
    ui.answer(Answer::no);
    EXPECT_FALSE(calculate_transform_from_locations(db, h, ui));
    // The question tells the fit and keeps the header unless Yes is chosen.
    ASSERT_FALSE(ui.shown().empty());
    // \r separates the lines of the question.
    EXPECT_EQ(ui.shown().back().text, "RMS residual = 0.00 over 12 points\rCopy the transform definitions?");
    EXPECT_TRUE(ui.shown().back().default_no);
    EXPECT_EQ(db.scalar_double("SELECT GridAzimuth FROM [Survey Header]"), 0);
    EXPECT_EQ(h.grid_azimuth, 0);

    // Second pass answers Yes: the header row and the header in memory both take the estimate.
    ui.answer(Answer::yes);
    ASSERT_TRUE(calculate_transform_from_locations(db, h, ui));
    EXPECT_NEAR(h.grid_azimuth, 25, 1e-4);
    EXPECT_NEAR(db.scalar_double("SELECT GridAzimuth FROM [Survey Header]"), 25, 1e-4);
    EXPECT_NEAR(db.scalar_double("SELECT MapXorigin FROM [Survey Header]"), 500000, 1e-3);
    EXPECT_NEAR(db.scalar_double("SELECT MapYorigin FROM [Survey Header]"), 7000000, 1e-3);
    // The chosen local y origin is the smallest y of the points, 1000.
    EXPECT_EQ(db.scalar_double("SELECT LocalYorigin FROM [Survey Header]"), 1000);
    EXPECT_THAT(ui.messages(), ::testing::Contains(::testing::StartsWith("Scale = 1.0000 SD= 0.0000\rRotation = 25.0000")));

    // No header record to hold it: said so, and the header in memory keeps its values.
    db.execute("DELETE FROM [Survey Header]");
    SurveyHeader kept;
    ui.answer(Answer::yes);
    EXPECT_FALSE(calculate_transform_from_locations(db, kept, ui));
    EXPECT_EQ(kept.grid_azimuth, 0);
    EXPECT_EQ(ui.messages().back(), "The transform could not be stored: the survey has no header record");
}

// Two points with spread in both frames are still not enough for the transform to be offered.
TEST_F(LocationsSurvey, TransformIsNotOfferedForTwoPoints) {
    db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing) VALUES (1,0,0,0,0),(2,0,100,100,0)");
    EXPECT_FALSE(can_estimate_transform(db));
}

// ------------------------------------------------------------ import

const char* kGeosoftFile =
    "/ easting northing station elev\r\n"
    "500010 7000020 5 101\r\n"  // before any line header: no local x yet
    "LINE 1000N\r\n"
    "500100.5 7000200.25 100.25 12.5\r\n"
    "500110 7000210 110.75 13\r\n"
    "!comment\r\n"
    "\r\n"
    "5001x0 7000220 120 14\r\n"  // damaged easting: passed over
    "500130 7000230 130\r\n"     // no elevation field: passed over
    "line 1100S\r\n"           // south of the origin: the negative side
    "500200 7000300 100.25 15\r\n";

// Point 7 is held already, so new points take IDs from 8 on and point 7 must stay as it was.
TEST_F(LocationsSurvey, GeosoftBlocksStoreOncePerPointAcrossReimports) {
    db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
               "VALUES (7, 1, 2, 3, 4, 5)");
    LocationImportSettings s;
    s.file = write("pts.xyz", kGeosoftFile);
    s.first_line = "2";
    // Three points of the file's lines are stored; the rest are passed over for the reasons marked
    // in kGeosoftFile.
    EXPECT_EQ(import_locations(db, s, ui), 3);
    EXPECT_THAT(ui.messages(), ::testing::Contains("Import complete. Number of points saved: 3"));
    // The line header gives LocalX (1100S as -1100) and the station gives LocalY.
    const std::vector<std::vector<Value>> want = {
        {7LL, 1.0, 2.0, 3.0, 4.0, 5.0},
        {8LL, 100.25, 1000.0, 500100.5, 7000200.25, 12.5},
        {9LL, 110.75, 1000.0, 500110.0, 7000210.0, 13.0},
        {10LL, 100.25, -1100.0, 500200.0, 7000300.0, 15.0},
    };
    ASSERT_EQ(rows(), want);

    // The same points with new map values: overwritten, never added.
    std::string moved = kGeosoftFile;
    // 8 is the length of "500100.5"; only that easting changes.
    moved.replace(moved.find("500100.5"), 8, "500101.5");
    s.file = write("pts2.xyz", moved);
    EXPECT_EQ(import_locations(db, s, ui), 3);
    auto again = rows();
    // Still four rows: the moved point updated its row, which keeps ID 8.
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1][3], Value(500101.5));
    EXPECT_EQ(again[1][0], Value(8LL));
}

TEST_F(LocationsSurvey, ExplicitColumnsAndNoElevationColumn) {
    LocationImportSettings s;
    // LF line ends: the tabs of the last row still separate its fields.
    s.file = write("cols.dat", "1,2,500000,7000000\n3;4;500010;7000010\n5\t6\t500020\t7000020\n");
    s.geosoft_line = false;
    // Column numbers count from 1; elevation "0" means the file has no elevation column.
    s.local_x = "1", s.local_y = "2", s.map_x = "3", s.map_y = "4", s.elevation = "0";
    EXPECT_EQ(import_locations(db, s, ui), 3);
    // Commas, semicolons and tabs all separate fields; with no elevation column it is stored as
    // -99999.
    const std::vector<std::vector<Value>> want = {
        {1LL, 2.0, 1.0, 500000.0, 7000000.0, -99999.0},
        {2LL, 4.0, 3.0, 500010.0, 7000010.0, -99999.0},
        {3LL, 6.0, 5.0, 500020.0, 7000020.0, -99999.0},
    };
    EXPECT_EQ(rows(), want);
}

TEST_F(LocationsSurvey, SettingsAreCheckedInOrderWithTheirMessages) {
    const std::string file = write("ok.xyz", "1 2 3 4\n");
    struct Case {
        LocationImportSettings s;
        const char* message;
    };
    // Each case starts from settings that pass, with one value changed, so only that check can
    // fail.
    auto with = [&](auto change) {
        LocationImportSettings s;
        s.file = file;
        change(s);
        return s;
    };
    const Case cases[] = {
        {with([](auto& s) { s.file = "  "; }), "No data location file has been specified"},
        {with([&](auto& s) { s.file = (dir / "none.xyz").string(); }), "The data location file does not exist"},
        {with([](auto& s) { s.first_line = "a"; }), "The number of the first data line is not numeric"},
        {with([](auto& s) { s.first_line = "0"; }), "The number of the first data line must be positive"},
        {with([](auto& s) { s.local_y = "x"; }), "The Local Y location is not numeric"},
        {with([](auto& s) { s.local_y = "-1"; }), "The Local Y location must be non-negative"},
        {with([](auto& s) { s.local_x = ""; }), "The Local X location is not numeric"},
        {with([](auto& s) { s.local_x = "-2"; }), "The Local X location must be non-negative"},
        {with([](auto& s) { s.geosoft_line = false; }), "You must specify a Local X location"},
        {with([](auto& s) { s.map_x = "?"; }), "The map X column location is not numeric"},
        {with([](auto& s) { s.map_x = "0"; }), "The map X column location must be positive"},
        {with([](auto& s) { s.map_y = "q"; }), "The map Y column location is not numeric"},
        {with([](auto& s) { s.map_y = "-3"; }), "The map Y column location must be positive"},
        {with([](auto& s) { s.elevation = "z"; }), "The z column location is not numeric"},
    };
    for (const Case& c : cases) {
        testing::ScriptedInteraction u;
        // -1 means the settings were refused; exactly one message is shown each time.
        EXPECT_EQ(import_locations(db, c.s, u), -1) << c.message;
        EXPECT_THAT(u.messages(), ::testing::ElementsAre(c.message));
    }
    // None of the refused imports stored anything.
    EXPECT_TRUE(rows().empty());
}

TEST_F(LocationsSurvey, DamagedFileOrFailedStoreChangesNothing) {
    db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
               "VALUES (1, 100, 1000, 5, 6, 7)");
    const auto before = rows();
    LocationImportSettings s;
    // The length 20 is given so the embedded NUL bytes are written too.
    s.file = write("junk.xyz", std::string("\x00\xff\x01LINE\x02\r\n\x7f\x80 , ; '\t\x1b", 20));
    // A file with no readable points gives 0 stored, not the -1 of a failure.
    EXPECT_EQ(import_locations(db, s, ui), 0);
    EXPECT_EQ(rows(), before);

    // A store that fails part way: the point already held keeps its values.
    db.execute("CREATE TRIGGER fail_second BEFORE INSERT ON [Locations Table] WHEN NEW.ID = 3 "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Local (1000, 100) matches point 1 and is overwritten; local 200 becomes ID 2 and local 300
    // would be ID 3 and fails, so both earlier writes must be undone.
    s.file = write("three.xyz", "LINE 1000\n1 2 100 4\n1 2 200 4\n1 2 300 4\n");
    EXPECT_EQ(import_locations(db, s, ui), -1);
    EXPECT_EQ(rows(), before);
    EXPECT_THAT(ui.messages().back(), ::testing::HasSubstr("disk full"));
}

TEST_F(LocationsSurvey, AFailureAfterAnyWriteLeavesTheLocationsAsTheyWere) {
    // Two points held (overwritten by the import) and three new ones: five writes.
    db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
               "VALUES (1, 100, 1000, 5, 6, 7), (2, 110, 1000, 8, 9, 10)");
    const auto before = rows();
    LocationImportSettings s;
    // Points at local y 100 and 110 match the two held rows; 120, 130 and 140 are new.
    s.file = write("five.xyz", "LINE 1000\n1 2 100 4\n1 2 110 4\n3 4 120 4\n5 6 130 4\n7 8 140 4\n");
    db.execute("CREATE TEMP TABLE writes (n INTEGER)");
    db.execute("INSERT INTO writes VALUES (0)");
    // Temporary triggers count every insert and update to the Locations Table and abort the write
    // that brings the count to k.
    auto fail_at = [&](int k) {
        db.execute("UPDATE writes SET n = 0");
        for (const char* op : {"INSERT", "UPDATE"})
            db.execute(std::string("CREATE TEMP TRIGGER fail_") + op + " AFTER " + op +
                       " ON [Locations Table] BEGIN UPDATE writes SET n = n + 1; "
                       "SELECT RAISE(ABORT, 'injected') WHERE (SELECT n FROM writes) >= " + std::to_string(k) +
                       "; END");
        const long long stored = import_locations(db, s, ui);
        // The triggers are dropped after each run so the next k starts without them.
        db.execute("DROP TRIGGER fail_INSERT");
        db.execute("DROP TRIGGER fail_UPDATE");
        return stored;
    };
    // Failing at the first through the fifth write must each leave the table as it was.
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(fail_at(k), -1) << k;
        EXPECT_EQ(rows(), before) << k;
    }
    EXPECT_THAT(ui.messages().back(), ::testing::HasSubstr("injected"));
    // Five writes and no more: the sixth is never reached.
    EXPECT_EQ(fail_at(6), 5);
    // Two overwritten rows and three new ones make five.
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(LocationsSurvey, EscWhileTheImportYieldsKeepsNothing) {
    const auto before = rows();
    // A line header plus 500 points: 501 lines.
    std::string body = "LINE 1000\n";
    for (int i = 0; i < 500; ++i) body += "1 2 " + std::to_string(i) + " 4\n";
    LocationImportSettings s;
    s.file = write("many.xyz", body);
    bool abort = false;
    std::vector<int> percents;
    // The hook sets the abort flag on the third yield; the import must stop there.
    ui.on_yield = [&] {
        if (ui.yields == 3) abort = true;
    };
    // The progress callback collects the form's percentages.
    EXPECT_EQ(import_locations(db, s, ui, [&](int p) { percents.push_back(p); }, {&abort, std::chrono::milliseconds(0)}),
              -1);
    EXPECT_EQ(ui.yields, 3);
    // The cancel gives this message only.
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Import cancelled by user"});
    EXPECT_EQ(rows(), before);
    // The lines read of the file's 501 in the status bar, gone once it stopped;
    // the form's percentage from 0, rising.
    const auto& shown = ui.progress_reports();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].total, 501);
    EXPECT_EQ(shown[3].done, 192);
    EXPECT_EQ(shown.back().total, 0);
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents[0], 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// ------------------------------------------------------------ korvel-batch

TEST(LocationFlags, AreTakenOutOfTheArgumentsAndChecked) {
    // Location flags can sit among other arguments; only they are taken out.
    std::vector<std::string> args = {"s.mdb", "--import-locations=p.xyz", "--quiet", "--transform=map-to-local"};
    LocationBatchOptions o;
    std::string error;
    // 0 means the flags were read and checked.
    ASSERT_EQ(take_location_flags(args, o, error), 0);
    EXPECT_EQ(args, (std::vector<std::string>{"s.mdb", "--quiet"}));
    EXPECT_EQ(o.import_file, "p.xyz");
    EXPECT_EQ(o.transform, "map-to-local");
    // An unknown transform, a transform without a value and an empty import file each give 2.
    for (const char* bad : {"--transform=sideways", "--transform", "--import-locations="}) {
        std::vector<std::string> a = {"s.mdb", bad};
        EXPECT_EQ(take_location_flags(a, o, error), 2) << bad;
    }
}

TEST_F(LocationsSurvey, BatchImportsThenTransformsEveryLocation) {
    // Azimuth 90 with local origin (1000, 0) on map (500000, 7000000).
    db.execute("INSERT INTO [Survey Header] (ID, GridAzimuth, LocalXorigin, LocalYorigin, MapXorigin, MapYorigin) "
               "VALUES (1, 90, 1000, 0, 500000, 7000000)");
    // Closed so the batch run opens the file with no other connection.
    db.close();
    LocationBatchOptions o;
    o.import_file = write("p.xyz", "LINE 1000\n1 2 100 4\nLINE 1010\n1 2 150 4\n");
    o.transform = "local-to-map";
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(run_location_flags((dir / "s.mdb").string(), o, out, out, true), 0);
    std::fclose(out);
    db.open((dir / "s.mdb").string());
    // Azimuth 90: easting = MapX + dy, northing = MapY - dx.
    const std::vector<std::vector<Value>> want = {
        {1LL, 100.0, 1000.0, 500100.0, 7000000.0, 4.0},
        {2LL, 150.0, 1010.0, 500150.0, 6999990.0, 4.0},
    };
    EXPECT_EQ(rows(), want);

    // Second run: no import, only the inverse transform.
    o.import_file.clear();
    o.transform = "map-to-local";
    // Local values are zeroed, so the check below holds only if they are recomputed from the map
    // values.
    db.execute("UPDATE [Locations Table] SET LocalX = 0, LocalY = 0");
    db.close();
    out = std::tmpfile();
    ASSERT_EQ(run_location_flags((dir / "s.mdb").string(), o, out, out, true), 0);
    std::fclose(out);
    db.open((dir / "s.mdb").string());
    auto back = rows();
    EXPECT_NEAR(back[1][1].as_double(), 150, 1e-6);
    EXPECT_NEAR(back[1][2].as_double(), 1010, 1e-6);
}

// korvel-batch with an import and a location flag that fails: exit 1 and
// nothing of the run stored, as its help promises.
TEST(LocationFlags, AFailingFlagKeepsNoneOfTheRunsReadings) {
    // The process ID keeps the directory apart from other test processes.
    const fs::path dir = fs::temp_directory_path() / ("korvel_locrun_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Uses the survey and dump files of the import tests.
    const std::string data = (fs::path(KORVEL_TEST_DATA).parent_path().parent_path() / "import" / "data").string() + "/";
    const std::string mdb = (dir / "dd.mdb").string();
    const std::string points = (dir / "p.xyz").string();
    std::ofstream(points, std::ios::binary) << "LINE 1000\n1 2 100 4\n";
    auto run = [&](const std::vector<std::string>& args, const LocationBatchOptions& o, std::string& errors) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        BatchSurveyStep step;
        // The location step is set only when some location option is given.
        if (o.any()) step = [&](Database& db, Interaction& ui) { return apply_location_flags(db, o, ui, out, true); };
        const int status = korvel_batch_main(args, out, err, {}, {}, {}, step);
        // Rewound so the error stream can be read back into errors.
        std::rewind(err);
        errors.clear();
        for (int c; (c = std::fgetc(err)) != EOF;) errors += static_cast<char>(c);
        std::fclose(out);
        std::fclose(err);
        return status;
    };
    auto readings = [&] {
        Database db;
        db.open(mdb);
        return db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    };
    std::string errors;
    // Makes the dipole-dipole survey with its readings, with no location step.
    ASSERT_EQ(run({"-q", "-c", data + "survey_dd.iph", mdb, data + "dd_two_lines.dmp"}, {}, errors), kBatchOk) << errors;
    const long long before = readings();

    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    // One flag fails on a missing file, the other because the survey is not a gradient one.
    const Case cases[] = {
        {"missing location file", (dir / "none.xyz").string(), "The data location file does not exist"},
        {"dipole-dipole survey", points, "locations are for gradient surveys only"},
    };
    for (const Case& c : cases) {
        LocationBatchOptions o;
        o.import_file = c.file;
        // An append whose location step fails must leave the reading count unchanged.
        EXPECT_EQ(run({"-q", "--append", mdb, data + "rejected.dmp"}, o, errors), kBatchFailed) << c.what;
        EXPECT_THAT(errors, ::testing::HasSubstr(c.reason)) << c.what;
        EXPECT_THAT(errors, ::testing::HasSubstr("nothing of this run was stored")) << c.what;
        EXPECT_EQ(readings(), before) << c.what;
    }
    // A new survey whose location flag fails is not kept either.
    const std::string fresh = (dir / "fresh.mdb").string();
    LocationBatchOptions missing;
    missing.import_file = (dir / "none.xyz").string();
    // A new survey whose location step fails must not leave its file behind.
    EXPECT_EQ(run({"-q", "-c", data + "survey_dd.iph", fresh, data + "dd_two_lines.dmp"}, missing, errors),
              kBatchFailed);
    EXPECT_FALSE(fs::exists(fresh));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel
