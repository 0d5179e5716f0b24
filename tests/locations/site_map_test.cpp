/*
 * Exercises the site map of a Gradient Array survey. A SiteData of readings, line names and
 * surveyed locations is built by hand or read by load_site_data from a survey database, then
 * handed with a SurveyHeader to SiteMap. Its set_options picks local or map coordinates, the line
 * direction and whether surveyed points are used, and points(), the extent and the click look-ups
 * follow those options. The view is set by layout for a picture size and zoom, and the tests call
 * layout again after a pan or zoom before reading spans, centres or picture coordinates. Electrode
 * texts go through check_electrodes and save_electrodes, which writes the reading and its mask
 * flags and keeps the map in step, and a batch entry lists bad electrode locations from the
 * command line.
 */
#include "locations/site_map.h"

#include "locations/batch_locations.h"

#include "database/engine.h"
#include "database/schema.h"
#include "locations/grid_transform.h"
#include "processing/geometry.h"
#include "scripted_interaction.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

SurveyHeader rotated_header(float azimuth) {
    SurveyHeader h;
    h.data_type = "Time Domain";
    h.array_type = "Gradient Array";
    h.grid_azimuth = azimuth;
    h.local_x_origin = 0;
    h.local_y_origin = 0;
    h.map_x_origin = 500000;
    h.map_y_origin = 7000000;
    return h;
}

// Builds a reading on `line` at `station` whose transmitter sits on the same line with C1 at -1000
// and C2 at 1000. Its receiver pair straddles the station by 12.5 each side, so station 50 gives
// P1 37.5 and P2 62.5.
SiteReading reading_at(double line, double station) {
    SiteReading r;
    r.base_line = line;
    r.plot_point = station;
    r.transmitter_line = line;
    r.c1 = -1000;
    r.c2 = 1000;
    r.p1 = station - 12.5;
    r.p2 = station + 12.5;
    return r;
}

// ------------------------------------------------------------ geometry

TEST(SiteMapGeometry, ReadingsArePlacedByTheLineDirection) {
    SiteData d;
    d.line_names = {"200"};
    d.readings = {reading_at(200, 50)};
    SiteMap map(d, rotated_header(0));
    // Default: line is local x.
    ASSERT_EQ(map.points().size(), 1u);
    EXPECT_EQ(map.points()[0].x, 200);
    EXPECT_EQ(map.points()[0].y, 50);
    // The receiver pair is drawn along the station axis at the line's position, from P1 to P2
    // (37.5 to 62.5).
    const Segment rx = map.receiver_pair(d.readings[0]);
    EXPECT_EQ(rx.x1, 200);
    EXPECT_EQ(rx.y1, 37.5);
    EXPECT_EQ(rx.y2, 62.5);

    // Swapping the line to local y swaps both the point and the electrode segments, with no need
    // to rebuild the map.
    map.set_options({SiteCoords::local, LineDirection::line_is_local_y, false});
    EXPECT_EQ(map.points()[0].x, 50);
    EXPECT_EQ(map.points()[0].y, 200);
    const Segment tx = map.transmitter_pair(d.readings[0]);
    EXPECT_EQ(tx.x1, -1000);
    EXPECT_EQ(tx.x2, 1000);
    EXPECT_EQ(tx.y1, 200);
    // Nothing found and one point only: the extent is ±1 about it.
    EXPECT_EQ(map.min_x(), 49);
    EXPECT_EQ(map.max_x(), 51);
    EXPECT_EQ(map.min_y(), 199);
    EXPECT_EQ(map.max_y(), 201);

    // With no readings at all, the extent falls back to ±1 about the origin.
    SiteMap empty(SiteData{}, rotated_header(0));
    EXPECT_EQ(empty.min_x(), -1);
    EXPECT_EQ(empty.max_x(), 1);
    EXPECT_EQ(empty.min_y(), -1);
    EXPECT_EQ(empty.max_y(), 1);
}

