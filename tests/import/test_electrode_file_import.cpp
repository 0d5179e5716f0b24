// The ABEM Terrameter LS, MPT DAS-1, AGI SuperSting and Res2dinv files
// imported by the kind their content shows, through the one store of
// measurements at stated electrode positions: each stored measurement as the
// file states it (positions, R with its sign, windows).

#include "database/schema.h"
#include "import/abem_ls_format.h"
#include "import/das1_format.h"
#include "import/electrode_measurements.h"
#include "import/file_kind.h"
#include "import/import_store.h"
#include "import/res2dinv_format.h"
#include "import/sting_format.h"
#include "import_test_support.h"
#include "measurement_file_support.h"
#include "processing/geometry.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <cmath>

namespace korvel {
namespace {

class ElectrodeFileImportTest : public testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        hooks.append_to_existing = true;
    }
    int import(const std::string& receiver, const std::string& path) {
        db.create((dir / "survey.mdb").string());
        create_schema(db, kStatedPositionsArray);
        upgrade_structure(db, run);
        run.new_database = false;
        run.survey_receiver_model = receiver;
        return import_with(&import_electrode_file, path);
    }
    // The first stored measurement: x of A B M N, R, then windows 0 and last.
    std::vector<double> first_row(int last_window) {
        const auto row = db.query("SELECT C1, C2, P1, P2, Resistance, M0, M" + std::to_string(last_window) +
                                  " FROM [Readings Data Table] ORDER BY ID LIMIT 1")[0];
        std::vector<double> v;
        for (int k = 0; k < 7; ++k) v.push_back(row[static_cast<std::size_t>(k)].as_double_or(kNullValue));
        return v;
    }
    bool said(const std::string& start) {
        const auto texts = ui.messages();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    }
};

