// Syscal files and the store of measurements at stated electrode positions:
// the real binary and text files, the geometry of stated positions, the
// schema of the array kind, decay checks with each reading's own windows,
// and the rollback on Esc.

#include "import/electrode_measurements.h"
#include "import/syscal_format.h"
#include "import/syscal_import.h"
#include "import_test_support.h"
#include "processing/geometry.h"
#include "processing/recalculate.h"
#include "shell/date_time.h"
#include "shell/null_value.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace korvel {
namespace {

std::string receiver_file(const std::string& name) { return std::string(KORVEL_RECEIVER_DATA) + "/" + name; }

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StatedGeometry, FactorsOfTheClassicArraysFromTheirPositions) {
    constexpr double pi = kPi;
    auto at = [](double x, bool remote = false) { return StatedElectrode{x, 0, 0, remote}; };
    struct Case {
        const char* name;
        StatedElectrodes e;
        double k;       // expected |K| (kNullValue: none)
        const char* level;  // its level's name, with spacing 1
    };
    const Case cases[] = {
        {"dipole-dipole a=1 n=2", {at(0), at(1), at(3), at(4)}, pi * 2 * 3 * 4, "2"},
        {"Wenner a=2", {at(0), at(6), at(2), at(4)}, 2 * pi * 2, "AB 6 MN 2"},
        {"pole-dipole n=3, B remote", {at(0), at(99999, true), at(3), at(4)}, 2 * pi * 3 * 4, "n 3"},
        {"pole-pole a=5", {at(0), at(0, true), at(5), at(0, true)}, 2 * pi * 5, "a 5"},
        {"current on a potential electrode", {at(0), at(1), at(1), at(2)}, kNullValue, "n 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stated_level_label(stated_placement(c.e, 1.0).n_level), c.level);
        const double k = stated_geometric_factor(c.e);
        if (c.k == kNullValue) {
            EXPECT_EQ(k, kNullValue);
            continue;
        }
        EXPECT_NEAR(std::fabs(k), c.k, 1e-4 * c.k);
    }
    // Three dimensions: the same square quadripole on its side gives the same K.
    const StatedElectrodes flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const StatedElectrodes upright{{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, -1}};
    EXPECT_NEAR(stated_geometric_factor(flat), stated_geometric_factor(upright), 1e-9);
    // The sign of V / I is kept: K * V / I with V < 0 is negative.
    EXPECT_LT(stated_apparent_resistivity(10.0, -5.0, 0.1), 0.0);
    // A large negative K is a value, not the null mark.
    EXPECT_NEAR(stated_apparent_resistivity(-150000.0, -2.0, 1.0), 300.0, 1e-9);
    EXPECT_EQ(stated_apparent_resistivity(10.0, -5.0, 0.0), kNullValue);
}

TEST(SyscalBinary, RealFileRecordsAndTheLeftoverSequenceRefused) {
    ElectrodeFile file;
    ASSERT_EQ(parse_syscal_binary(bytes_of(receiver_file("syscal_normal.bin")), file), "");
    // 1,249 records: 990 of this download, numbered 0..989, then 259 left in
    // memory from another sequence whose numbers start again at 0.
    ASSERT_EQ(file.measurements.size(), 990u);
    ASSERT_EQ(file.refused.size(), 259u);
    EXPECT_EQ(file.refused.front().record, 991);
    EXPECT_EQ(file.sequences, std::vector<std::string>{"/"});
    EXPECT_FALSE(file.three_d);
    const ElectrodeMeasurement& m = file.measurements.front();
    EXPECT_EQ((std::vector<double>{m.a.x, m.b.x, m.m.x, m.n.x}), (std::vector<double>{0, 1, 3, 4}));
    EXPECT_NEAR(m.voltage_mv, -1270.656, 1e-3);
    EXPECT_NEAR(m.current_ma, 325.250, 1e-3);
    EXPECT_NEAR(m.file_rhoa, 294.56, 1e-2);
    EXPECT_NEAR(m.total_chargeability, 1.52, 1e-2);
    EXPECT_EQ(m.stacks, 3);
    EXPECT_EQ(m.quadripole, 0);
    ASSERT_EQ(m.windows.size(), 20u);
    EXPECT_EQ(m.windows[0].start_ms, 240);
    EXPECT_EQ(m.windows[19].start_ms, 240 + 19 * 80);
    EXPECT_EQ(m.windows[19].width_ms, 80);
    EXPECT_NEAR(m.windows[0].value, 2.90, 5e-3);
    const DateParts d = split_day_number(m.when);
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
              (std::vector<int>{2011, 8, 16, 9, 12, 33}));
    EXPECT_EQ(file.timing.on_time_ms, 2000);

    ElectrodeFile dc;
    ASSERT_EQ(parse_syscal_binary(bytes_of(receiver_file("syscal_dc.bin")), dc), "");
    EXPECT_EQ(dc.measurements.size(), 68u);
    EXPECT_TRUE(dc.refused.empty());
    EXPECT_TRUE(dc.measurements.front().windows.empty());
    EXPECT_EQ(dc.measurements.front().total_chargeability, kNullValue);

    // Not such a file, and a file cut part way through a record.
    EXPECT_NE(parse_syscal_binary("Spa.1\tSpa.2\n", file), "");
    std::string cut = bytes_of(receiver_file("syscal_dc.bin"));
    cut.resize(cut.size() - 100);
    ASSERT_EQ(parse_syscal_binary(cut, file), "");
    EXPECT_EQ(file.measurements.size(), 67u);
    ASSERT_EQ(file.refused.size(), 1u);
    EXPECT_EQ(file.refused[0].reason, "the file ends part way through the record");
}