TEST(SiteMapGeometry, RotatedGridIsShownWholeInMapCoordinates) {
    // A 400 × 1000 local block on a grid turned 30°: the readings at the
    // block's two other corners lie outside the box of the first two.
    SiteData d;
    d.line_names = {"L"};
    for (double line : {0.0, 400.0})
        for (double station : {0.0, 1000.0}) d.readings.push_back(reading_at(line, station));
    const SurveyHeader h = rotated_header(30);
    SiteMap map(d, h);
    map.set_options({SiteCoords::transformed, LineDirection::line_is_local_x, false});

    // The expected box comes from the map positions of all four corners. A box computed in local
    // coordinates and then turned would miss the two corners that stick out.
    double lo_e = 1e300, hi_e = -1e300, lo_n = 1e300, hi_n = -1e300;
    for (const SiteReading& r : d.readings) {
        double e, n;
        grid::local_to_map(h, r.base_line, r.plot_point, e, n);
        lo_e = std::min(lo_e, e), hi_e = std::max(hi_e, e);
        lo_n = std::min(lo_n, n), hi_n = std::max(hi_n, n);
    }
    EXPECT_NEAR(map.min_x(), lo_e, 1e-6);
    EXPECT_NEAR(map.max_x(), hi_e, 1e-6);
    EXPECT_NEAR(map.min_y(), lo_n, 1e-6);
    EXPECT_NEAR(map.max_y(), hi_n, 1e-6);

    // Laid out in a tall and in a wide picture, every reading is drawn.
    for (auto [w, h2] : {std::pair{300.0, 800.0}, std::pair{900.0, 300.0}}) {
        // Resets the view so that each layout starts afresh, as the first layout after
        // construction does.
        map.initialise();
        EXPECT_TRUE(map.layout(w, h2, 3));
        for (const MapPoint& p : map.points()) {
            EXPECT_EQ(p.kind, PointKind::reading_transformed);
            EXPECT_TRUE(map.inside(p.x, p.y)) << w << "x" << h2 << " " << p.x << "," << p.y;
            double px, py, x, y;
            // A round trip through picture coordinates must return the same map point to within
            // 1e-6, and every reading must fall strictly inside the picture's width.
            map.to_picture(p.x, p.y, px, py);
            EXPECT_GT(px, 0);
            EXPECT_LT(px, w);
            map.from_picture(px, py, x, y);
            EXPECT_NEAR(x, p.x, 1e-6);
            EXPECT_NEAR(y, p.y, 1e-6);
        }
    }
}

TEST(SiteMapGeometry, ImportedLocationsPlaceMatchingStationsAtTheirSurveyedPoint) {
    SiteData d;
    d.line_names = {"100"};
    d.readings = {reading_at(100, 20.04), reading_at(100, 40), reading_at(100, 20.04)};
    d.locations = {{100, 20, 5000, 6000, 12}, {100, 20, 1, 1, 1}, {300, 300, 7000, 8000, 0}};
    const SurveyHeader h = rotated_header(0);
    SiteMap map(d, h);
    map.set_options({SiteCoords::transformed, LineDirection::line_is_local_x, true});
    const auto& p = map.points();
    // Surveyed points first (map coordinates), then each station once.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].kind, PointKind::surveyed);
    EXPECT_EQ(p[0].x, 5000);
    EXPECT_EQ(p[3].kind, PointKind::reading_surveyed);  // 20.04 agrees with 20 to one decimal
    EXPECT_EQ(p[3].x, 5000);                            // the first matching row wins
    EXPECT_EQ(p[3].y, 6000);
    // Station 40 has no surveyed row, so it is placed by the header's transform instead: 500000 +
    // 100 and 7000000 + 40.
    EXPECT_EQ(p[4].kind, PointKind::reading_transformed);
    EXPECT_EQ(p[4].x, 500100);
    EXPECT_EQ(p[4].y, 7000040);

    // Turning surveyed points off sends the matched reading back to the transform. In local
    // coordinates, points are plain readings and surveyed points show their local line, here 100.
    map.set_options({SiteCoords::transformed, LineDirection::line_is_local_x, false});
    EXPECT_EQ(map.points()[3].kind, PointKind::reading_transformed);
    map.set_options({SiteCoords::local, LineDirection::line_is_local_x, true});
    EXPECT_EQ(map.points()[3].kind, PointKind::reading);
    EXPECT_EQ(map.points()[0].x, 100);
}