TEST_F(ElectrodeFileImportTest, EachRealFileStoresEveryMeasurementAsTheFileStatesIt) {
    struct Case {
        const char* receiver;
        std::string path;
        long long stored, negative;
        int last_window;
        std::vector<double> first;  // A B M N x, R, first and last window
        std::size_t lines;
    };
    const double none = kNullValue;
    const Case cases[] = {
        {kAbemLsReceiver, test::receiver_file("abem_ls_ip_gradient.txt"), 1329, 0, 19,
         {108, 126, 118, 120, 1.3741, 36.3789823821833, -0.765403201596294}, 1},
        // 3-D: a line per cable, three along x and one along y.
        {kAbemLsReceiver, test::receiver_file("abem_ls_3d_dc.txt"), 1861, 28, 19,
         {24, 24, 24, 24, 0.195333, none, none}, 4},
        {kDas1Receiver, test::receiver_file("das1_td_2000ms.Data"), 570, 0, 33,
         {1, 0, 2, 3, 2.53282399, 12.648, 0.7025379}, 1},
        {kStingReceiver, test::receiver_file("sting_pole_dipole_3d.stg"), 3122, 938, 19,
         {0, 0, 0.3048, 0.6096, 0.181087, none, none}, 1},
        {kRes2dinvReceiver, test::fixture("res2dinv_general_ip.dat"), 4, 1, 0, {0, 3, 1, 2, 1.25, 10, 10}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fresh_survey();
        hooks.asked.clear();
        ASSERT_EQ(import(c.receiver, c.path), kImportStored) << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(count("Readings Data Table"), c.stored);
        EXPECT_EQ(count("Mask Flag Table"), c.stored);
        EXPECT_EQ(count("Readings Data Table", "Resistance < 0 AND Resistance > -99999"), c.negative);
        const auto first = first_row(c.last_window);
        ASSERT_EQ(first.size(), c.first.size());
        for (std::size_t k = 0; k < first.size(); ++k) EXPECT_NEAR(first[k], c.first[k], 1e-5) << "column " << k;
        if (c.lines > 0) {
            EXPECT_EQ(hooks.asked.size(), c.lines);
        } else {
            EXPECT_GT(hooks.asked.size(), 1u);
        }
        // Several files may be imported in turn: the message names this one.
        const std::string name = std::filesystem::path(c.path).filename().string();
        EXPECT_TRUE(said(std::to_string(c.stored) + " measurements stored from the " + std::string(c.receiver) +
                         " file " + name + "."))
            << ::testing::PrintToString(ui.texts());
    }
}

TEST_F(ElectrodeFileImportTest, AThreeDLayoutHasOneLinePerCableAndEveryMeasurementOnce) {
    // Cables along x at y = 11, 16 and 21, one along y at x = 24; most
    // measurements between cables have M and N on one of them, one has
    // M on y = 11 and N on y = 16 (the cable nearest its electrodes' mean y).
    ASSERT_EQ(import(kAbemLsReceiver, test::receiver_file("abem_ls_3d_dc.txt")), kImportStored);
    std::map<std::string, long long> per_line;
    for (const auto& row : db.query("SELECT SurveyLine, COUNT(*) FROM [Readings Data Table] GROUP BY SurveyLine"))
        per_line[trim(row[0].as_text())] = row[1].as_long();
    EXPECT_EQ(per_line, (std::map<std::string, long long>{{"11", 597}, {"16", 545}, {"21", 511}, {"x24", 208}}));
    EXPECT_EQ(count("Line List Table"), 4);
    // Every measurement once: no two rows hold the same four electrodes.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM (SELECT DISTINCT C1, C1Y, C2, C2Y, P1, P1Y, P2, P2Y "
                       "FROM [Readings Data Table])")[0][0].as_long(),
              1861);
    // The line along y plots along y; the positions keep their own y.
    const auto along_y = db.query("SELECT MIN(PlotPoint), MAX(PlotPoint), COUNT(DISTINCT PlotPoint), MIN(C1) "
                                  "FROM [Readings Data Table] WHERE SurveyLine = 'x24'")[0];
    EXPECT_GT(along_y[0].as_double(), 1.4);
    EXPECT_LT(along_y[1].as_double(), 28.6);
    EXPECT_GT(along_y[2].as_long(), 20);
    EXPECT_EQ(along_y[3].as_double(), 24);
    const auto diagonal = db.query("SELECT SurveyLine, P1Y, P2Y FROM [Readings Data Table] WHERE P1Y <> P2Y AND "
                                   "C1Y = 11 AND C2Y = 11");
    ASSERT_EQ(diagonal.size(), 1u);
    EXPECT_EQ(trim(diagonal[0][0].as_text()), "11");
    EXPECT_EQ(diagonal[0][2].as_double(), 16);
}