TEST(SyscalText, BothDialectsSeparatorsRemoteElectrodesAndDates) {
    struct Case {
        const char* name;
        std::string text;
        double x_b, y_m, when_day, voltage;
        bool b_remote;
        int windows;
        double width;
    };
    const Case cases[] = {
        {"tab, Spa dialect, AM/PM date, no window widths",
         "\tSpa.1\tSpa.2\tSpa.3\tSpa.4\tRho \tDev.\t M  \tSp  \tVp  \tIn  \tM1  \tM2  \tMdly\tDate\n"
         "\t0.00\t1.00\t3.00\t4.00\t294.56\t0.0\t1.52\t-59.4\t-1270.656\t325.250\t2.90\t2.58\t240\t8/16/2011 9:12:33 PM\n",
         1, 0, *make_day_number(2011, 8, 16, 21, 12, 33), -1270.656, false, 2, 0},
        {"comma, leading empty column, padded names, day/month date, widths",
         ",El-array,Spa.1,Spa.2,Spa.3,Spa.4,Rho ,Dev., M  ,Vp  ,In  ,M1  ,M2  ,Mdly,TM1 ,TM2 ,Date\n"
         ",Mixed / non conventional,0.00,99999.00,1.25,1.75,39.61,0.02,2.41,-213.324,111.030,4.98,4.28,120,40,60,"
         "03/04/2017 13:02:48\n",
         99999, 0, *make_day_number(2017, 4, 3, 13, 2, 48), -213.324, true, 2, 60},
        {"positions dialect, Latin-1 heading, ISO date",
         "xA (m),yA (m),zA (m),xB (m),yB (m),zB (m),xM (m),yM (m),zM (m),xN (m),yN (m),zN (m),Dev. Rho (%),"
         "M (mV/V),VMN (mV),IAB (mA),Date,Temp. (\xb0" "C)\n"
         "0,2,0,-99999,0,0,3,2.5,-1,4,2.5,-1,0.5,7.1,-12.5,100,2020-07-01 08:00:00,20\n",
         -99999, 2.5, *make_day_number(2020, 7, 1, 8, 0, 0), -12.5, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElectrodeFile file;
        ASSERT_EQ(parse_syscal_text(c.text, file), "");
        ASSERT_EQ(file.measurements.size(), 1u);
        const auto& m = file.measurements[0];
        EXPECT_EQ(m.b.x, c.x_b);
        EXPECT_EQ(m.b.remote, c.b_remote);
        EXPECT_EQ(m.m.y, c.y_m);
        EXPECT_NEAR(m.when, c.when_day, 1e-6);
        EXPECT_EQ(m.voltage_mv, c.voltage);
        ASSERT_EQ(static_cast<int>(m.windows.size()), c.windows);
        if (c.windows) EXPECT_EQ(m.windows[1].width_ms, c.width);
    }
    ElectrodeFile file;
    EXPECT_NE(parse_syscal_text("Station,Value\n1,2\n", file), "");
    // A row with a position that is not a number is refused, the rest kept.
    ASSERT_EQ(parse_syscal_text("Spa.1,Spa.2,Spa.3,Spa.4,Vp,In\n0,1,2,3,5,1\nx,1,2,3,5,1\n", file), "");
    EXPECT_EQ(file.measurements.size(), 1u);
    ASSERT_EQ(file.refused.size(), 1u);
    EXPECT_EQ(file.refused[0].record, 3);
}

class StatedImportTest : public testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        hooks.append_to_existing = true;
    }
    void new_survey() {
        db.create((dir / "survey.mdb").string());
        create_schema(db, kStatedPositionsArray);
        upgrade_structure(db, run);
        run.new_database = false;
        run.survey_receiver_model = kSyscalReceiver;
    }
    int import(const std::string& path) { return import_with(&import_syscal_file, path); }
    int store(const ElectrodeFile& file) {
        im.import_file_path = (dir / "made.bin").string();
        ImportContext ctx = context();
        return store_electrode_file(ctx, file);
    }
    std::vector<std::string> reading_columns() {
        std::vector<std::string> names;
        for (const auto& row : db.query("SELECT name FROM pragma_table_info('Readings Data Table') ORDER BY cid"))
            names.push_back(row[0].as_text());
        return names;
    }
};