TEST(SiteMapGeometry, ZoomAndPanMoveTheView) {
    SiteData d;
    d.line_names = {"0"};
    d.readings = {reading_at(0, 0), reading_at(100, 200)};
    SiteMap map(d, rotated_header(0));
    // Extent 0..100 × 0..200 in a square picture: the base span holds the
    // taller side with a tenth to spare.
    EXPECT_TRUE(map.layout(400, 400, 2));
    EXPECT_FLOAT_EQ(map.base_span(), 220);
    EXPECT_DOUBLE_EQ(map.y_span(), 220);
    EXPECT_DOUBLE_EQ(map.x_span(), 220);
    // Only the first layout after construction or initialise returns true, and here it shows the
    // base span. Later zoom levels scale the span by 1.585 per step: level 1 is 220 / 1.585, and
    // level -5 is 220 × 1.585^5, about 2200.
    EXPECT_FALSE(map.layout(400, 400, 1));
    EXPECT_NEAR(map.y_span(), 220 / 1.585, 1e-3);
    EXPECT_FALSE(map.layout(400, 400, -5));
    EXPECT_NEAR(map.y_span(), 220 * std::pow(1.585, 5), 1e-2);  // about ten times

    // In a 400 × 200 picture, the y span stays 220 and the x span stretches to 440 to keep the
    // picture's proportions.
    map.layout(400, 200, 0);
    EXPECT_DOUBLE_EQ(map.x_span(), 440);
    // A bar is a tenth of the span on its axis: one bar right is +44 of 440 and two bars of -1 are
    // +22 each of 220 upward, so the centre goes from the extent's middle (50, 100) to (94, 144).
    map.pan_by_bars(1, -2);
    map.layout(400, 200, 0);
    EXPECT_DOUBLE_EQ(map.centre_x(), 50 + 44);
    EXPECT_DOUBLE_EQ(map.centre_y(), 100 + 44);

    // Zooming about a point keeps it under the pointer.
    double x0, y0, x1, y1;
    map.from_picture(300, 50, x0, y0);
    // Zooming from level 0 to 2 about picture point (300, 50) moves the centre so that the map
    // point under that picture point stays put at the new level.
    map.zoom_about(0, 2, 300, 50);
    map.layout(400, 200, 2);
    map.from_picture(300, 50, x1, y1);
    EXPECT_NEAR(x1, x0, 1e-9);
    EXPECT_NEAR(y1, y0, 1e-9);
}

// ------------------------------------------------------------ look-ups

TEST(SiteMapLookups, ClicksFindReadingsAndPointsWithinFifteenUnits) {
    SiteData d;
    d.line_names = {"0"};
    d.readings = {reading_at(0, 0), reading_at(100, 200), reading_at(100, 205)};
    d.locations = {{500, 500, 1, 2, 3}};
    SiteMap map(d, rotated_header(0));
    struct Case {
        double x, y;
        long long reading, location;
    } cases[] = {
        {100, 200, 1, -1}, {114.9, 214.9, 1, -1}, {85.1, 190, 1, -1},  // the first of two near ones
        {115, 200, -1, -1}, {100, 220.1, -1, -1},                       // 15 or more away
        {490, 510, -1, 0},                                              // a surveyed point alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(map.reading_near(c.x, c.y), c.reading);
        EXPECT_EQ(map.location_near(c.x, c.y), c.location);
    }
    // In map coordinates a click is taken back to the local grid first.
    const SurveyHeader h = rotated_header(45);
    SiteMap turned(d, h);
    turned.set_options({SiteCoords::transformed, LineDirection::line_is_local_x, false});
    double e, n;
    // The click lands on reading 2's map position but finds reading 1. Back in local coordinates,
    // reading 1 is 5 away and comes first.
    grid::local_to_map(h, 100, 205, e, n);
    EXPECT_EQ(turned.reading_near(e, n), 1);
}