// Every quadripole of a real file has a station of its own, shared only by
// its repeats and reciprocals. Under the earlier rule the DAS-1 file's
// dipoles of 1 m and 4 m shared 78 stations (513 quadripoles on 435), and
// the SuperSting file's forward and reverse pole-dipoles 696 (3122 on
// 2426). The dipole-dipoles of one spacing keep the classic n.
TEST_F(ElectrodeFileImportTest, EveryQuadripoleOfARealFileHasAStationOfItsOwn) {
    struct Case {
        const char* receiver;
        const char* file;
        long long quadripoles;  // reciprocals and repeats counted once
        long long one_spacing_dipoles;
    };
    const Case cases[] = {
        {kDas1Receiver, "das1_td_2000ms.Data", 513, 435},
        {kStingReceiver, "sting_pole_dipole_3d.stg", 3122, 0},
        {kAbemLsReceiver, "abem_ls_ip_gradient.txt", 1329, 0},
        {kAbemLsReceiver, "abem_ls_3d_dc.txt", 1861, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fresh_survey();
        ASSERT_EQ(import(c.receiver, test::receiver_file(c.file)), kImportStored);
        EXPECT_EQ(db.query("SELECT COUNT(*) FROM (SELECT DISTINCT SurveyLine, PlotPoint, NLevel FROM "
                           "[Readings Data Table])")[0][0].as_long(),
                  c.quadripoles);
        long long classic = 0;
        for (const auto& row : db.query("SELECT C1, C2, P1, P2, NLevel, L.aSpacing FROM [Readings Data Table] AS R "
                                        "INNER JOIN [Line List Table] AS L ON L.Line = R.SurveyLine "
                                        "WHERE RemoteElectrodes = 0 AND C1Y = C2Y AND C1Y = P1Y AND C1Y = P2Y")) {
            const double a = row[5].as_double();
            const double c1 = row[0].as_double() / a, c2 = row[1].as_double() / a, p1 = row[2].as_double() / a,
                         p2 = row[3].as_double() / a;
            if (std::lround(std::fabs(c2 - c1)) != 1 || std::lround(std::fabs(p2 - p1)) != 1) continue;
            if (std::max(c1, c2) > std::min(p1, p2) && std::max(p1, p2) > std::min(c1, c2)) continue;
            ++classic;
            const double gap = std::max(std::min(p1, p2) - std::max(c1, c2), std::min(c1, c2) - std::max(p1, p2));
            EXPECT_EQ(row[4].as_long(), std::lround(gap));
        }
        EXPECT_EQ(classic, c.one_spacing_dipoles);
    }
    // Forward and reverse pole-dipoles read as a geophysicist names them.
    const auto sting = [&] {
        fresh_survey();
        EXPECT_EQ(import(kStingReceiver, test::receiver_file("sting_pole_dipole_3d.stg")), kImportStored);
        std::set<std::string> labels;
        for (const auto& row : db.query("SELECT DISTINCT NLevel FROM [Readings Data Table]"))
            labels.insert(stated_level_label(static_cast<long>(row[0].as_long())));
        return labels;
    }();
    for (const char* label : {"n 1", "n -1", "n 10", "n -10", "n 5.5 a 2", "n -5.5 a 2"})
        EXPECT_TRUE(sting.count(label)) << label;
}

// A multiple gradient's quadripoles plot at the M N midpoint, a row for
// each spread, offset and M N length.
TEST_F(ElectrodeFileImportTest, GradientQuadripolesPlotAtTheirDipoleByShape) {
    ASSERT_EQ(import(kAbemLsReceiver, test::receiver_file("abem_ls_ip_gradient.txt")), kImportStored);
    auto scalar = [&](const std::string& sql) { return db.query(sql)[0][0].as_long(); };
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM [Readings Data Table] WHERE ABS(PlotPoint - (P1 + P2) / 2) > 1e-6 AND "
                     "ABS(P1 + P2 - C1 - C2) > 1e-6"),
              0);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT NLevel) FROM [Readings Data Table]"),
              scalar("SELECT COUNT(*) FROM (SELECT DISTINCT ROUND(ABS(C2 - C1), 3), ROUND((P1 + P2 - C1 - C2) / 2, 3), "
                     "ROUND(ABS(P2 - P1), 3) FROM [Readings Data Table])"));
    // Mirror images lie at the same pseudo-depth.
    const auto depths = db.query("SELECT PseudoDepth FROM [Readings Data Table] WHERE C1 = 100 AND C2 = 118 AND "
                                 "((P1 = 104 AND P2 = 106) OR (P1 = 112 AND P2 = 114))");
    ASSERT_EQ(depths.size(), 2u);
    EXPECT_NEAR(depths[0][0].as_double(), depths[1][0].as_double(), 1e-4);
}