TEST_F(StatedImportTest, BinaryStoresEveryMeasurementWithItsPositionsWindowsAndSign) {
    new_survey();
    ASSERT_EQ(import(receiver_file("syscal_normal.bin")), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 990);
    EXPECT_EQ(count("Mask Flag Table"), 990);
    EXPECT_EQ(count("Readings Block Table"), 990);
    EXPECT_EQ(hooks.asked, std::vector<std::string>{"0"});  // a 2-D file is one line, named by its y
    EXPECT_EQ(run.survey_array_type, kStatedPositionsArray);
    // What the import said: the records it refused and why.
    const auto said = ui.messages();
    EXPECT_NE(std::find_if(said.begin(), said.end(),
                           [](const std::string& s) {
                               return s.rfind("259 records were not stored:", 0) == 0 &&
                                      s.find("measurement numbers start again") != std::string::npos;
                           }),
              said.end());
    EXPECT_EQ(said.back(), "Finished importing data");

    const auto row = db.query("SELECT C1, C2, P1, P2, C1Y, P2Z, Resistance, ApparentResistivity, "
                              "FileApparentResistivity, GeometricFactor, PlotPoint, NLevel, PseudoDepth, "
                              "TransmitterCurrent, PrimaryVoltage, M0, M19, TotalChargeability, Sequence, "
                              "WindowTiming, RemoteElectrodes FROM [Readings Data Table] ORDER BY ID LIMIT 1")[0];
    EXPECT_EQ((std::vector<double>{row[0].as_double(), row[1].as_double(), row[2].as_double(), row[3].as_double()}),
              (std::vector<double>{0, 1, 3, 4}));
    EXPECT_EQ(row[4].as_double(), 0);
    EXPECT_EQ(row[5].as_double(), 0);
    EXPECT_NEAR(row[6].as_double(), -1270.656 / 325.25, 1e-4);  // R with its sign
    // K of this layout is negative (-24 pi), so rho_a = K * R is positive,
    // and agrees with the receiver's own value.
    EXPECT_NEAR(row[9].as_double(), -24 * kPi, 1e-3);
    EXPECT_NEAR(row[7].as_double(), 294.56, 0.05);
    EXPECT_NEAR(row[8].as_double(), 294.56, 0.01);
    EXPECT_EQ(row[10].as_double(), 2.0);
    EXPECT_EQ(row[11].as_long(), 2);
    EXPECT_NEAR(row[12].as_double(), 0.19 * 4, 1e-9);
    EXPECT_NEAR(row[13].as_double(), 0.32525, 1e-6);
    EXPECT_NEAR(row[15].as_double(), 2.90, 5e-3);
    EXPECT_NEAR(row[16].as_double(), 0.81, 5e-3);
    EXPECT_NEAR(row[17].as_double(), 1.52, 5e-3);
    EXPECT_EQ(trim(row[18].as_text()), "/");
    EXPECT_EQ(row[20].as_long(), 0);
    // One timing of 20 windows of 80 ms after 240 ms, and the survey's table.
    EXPECT_EQ(count("Window Timing Table"), 20);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT WindowTiming) FROM [Readings Data Table]"), 1);
    EXPECT_EQ(windows.count(), 20);
    EXPECT_EQ(windows.first_delay(), 240);
    // Negative apparent resistivities are stored as they are.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ApparentResistivity < 0 AND "
                             "ApparentResistivity <> -99999"),
              db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE Resistance * GeometricFactor < 0"));
    // The decay checks ran: every reading whose windows are all positive has its fit.
    std::string positive = "M0 > 0";
    for (int w = 1; w < 20; ++w) positive += " AND M" + std::to_string(w) + " > 0";
    const long long decays = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE " + positive);
    EXPECT_GT(decays, 200);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayMisfit > -99999 AND " + positive),
              decays);
}