TEST(SiteMapLookups, FindBadLocationSearchesForwardOnly) {
    SiteData d;
    d.line_names = {"0"};
    auto good = reading_at(100, 0);
    auto past_c2 = good;  // P1 >= C2
    past_c2.p1 = 1000;
    past_c2.p2 = 1025;
    auto on_c1 = good;  // on the transmitter line with P2 = C1
    on_c1.p1 = -1025;
    on_c1.p2 = -1000;
    auto other_line = on_c1;  // the same stations on another line are fine
    other_line.transmitter_line = 0;
    other_line.p1 = -1100;  // P2 <= C1 is still refused though: keep P2 above
    other_line.p2 = -999;
    auto same_pair = good;
    same_pair.c2 = same_pair.c1;
    // Index 0 has P1 at C2, 3 has P2 at C1 on the transmitter line, and 5 has C1 equal to C2.
    // Index 2 uses the same stations but lies on another line, with P2 kept above C1, and passes.
    d.readings = {past_c2, good, other_line, on_c1, good, same_pair, good};
    SiteMap map(d, rotated_header(0));
    // The search starts just after the given index, so -1 covers the whole list. It never wraps
    // around to earlier readings.
    EXPECT_EQ(map.next_bad_location(-1), 0);
    EXPECT_EQ(map.next_bad_location(0), 3);
    EXPECT_EQ(map.next_bad_location(3), 5);
    EXPECT_EQ(map.next_bad_location(5), -1);  // nothing after: the form beeps
    EXPECT_EQ(map.next_bad_location(6), -1);
}

// ------------------------------------------------------------ saving

TEST(ElectrodeChecks, EachRefusalHasItsMessage) {
    struct Case {
        ElectrodeTexts t;
        const char* message;
    } cases[] = {
        {{"x", "100", "0", "10", "20", "50"}, "The Tx C1 location is invalid"},
        {{"0", "", "0", "10", "20", "50"}, "The Tx C2 location is invalid"},
        {{"0", "100", "a", "10", "20", "50"}, "The Tx Y location is invalid"},
        {{"0", "100", "0", "1-", "20", "50"}, "The Rx P1 location is invalid"},
        {{"0", "100", "0", "10", "?", "50"}, "The Rx P2 location is invalid"},
        {{"0", "100", "0", "10", "20", "N"}, "The Rx Y location is invalid"},
        {{"0", "0", "0", "10", "20", "50"}, "The Tx C1 location cannot be the same as the C2 location"},
        {{"0", "100", "0", "20", "20", "50"}, "The Rx P1 location cannot be the same as the P2 location"},
        {{"0", "100", "5", "0", "20", "5"}, "The Rx P1 location cannot be the same as the Tx C1 location"},
        {{"0", "100", "5", "10", "0", "5"}, "The Rx P2 location cannot be the same as the Tx C1 location"},
        {{"0", "100", "5", "100", "20", "5"}, "The Rx P1 location cannot be the same as the Tx C2 location"},
        {{"0", "100", "5", "10", "100", "5"}, "The Rx P2 location cannot be the same as the Tx C2 location"},
        {{"0", "100", "5", "0", "20", "6"}, ""},  // the same stations on another line
        {{" 0.5", "100.25", "-5", "10", "20.75", "6"}, ""},
    };
    for (const Case& c : cases) {
        double v[6];
        EXPECT_EQ(check_electrodes(c.t, v), c.message);
    }
}