// The 3-D file's cables along x lie 1.5 m apart, the one along y 1 m: each
// line counts its levels in its own spacing and records it.
TEST_F(ElectrodeFileImportTest, EachCableCountsItsLevelsInItsOwnSpacing) {
    ASSERT_EQ(import(kAbemLsReceiver, test::receiver_file("abem_ls_3d_dc.txt")), kImportStored);
    std::map<std::string, double> spacing;
    for (const auto& row : db.query("SELECT Line, aSpacing FROM [Line List Table]"))
        spacing[trim(row[0].as_text())] = row[1].as_double();
    EXPECT_EQ(spacing, (std::map<std::string, double>{{"11", 1.5}, {"16", 1.5}, {"21", 1.5}, {"x24", 1}}));
    // Centred measurements on one cable read by their spreads in the cable's spacing.
    for (const auto& [line, cable, a] : {std::tuple{"21", "C1Y = 21 AND P1Y = 21 AND C2Y = 21 AND P2Y = 21", 1.5},
                                         std::tuple{"x24", "C1 = 24 AND C2 = 24 AND P1 = 24 AND P2 = 24", 1.0}}) {
        SCOPED_TRACE(line);
        const bool along_y = std::string(line) == "x24";
        const std::string centred =
            std::string(cable) + (along_y ? " AND ABS(P1Y + P2Y - C1Y - C2Y) < 1e-6" : " AND ABS(P1 + P2 - C1 - C2) < 1e-6");
        const std::string spreads = along_y ? "ABS(C2Y - C1Y), ABS(P2Y - P1Y)" : "ABS(C2 - C1), ABS(P2 - P1)";
        const auto rows = db.query("SELECT NLevel, " + spreads + " FROM [Readings Data Table] WHERE SurveyLine = ? AND " +
                                       centred,
                                   {Value(line)});
        ASSERT_FALSE(rows.empty());
        for (const auto& r : rows) {
            const long outer = std::lround(r[1].as_double() / a), inner = std::lround(r[2].as_double() / a);
            const long ab = std::max(outer, inner), mn = std::min(outer, inner);
            EXPECT_EQ(stated_level_label(static_cast<long>(r[0].as_long())),
                      "AB " + std::to_string(ab) + " MN " + std::to_string(mn));
        }
    }
    // Every measurement of a line has a station of its own.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM (SELECT DISTINCT SurveyLine, PlotPoint, NLevel FROM "
                       "[Readings Data Table])")[0][0].as_long(),
              1861);
}

TEST_F(ElectrodeFileImportTest, ARepeatIsTheSameFourElectrodesNotTheSameXs) {
    // Line 0 holds an in-line measurement and one with its currents on the
    // cable at y = 5: the same x for all four electrodes.
    auto measurement = [](double current_y, double voltage) {
        ElectrodeMeasurement m;
        m.a.x = 0, m.b.x = 1, m.m.x = 2, m.n.x = 3;
        m.a.y = m.b.y = current_y;
        m.voltage_mv = voltage, m.current_ma = 100;
        return m;
    };
    ElectrodeFile survey;
    survey.three_d = true;
    survey.measurements = {measurement(0, 40), measurement(5, 7), measurement(5, 0)};
    survey.measurements[2].m.y = survey.measurements[2].n.y = 5;  // a cable along y = 5
    db.create((dir / "survey.mdb").string());
    create_schema(db, kStatedPositionsArray);
    upgrade_structure(db, run);
    im.import_file_path = (dir / "first.bin").string();
    ImportContext first = context();
    ASSERT_EQ(store_electrode_file(first, survey), kImportStored);
    ASSERT_EQ(count("Readings Data Table", "SurveyLine = '0'"), 2);

    // The cross-cable measurement again, beside a new one along y = 0: it
    // replaces its own reading, not the in-line one at the same x.
    ElectrodeFile repeat;
    repeat.three_d = true;
    repeat.measurements = {survey.measurements[1], measurement(0, 30)};
    repeat.measurements[0].voltage_mv = 8;
    repeat.measurements[1].m.x = 4, repeat.measurements[1].n.x = 5;
    im.import_file_path = (dir / "repeat.bin").string();
    ui.answer(Answer::yes).answer(Answer::yes);  // replace it, and every later one
    ImportContext again = context();
    ASSERT_EQ(store_electrode_file(again, repeat), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table", "SurveyLine = '0'"), 3);
    const auto rows = db.query("SELECT C1Y, PrimaryVoltage FROM [Readings Data Table] WHERE SurveyLine = '0' "
                               "AND P1 = 2 ORDER BY C1Y");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].as_double(), 40);
    EXPECT_EQ(rows[1][1].as_double(), 8);
}