TEST_F(StatedImportTest, BinaryAndTextExportOfOneSurveyGiveTheSameReadings) {
    new_survey();
    ASSERT_EQ(import(receiver_file("syscal_normal.bin")), kImportStored);
    const char* compared = "SELECT C1, C2, P1, P2, PlotPoint, NLevel, ReadingDateTime, PrimaryVoltage, "
                           "TransmitterCurrent, Resistance, ApparentResistivity, FileApparentResistivity, "
                           "TotalChargeability, M0, M5, M19 FROM [Readings Data Table] ORDER BY ID";
    const auto binary = db.query(compared);
    fresh_survey();
    new_survey();
    ASSERT_EQ(import(receiver_file("syscal_normal.txt")), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto text = db.query(compared);
    ASSERT_EQ(text.size(), binary.size());
    // The text export rounds: positions exact, V to 1 uV, I to 1 uA, rho and
    // the windows to 0.01.
    const double tolerance[] = {0, 0, 0, 0, 0, 0, 1.2e-5, 6e-4, 6e-7, 2e-5, 0.05, 0.006, 0.006, 0.006, 0.006, 0.006};
    for (std::size_t r = 0; r < text.size(); ++r)
        for (std::size_t c = 0; c < text[r].size(); ++c) {
            const double b = binary[r][c].as_double(), t = text[r][c].as_double();
            // R and rho_a carry the text's rounding of V (1 uV) relative to V.
            const double v = std::fabs(binary[r][7].as_double());
            const double tol = c == 9 || c == 10 ? std::fabs(b) * (6e-4 / v + 2e-3) : tolerance[c];
            ASSERT_NEAR(t, b, tol) << "reading " << r << " column " << c;
        }
    // This export gives no window widths: they are said to be missing.
    const auto said = ui.messages();
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "The file does not state its window widths (TM1 ..); its windows are stored without them"),
              said.end());
}