TEST(ElectrodeChecks, ResistivityTakesTheSurveysVoltage) {
    SiteReading r = reading_at(100, 0);
    r.current = 2;
    r.primary_voltage = 50;
    // The geometry factor depends on all four electrodes and on both lines, so it is recomputed
    // from the reading's own fields.
    const double g = surface_gradient_factor(r.c1, r.c2, r.p1, r.p2, r.base_line, r.transmitter_line);
    // Resistivity is 2π / g × voltage / 1000 / current, with primary voltage 50 and current 2.
    EXPECT_FLOAT_EQ(site_apparent_resistivity(r, false), static_cast<float>(6.2831852 / g * 50 / 1000 / 2));
    // A complex-resistivity survey has no primary voltage: MAG_1, with its pi/4.
    EXPECT_EQ(site_apparent_resistivity(r, true), -99999.0f);
    // Until a magnitude is set, the complex case yields -99999. With magnitude 40, the same
    // formula is used with an extra π/4 factor.
    r.magnitude = 40;
    EXPECT_FLOAT_EQ(site_apparent_resistivity(r, true),
                    static_cast<float>(3.1415926 / 4 * 6.2831852 / g * 40 / 1000 / 2));
    // Electrodes whose potentials cancel: no resistivity rather than a division by zero.
    r.p1 = r.c1 - 1e12;
    r.p2 = r.c1 - 1e12 + 1e-9;
    EXPECT_EQ(site_apparent_resistivity(r, false), -99999.0f);
}

class SiteMapSurvey : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvel_site_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        create_database_tables((dir / "s.mdb").string(), "Gradient Array");
        db.open((dir / "s.mdb").string());
        add_data_type_columns(db, "Time Domain", "Gradient Array");
        header = rotated_header(0);
        // Two readings of line 100; the first has electrodes with decimals.
        add(1, "100", 1200.25, 1250.75, 100, -1000.5, 2000.25, 0, 50.0f, 2.0f);
        add(2, "100", 1300, 1325, 100, -1000, 2000, 0, 40.0f, 0.0f);
        add(3, "200", 1300, 1325, 200, -1000, 2000, 0, -99999.0f, 1.0f);
    }
    void TearDown() override {
        db.close();
        fs::remove_all(dir);
    }
    // Writes a reading and its mask flags row under the same ID. Both get a plot point midway
    // between P1 and P2, the reading a stored resistivity of 77, so any change to that value shows
    // a recompute. rx_y goes to BaseLine and tx_y to TransmitterLine.
    void add(long long id, const char* line, double p1, double p2, double rx_y, double c1, double c2, double tx_y,
             float pv, float current) {
        db.execute(
            "INSERT INTO [Readings Data Table] (ID, SurveyLine, P1, P2, PlotPoint, BaseLine, C1, C2, "
            "TransmitterLine, PrimaryVoltage, TransmitterCurrent, ApparentResistivity, NLevel) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 77, 0)",
            {id, line, p1, p2, (p1 + p2) / 2, rx_y, c1, c2, tx_y, pv, current});
        db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel) VALUES (?, ?, ?, 0)",
                   {id, line, (p1 + p2) / 2});
    }
    // Columns come back in a fixed order: C1 0, C2 1, TransmitterLine 2, P1 3, P2 4, BaseLine 5,
    // PlotPoint 6, ApparentResistivity 7.
    std::vector<Value> row(long long id) {
        return db.query(
            "SELECT C1, C2, TransmitterLine, P1, P2, BaseLine, PlotPoint, ApparentResistivity "
            "FROM [Readings Data Table] WHERE ID = ?",
            {id})[0];
    }

    fs::path dir;
    Database db;
    SurveyHeader header;
    testing::ScriptedInteraction ui;
};

TEST_F(SiteMapSurvey, LoadsTheReadingsAndPointsOnce) {
    db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
               "VALUES (1, 1225.5, 100, 5, 6, NULL)");
    SiteData d = load_site_data(db, header);
    ASSERT_EQ(d.readings.size(), 3u);
    EXPECT_THAT(d.line_names, ElementsAre("100", "200"));
    EXPECT_EQ(d.readings[2].line, 1u);
    EXPECT_EQ(d.readings[0].c2, 2000.25);
    EXPECT_EQ(d.readings[0].plot_point, 1225.5);
    ASSERT_EQ(d.locations.size(), 1u);
    EXPECT_EQ(d.locations[0].elevation, -99999);

    ReadingSelection only_200{"SurveyLine = ?", {"200"}};
    EXPECT_EQ(load_site_data(db, header, only_200).readings.size(), 1u);
}