TEST_F(ElectrodeFileImportTest, TheReceiverLogAndRefusedRowsAreReported) {
    ASSERT_EQ(import(kAbemLsReceiver, test::receiver_file("abem_ls_3d_dc.txt")), kImportStored);
    EXPECT_TRUE(said("1 records were not stored:\n  1 x M and N at the same position"))
        << ::testing::PrintToString(ui.texts());
    // The measurement log goes with the survey's notes.
    EXPECT_NE(header.comments.find("2021-09-30 08:35:08 ES10-64 1 unit(s) found"), std::string::npos)
        << header.comments;

    fresh_survey();
    ASSERT_EQ(import(kDas1Receiver, test::fixture("das1_no_chargeability.Data")), kImportStored);
    EXPECT_EQ(count("Readings Data Table"), 2);
    EXPECT_TRUE(said("1 records were not stored:\n  1 x TX Resist. out of range"));
    EXPECT_TRUE(said("The file's decay windows are not chargeabilities (mV/V)"));
    EXPECT_EQ(count("Readings Data Table", "M0 > -99999"), 0);
}

TEST_F(ElectrodeFileImportTest, FeetBecomeMetresAndADamagedFileStoresNothing) {
    ASSERT_EQ(import(kStingReceiver, test::fixture("sting_ip_feet.stg")), kImportStored);
    const auto row = db.query("SELECT C2, P2, M0, M5, ContactResistance FROM [Readings Data Table] ORDER BY ID")[0];
    EXPECT_NEAR(row[0].as_double(), 30 * 0.3048, 1e-9);
    EXPECT_NEAR(row[1].as_double(), 20 * 0.3048, 1e-9);
    EXPECT_NEAR(row[2].as_double(), 20, 1e-4);
    EXPECT_NEAR(row[3].as_double(), 6, 1e-4);
    // No spacing was entered: the line takes the file's, 10 ft.
    EXPECT_EQ(db.query("SELECT aSpacing FROM [Line List Table]")[0][0].as_double(),
              static_cast<double>(static_cast<float>(10 * 0.3048)));
    // The .crs file's 3400 ohm, kept in kilo-ohm as every survey keeps it.
    EXPECT_NEAR(row[4].as_double(), 3.4, 1e-6);
    // Where AGI's description of the IP slots leaves their units open, the
    // import says what it took them to be.
    EXPECT_TRUE(said("The SuperSting file's IP slots are read on these assumptions")) << ::testing::PrintToString(ui.texts());

    fresh_survey();
    const std::string damaged = write_file("cut.Data", "#TW01 40\n#elec_start\n001,01 0 0 0\n#elec_end\n#data_start\n"
                                                       "1 001,01 001,01 001,01 001,01 abc\n#data_end\n");
    EXPECT_EQ(import(kDas1Receiver, damaged), kImportFailed);
    EXPECT_EQ(ui.messages().back(), "Line 6: V/I is not a number: \"abc\"");
    EXPECT_EQ(count("Readings Data Table"), 0);
}