TEST_F(StatedImportTest, EmptyAndFullSurveysHaveTheSameColumnsAndAnOlderSurveyGainsThem) {
    new_survey();
    add_data_type_columns(db, "Time Domain", kStatedPositionsArray);
    const auto empty = reading_columns();
    ASSERT_EQ(import(receiver_file("syscal_dc.bin")), kImportStored);
    EXPECT_EQ(reading_columns(), empty);
    for (const char* c : {"C1Y", "P2Z", "Resistance", "GeometricFactor", "WindowTiming", "Overload", "M63"})
        EXPECT_NE(std::find(empty.begin(), empty.end(), c), empty.end()) << c;

    // A survey of the array kind without its columns (an earlier version's)
    // gains them on open, its rows kept.
    fresh_survey();
    db.create((dir / "survey.mdb").string());
    create_schema(db, "Dipole-Dipole");
    add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
    db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine) VALUES (1, 'L1')");
    run.survey_data_type = "Time Domain";
    run.survey_array_type = kStatedPositionsArray;
    run.new_database = false;
    upgrade_records(db, run, ui, {});
    EXPECT_EQ(reading_columns(), empty);
    EXPECT_FALSE(table_missing(db, kWindowTimingTable));
    EXPECT_EQ(count("Readings Data Table"), 1);
}

TEST_F(StatedImportTest, DecayChecksFitEachReadingWithItsOwnUnevenWindows) {
    new_survey();
    // Two readings of exact power-law decays m = 100 t^-0.5, each sampled
    // at the centres of its own uneven windows; a third line of equal
    // windows shows what a fit with the wrong times gives.
    auto decay = [](std::vector<std::pair<double, double>> timing) {
        ElectrodeMeasurement m;
        m.a.x = 0, m.b.x = 1, m.m.x = 2, m.n.x = 3;
        m.voltage_mv = 100, m.current_ma = 100;
        for (auto [start, width] : timing) {
            MeasuredWindow w;
            w.start_ms = start, w.width_ms = width;
            w.value = 100 * std::pow(start + width / 2, -0.5);
            m.windows.push_back(w);
        }
        return m;
    };
    ElectrodeFile file;
    file.measurements.push_back(decay({{20, 10}, {30, 20}, {50, 40}, {90, 80}, {170, 160}}));
    file.measurements.push_back(decay({{100, 100}, {200, 100}, {300, 300}, {600, 600}, {1200, 1200}}));
    file.measurements[1].a.x = 10, file.measurements[1].b.x = 11, file.measurements[1].m.x = 12,
    file.measurements[1].n.x = 13;
    ASSERT_EQ(store(file), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Window Timing Table"), 10);
    const auto misfit = column("DecayMisfit");
    const auto exponent = column("DecayExponent");
    ASSERT_EQ(misfit.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_NEAR(misfit[r], 0.0, 1e-3) << r;
        EXPECT_NEAR(exponent[r], 0.5, 1e-4) << r;
    }
}

TEST_F(StatedImportTest, AValueRepeatedLeftOrTakenBackIsEachRowsOwn) {
    new_survey();
    // Neighbouring rows that share a value, and a value that comes back
    // after a change: every row holds its own, none the row before's.
    struct Row {
        double sp, z, m0;
        int stacks, sequence;
    };
    const Row rows[] = {{5, 0, 1.5, 3, 0}, {5, 0, 1.5, 3, 0}, {7, 2.5, 2.5, 4, 1}, {5, 0, 1.5, 3, 0}};
    ElectrodeFile file;
    file.sequences = {"first", "second"};
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        ElectrodeMeasurement m;
        const double x = 10.0 * static_cast<double>(k);
        m.a.x = x, m.b.x = x + 1, m.m.x = x + 2, m.n.x = x + 3;
        m.a.z = rows[k].z;
        m.voltage_mv = 100, m.current_ma = 100;
        m.sp_mv = rows[k].sp;
        m.stacks = rows[k].stacks;
        m.sequence = rows[k].sequence;
        m.quadripole = static_cast<long long>(k) + 1;
        for (int w = 0; w < 3; ++w) {
            MeasuredWindow window;
            window.start_ms = 20.0 + 10.0 * w, window.width_ms = 10;
            window.value = w == 0 ? rows[k].m0 : 1.0;
            m.windows.push_back(window);
        }
        file.measurements.push_back(m);
    }
    ASSERT_EQ(store(file), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto stored = db.query("SELECT SelfPotential, C1Z, M0, NumberCycles, Sequence, Quadripole, C1 "
                                 "FROM [Readings Data Table] ORDER BY ID");
    ASSERT_EQ(stored.size(), std::size(rows));
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(stored[k][0].as_double(), rows[k].sp);
        EXPECT_EQ(stored[k][1].as_double(), rows[k].z);
        EXPECT_EQ(stored[k][2].as_double(), rows[k].m0);
        EXPECT_EQ(stored[k][3].as_long(), rows[k].stacks);
        EXPECT_EQ(trim(stored[k][4].as_text()), file.sequences[static_cast<std::size_t>(rows[k].sequence)]);
        EXPECT_EQ(stored[k][5].as_long(), static_cast<long long>(k) + 1);
        EXPECT_EQ(stored[k][6].as_double(), 10.0 * static_cast<double>(k));
    }
}