TEST_F(SiteMapSurvey, LoadYieldsAndStopsOnEsc) {
    db.begin();
    // One transaction for nearly 9000 inserts keeps setup quick, giving 8999 readings in all with
    // the fixture's three.
    for (long long id = 4; id < 9000; ++id) add(id, "300", 0, 25, 300, -1000, 2000, 0, 10.0f, 1.0f);
    db.commit();
    bool esc = false;
    // A zero yield interval makes the load yield as often as it can, and it watches `esc` between
    // batches.
    ReadingSelection every{"", {}, &esc, std::chrono::milliseconds(0)};
    const SiteData d = load_site_data(db, header, every, &ui);
    EXPECT_EQ(d.readings.size(), 8999u);
    ASSERT_GE(ui.yields, 2);
    EXPECT_EQ(ui.progress_reports().back().done, 8999);
    EXPECT_EQ(ui.progress_reports().back().total, 8999);

    // Setting Esc from inside a yield stops the load with SiteLoadStopped, not a partial result.
    ui.on_yield = [&esc] { esc = true; };
    EXPECT_THROW(load_site_data(db, header, every, &ui), SiteLoadStopped);
}

TEST_F(SiteMapSurvey, SavingKeepsEveryDecimalAndRecomputesTheReading) {
    SiteMap map(load_site_data(db, header), header);
    const ReadingBoxes b = map.boxes(0);
    EXPECT_EQ(b.line, "100");
    EXPECT_EQ(b.station, "1225.5");
    // The stored resistivity shows with one decimal, while the electrodes keep every decimal they
    // have.
    EXPECT_EQ(b.apparent_resistivity, "77.0");
    // C2 and P2 shown whole, never rounded to a station number.
    EXPECT_EQ(b.electrodes.c1, "-1000.5");
    EXPECT_EQ(b.electrodes.c2, "2000.25");
    EXPECT_EQ(b.electrodes.p2, "1250.75");
    EXPECT_EQ(b.electrodes.tx_y, "0.0");

    // Saved as shown, only the receiver line moved: nothing else changes.
    ElectrodeTexts t = b.electrodes;
    t.rx_y = "150";
    ASSERT_TRUE(save_electrodes(db, map, 0, t, ui));
    const auto r = row(1);
    EXPECT_EQ(r[0].as_double(), -1000.5);
    EXPECT_EQ(r[1].as_double(), 2000.25);
    EXPECT_EQ(r[3].as_double(), 1200.25);
    EXPECT_EQ(r[4].as_double(), 1250.75);
    EXPECT_EQ(r[5].as_double(), 150);
    EXPECT_EQ(r[6].as_double(), 1225.5);
    const double g = surface_gradient_factor(-1000.5, 2000.25, 1200.25, 1250.75, 150, 0);
    const float expected = static_cast<float>(50.0 * 6.2831852 / 1000 / 2.0 / g);
    EXPECT_FLOAT_EQ(static_cast<float>(r[7].as_double()), expected);
    EXPECT_EQ(map.reading(0).base_line, 150);
    EXPECT_FLOAT_EQ(map.reading(0).apparent_resistivity, expected);
    EXPECT_TRUE(ui.messages().empty());

    // P1 = 100, P2 = 120 gives the plot point 110, in the reading and its mask flags.
    t = {"-1000", "2000", "0", "100", "120", "0"};
    ASSERT_TRUE(save_electrodes(db, map, 0, t, ui));
    EXPECT_EQ(row(1)[6].as_double(), 110);
    EXPECT_EQ(db.scalar_double("SELECT PlotPoint FROM [Mask Flag Table] WHERE ID = 1"), 110);
    EXPECT_EQ(map.reading(0).plot_point, 110);
}

TEST_F(SiteMapSurvey, NoCurrentOrNoVoltageStoresNoResistivity) {
    SiteMap map(load_site_data(db, header), header);
    // Map index i is row ID i + 1. Index 1 has current 0 and index 2 has voltage -99999, and each
    // stores -99999 instead of dividing.
    for (long long i : {1, 2}) {  // current 0; primary voltage -99999
        ASSERT_TRUE(save_electrodes(db, map, i, map.boxes(i).electrodes, ui));
        EXPECT_EQ(row(i + 1)[7].as_double(), -99999);
    }
}