TEST_F(ElectrodeFileImportTest, AnOverloadedMeasurementIsStoredFieldMasked) {
    db.create((dir / "survey.mdb").string());
    create_schema(db, kStatedPositionsArray);
    upgrade_structure(db, run);
    ElectrodeFile file;
    for (bool overload : {false, true, false}) {
        ElectrodeMeasurement m;
        m.a.x = 0, m.b.x = 1, m.m.x = 2 + (overload ? 1 : 0), m.n.x = 3 + (overload ? 1 : 0);
        m.voltage_mv = 40, m.current_ma = 100;
        m.overload = overload;
        m.gapfiller = overload;  // kept, not masked
        file.measurements.push_back(m);
    }
    im.import_file_path = (dir / "made.bin").string();
    ImportContext ctx = context();
    ASSERT_EQ(store_electrode_file(ctx, file), kImportStored);
    EXPECT_EQ(column("Overload"), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(column("Gapfiller"), (std::vector<double>{0, 1, 0}));
    const auto masks = db.query("SELECT r.FieldMask, m.FieldMask, m.Mask_A, m.Mask_D FROM [Readings Data Table] AS r "
                                "JOIN [Mask Flag Table] AS m ON m.ID = r.ID ORDER BY r.ID");
    ASSERT_EQ(masks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        for (const Value& code : masks[i]) EXPECT_EQ(trim(code.as_text()), i == 1 ? "SKPF" : "RAW") << i;
    EXPECT_TRUE(said("1 measurements were taken with the receiver overloaded"));
}

TEST_F(ElectrodeFileImportTest, TheDuplicatePromptNamesTheMeasurementByItsNumberAndPositions) {
    // A file that numbers its measurements, in feet: named by the number
    // and the positions in metres.
    ASSERT_EQ(import(kStingReceiver, test::fixture("sting_ip_feet.stg")), kImportStored);
    ui.answer(Answer::no).answer(Answer::no);  // skip it, then skip every duplicate
    ASSERT_EQ(import_with(&import_electrode_file, test::fixture("sting_ip_feet.stg")), kImportStored);
    // The text of the last duplicate prompt shown.
    const auto duplicate = [&] {
        const auto& shown = ui.shown();
        const auto it = std::find_if(shown.rbegin(), shown.rend(), [](const auto& s) {
            return s.title == "This data record block is already in the database, replace existing record? ";
        });
        return it == shown.rend() ? std::string("(not asked)") : it->text;
    };
    EXPECT_EQ(duplicate(), "This data record block is already in the database, replace existing record?\n"
                                 "Quadripole 1: A 0, B 9.144, M 3.048, N 6.096 m Line : 0 "
                                 "(If No is selected this record will be skipped)");
    EXPECT_EQ(count("Readings Data Table"), 2);
    EXPECT_TRUE(ui.script_done());

    // A 3-D file without numbers: its place in the file, x / y, and a remote
    // electrode named as such.
    fresh_survey();
    db.create((dir / "survey.mdb").string());
    create_schema(db, kStatedPositionsArray);
    upgrade_structure(db, run);
    ElectrodeFile file;
    file.three_d = true;
    for (double y : {0.0, 2.5}) {
        ElectrodeMeasurement m;
        m.a.x = 0, m.a.y = y, m.m.x = 2, m.m.y = y, m.n.x = 3, m.n.y = y;
        m.b.remote = true, m.b.x = 9999;
        m.voltage_mv = 40, m.current_ma = 100;
        file.measurements.push_back(m);
    }
    im.import_file_path = (dir / "made.bin").string();
    ImportContext ctx = context();
    ASSERT_EQ(store_electrode_file(ctx, file), kImportStored);
    file.measurements.erase(file.measurements.begin());
    ui.answer(Answer::yes).answer(Answer::cancel);  // replace it; go on asking
    ASSERT_EQ(store_electrode_file(ctx, file), kImportStored);
    EXPECT_EQ(duplicate(), "This data record block is already in the database, replace existing record?\n"
                                 "Measurement 1 of the file: A 0 / 2.5, B remote, M 2 / 2.5, N 3 / 2.5 m (x / y) "
                                 "Line : 2p5 (If No is selected this record will be skipped)");
    EXPECT_EQ(count("Readings Data Table"), 2);
}

}  // namespace
}  // namespace korvel