TEST_F(StatedImportTest, EscPartWayLeavesTheSurveyAsItWas) {
    new_survey();
    ASSERT_EQ(import(receiver_file("syscal_dc.bin")), kImportStored);
    const auto before = snapshot();
    int turns = 0;
    ui.on_yield = [&] {
        if (++turns == 5) run.abort_requested = true;
    };
    EXPECT_EQ(import(receiver_file("syscal_reciprocal.bin")), kImportAbandoned);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
}

TEST_F(StatedImportTest, KidRecordsAreRefusedWithANoteAndAKidOnlyFileStoresNothing) {
    // Records of the real download whose coordinate-type word is set to the
    // Kid's (0), the rest of each record as the instrument wrote it.
    const std::string real = bytes_of(receiver_file("syscal_normal.bin"));
    auto download = [&](const std::string& name, int records, std::vector<int> kid) {
        std::string bytes = real.substr(0, kSyscalHeaderBytes + records * kSyscalRecordBytes);
        const std::int16_t kid_word = 0;
        for (int r : kid) std::memcpy(bytes.data() + kSyscalHeaderBytes + r * kSyscalRecordBytes + 12, &kid_word, 2);
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string kid_note = "recorded with the Syscal Kid, whose records do not give x, y, z electrode positions";
    new_survey();
    ASSERT_EQ(import(download("mixed.bin", 4, {1, 2})), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 2);
    // The records after the Kid's keep the sequence: quadripoles 0 and 3.
    EXPECT_EQ(db.scalar_long("SELECT SUM(Quadripole) FROM [Readings Data Table]"), 3);
    const auto said = ui.messages();
    EXPECT_NE(std::find(said.begin(), said.end(), "2 records were not stored:\n  2 x " + kid_note), said.end());

    fresh_survey();
    new_survey();
    EXPECT_EQ(import(download("kid.bin", 3, {0, 1, 2})), kImportAbandoned);
    EXPECT_EQ(ui.messages().back(), std::string(kNoValidData) + "\n3 records were not stored:\n  3 x " + kid_note);
    EXPECT_EQ(count("Readings Data Table"), 0);
}

// Every row of every table and the schema: a rolled-back import leaves
// the file so, its set-aside indexes back.
std::map<std::string, std::vector<std::vector<Value>>> whole_file(Database& db) {
    std::map<std::string, std::vector<std::vector<Value>>> all;
    all["(schema)"] = db.query("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    for (const auto& t : db.query("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'"))
        all[t[0].as_text()] = db.query("SELECT * FROM [" + t[0].as_text() + "] ORDER BY rowid");
    return all;
}

// One line of readings, enough that fitting their decays turns the event
// loop on its own before the first is stored.
ElectrodeFile one_long_line(int readings) {
    ElectrodeFile file;
    file.instrument = "made";
    for (int k = 0; k < readings; ++k) {
        ElectrodeMeasurement m;
        m.a.x = k, m.b.x = k + 1, m.m.x = k + 2 + k % 5, m.n.x = k + 3 + k % 5;
        m.voltage_mv = 10 + k % 7, m.current_ma = 100;
        for (int w = 0; w < 6; ++w) {
            MeasuredWindow window;
            window.start_ms = 40 + 40 * w, window.width_ms = 40;
            window.value = 20 * std::pow(60 + 40 * w, -0.3) + 0.01 * (k % 11);
            m.windows.push_back(window);
        }
        file.measurements.push_back(std::move(m));
    }
    return file;
}

TEST_F(StatedImportTest, AFirstImportStoppedByEscOrAFailedWriteLeavesTheFileAsItWas) {
    const ElectrodeFile file = one_long_line(2500);
    // Esc while the line's decays are fitted (the first turns), then while
    // its readings are stored.
    for (int esc_at : {1, 2, 3, 40, 2400}) {
        SCOPED_TRACE("Esc at turn " + std::to_string(esc_at));
        fresh_survey();
        new_survey();
        const auto before = whole_file(db);
        int turns = 0;
        ui.on_yield = [&] {
            if (++turns == esc_at) run.abort_requested = true;
        };
        EXPECT_EQ(store(file), kImportAbandoned);
        ui.on_yield = nullptr;
        EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
        EXPECT_FALSE(db.in_transaction());
        EXPECT_EQ(whole_file(db), before);
    }
    // A write refused in each table the import writes to, wherever it
    // comes in the import (rows of the load, the timing and window tables,
    // the line list, the survey's header and log, the files register).
    fresh_survey();
    new_survey();
    std::vector<std::string> tables;
    for (const auto& t : db.query("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'"))
        tables.push_back(t[0].as_text());
    int refused = 0;
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        fresh_survey();
        new_survey();
        const auto before = whole_file(db);
        for (const char* what : {"INSERT", "UPDATE"})
            db.execute(std::string("CREATE TEMP TRIGGER [refuse ") + what + " " + table + "] BEFORE " + what +
                       " ON [" + table + "] BEGIN SELECT RAISE(ABORT, 'write refused'); END");
        const int status = store(file);
        for (const char* what : {"INSERT", "UPDATE"})
            db.execute(std::string("DROP TRIGGER temp.[refuse ") + what + " " + table + "]");
        if (status == kImportStored) continue;  // a table this import does not write
        ++refused;
        EXPECT_EQ(status, kImportAbandoned);
        EXPECT_FALSE(db.in_transaction());
        EXPECT_EQ(whole_file(db), before);
    }
    EXPECT_GE(refused, 8) << "the import wrote to fewer tables than expected";
}

TEST_F(StatedImportTest, ASurveyOfAnotherArrayRefusesTheFile) {
    make_survey("GDP-32", "Dipole-Dipole", 25);
    EXPECT_EQ(import(receiver_file("syscal_dc.bin")), kImportFailed);
    EXPECT_EQ(ui.messages().back(), "This survey's array type is Dipole-Dipole; measurements at stated electrode "
                                    "positions go into a survey of array type Electrode Positions");
    EXPECT_EQ(count("Readings Data Table"), 0);
}

}  // namespace
}  // namespace korvel