TEST_F(SiteMapSurvey, RefusedOrFailedSaveLeavesTheSurveyAsItWas) {
    SiteMap map(load_site_data(db, header), header);
    const auto before = row(1);
    const SiteReading in_memory = map.reading(0);

    // P1 equals C1, and Tx Y equals Rx Y (both 5), so the texts are refused before any write.
    ElectrodeTexts same_station = {"100", "2000", "5", "100", "150", "5"};
    EXPECT_FALSE(save_electrodes(db, map, 0, same_station, ui));
    EXPECT_THAT(ui.messages(), ElementsAre("The Rx P1 location cannot be the same as the Tx C1 location"));
    EXPECT_EQ(row(1), before);

    // The second write of the save fails: the first is rolled back with it.
    db.execute("CREATE TRIGGER no_mask_edit BEFORE UPDATE ON [Mask Flag Table] "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_FALSE(save_electrodes(db, map, 0, {"-900", "1900", "0", "100", "120", "0"}, ui));
    ASSERT_EQ(ui.messages().size(), 2u);
    EXPECT_THAT(ui.messages()[1], ::testing::HasSubstr("disk full"));
    EXPECT_EQ(row(1), before);
    EXPECT_EQ(db.scalar_double("SELECT PlotPoint FROM [Mask Flag Table] WHERE ID = 1"), 1225.5);
    EXPECT_EQ(map.reading(0).c1, in_memory.c1);
    EXPECT_EQ(map.reading(0).plot_point, in_memory.plot_point);
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(SiteMapSurvey, BatchListsEveryBadLocation) {
    // ID 4 has P1 past C2. ID 5 has P1 on C1 with Rx Y equal to Tx Y 0.
    add(4, "200", 2100, 2125.5, 200, -1000, 2000, 0, 10.0f, 1.0f);  // P1 past C2
    add(5, "200", -1000, 25, 0, -1000, 2000, 0, 10.0f, 1.0f);       // P1 on C1, same line
    // The batch opens the file itself, so the fixture's connection is closed first and reopened at
    // the end for TearDown.
    db.close();
    std::vector<std::string> args = {"s.mdb", "--bad-locations"};
    LocationBatchOptions o;
    std::string error;
    // Recognised flags are taken out of the argument list, leaving only the file name.
    ASSERT_EQ(take_location_flags(args, o, error), 0);
    EXPECT_EQ(args, std::vector<std::string>{"s.mdb"});
    ASSERT_TRUE(o.bad_locations && o.any());

    std::FILE* out = std::tmpfile();
    ASSERT_EQ(run_location_flags((dir / "s.mdb").string(), o, out, out, true), 0);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    // The station is (P1 + P2) / 2 with one decimal: 2112.75 prints as 2112.8 and (-1000 + 25) / 2
    // as -487.5. The summary counts bad readings against all five.
    EXPECT_EQ(text,
              "bad location: ID 4 line 200 station 2112.8  C1 -1000.0 C2 2000.0 Tx Y 0.0  P1 2100.0 P2 2125.5 Rx Y 200.0\n"
              "bad location: ID 5 line 200 station -487.5  C1 -1000.0 C2 2000.0 Tx Y 0.0  P1 -1000.0 P2 25.0 Rx Y 0.0\n"
              "bad locations: 2 of 5 readings\n");
    db.open((dir / "s.mdb").string());
}

TEST(BadLocationsBatch, ASurveyOfAnotherArrayIsRefusedByName) {
    const fs::path dir = fs::temp_directory_path() / "korvel_bad_locations_dd";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "dd.mdb").string();
    create_database_tables(path, "Dipole-Dipole");
    LocationBatchOptions o;
    o.bad_locations = true;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // The check is only for Gradient Array surveys: on a Dipole-Dipole file it returns 1 and says
    // so on the error stream.
    EXPECT_EQ(run_location_flags(path, o, out, err, true), 1);
    std::rewind(err);
    std::string text;
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::fclose(err);
    EXPECT_NE(text.find("--bad-locations checks the electrode locations of a Gradient Array survey"),
              std::string::npos)
        << text;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel
