// Storing GDP raw files: rows, values, masks, lines and the window table,
// the frequency choice, duplicates, and the file rolled back whole on every
// failure.

#include "import/gdp_import.h"
#include "import_test_support.h"

#include <cmath>
#include <filesystem>
#include <iterator>

namespace korvel {
namespace {

namespace fs = std::filesystem;

using testing::Dialog;
using testing::test_data;

class GdpImportTest : public testing::ReaderTest {
protected:
    void make_survey(const std::string& type = "Time Domain", const std::string& array = "Dipole-Dipole",
                     float a = 25) {
        db.create((dir / "survey.mdb").string());
        create_schema(db, array);
        add_data_type_columns(db, type, array);
        run.survey_receiver_model = "GDP-16";
        run.survey_data_type = type;
        run.survey_array_type = array;
        im.survey_a_spacing = a;
    }

    int import(const std::string& file, int convention = 0, const std::vector<bool>& frequencies = {}) {
        const std::string path = fs::path(file).is_absolute() ? file : test_data(file);
        im.import_file_path = path;
        EXPECT_EQ(load_gdp_session(session, path, convention, ui), 0);
        if (!frequencies.empty()) session.frequency_checked = frequencies;
        ImportContext ctx = context();
        return gdp_import_command(ctx, session);
    }

    std::vector<Value> reading(const std::string& where, const std::string& cols) {
        const auto rows = db.query("SELECT " + cols + " FROM [Readings Data Table] WHERE " + where + " ORDER BY ID");
        EXPECT_EQ(rows.size(), 1u) << where;
        return rows.empty() ? std::vector<Value>{} : rows[0];
    }

    GdpScanSession session;
};

TEST_F(GdpImportTest, DipoleDipoleTimeDomainFile) {
    make_survey();
    ASSERT_EQ(import("dd_td.raw"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.messages().back(), "Finished importing data");
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"100N"}));

    EXPECT_EQ(count("Header Block Table"), 1);
    EXPECT_EQ(count("Header Data Table"), 3);
    EXPECT_EQ(count("Readings Block Table"), 2);
    EXPECT_EQ(count("Readings Data Table"), 6);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] d JOIN [Mask Flag Table] m ON m.ID = d.ID "
                             "AND m.SurveyLine = d.SurveyLine AND m.PlotPoint = d.PlotPoint AND m.NLevel = d.NLevel "
                             "WHERE m.Mask_A = 'RAW' AND m.Mask_D = 'RAW' AND m.FieldMask = 'RAW' AND "
                             "m.Mask_UD = '    '"),
              6);
    // Block 0002, channel 2: n = 3, Tx 100 < Rx 175, so P1 = 175 + (3 - 2) * 25.
    const auto r = reading("BlockNumber = 2 AND ReadingChannel = 2",
                           "C1, C2, P1, P2, PlotPoint, NLevel, ReadingSense, PrimaryVoltage, Mx, Mu, M1, M13, "
                           "BaseFrequency, StandardDeviation, SurveyLine, Filter, Gain, Attenuator, "
                           "ApparentResistivity, TotalChargeability, NumberCycles, ContactResistance");
    EXPECT_DOUBLE_EQ(r[0].as_double(), 100);
    EXPECT_DOUBLE_EQ(r[1].as_double(), 125);
    EXPECT_DOUBLE_EQ(r[2].as_double(), 200);
    EXPECT_DOUBLE_EQ(r[3].as_double(), 225);
    EXPECT_DOUBLE_EQ(r[4].as_double(), 162.5);
    EXPECT_EQ(r[5].as_long(), 3);
    EXPECT_EQ(r[6].as_long(), 1);
    EXPECT_NEAR(r[7].as_double(), 60.2, 1e-4);
    EXPECT_NEAR(r[8].as_double(), 14.0, 1e-6);   // the receiver's chargeability as written
    EXPECT_DOUBLE_EQ(r[9].as_double(), -99999);
    EXPECT_NEAR(r[10].as_double(), 20.5, 1e-5);
    EXPECT_NEAR(r[11].as_double(), 20.5 - 13.2, 1e-5);
    EXPECT_DOUBLE_EQ(r[12].as_double(), 2000);  // 0.125 Hz: a 2000 ms time base
    EXPECT_NEAR(r[13].as_double(), 0.5, 1e-7);
    EXPECT_EQ(r[14].as_text(), "100N");
    EXPECT_EQ(r[15].as_text(), "60Hz notch");
    EXPECT_EQ(r[16].as_long(), 3);
    EXPECT_EQ(r[17].as_text(), "IN");
    // pi a n (n+1) (n+2) |V| / 1000 / I with a 25, n 3, V 60.2 mV, I 2.5 A.
    EXPECT_NEAR(r[18].as_double(), 3.1415926 * 25 * 3 * 4 * 5 * 60.2 / 1000 / 2.5, 1e-2);
    EXPECT_GT(r[19].as_double(), 0);
    EXPECT_EQ(r[20].as_long(), 64);
    EXPECT_NEAR(r[21].as_double(), 2.4, 1e-6);

    // The line list, the window table and the survey's time base.
    const auto l = db.query("SELECT Line, BaseFrequency, RxModel, Operator, JobNumber FROM [Line List Table]");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0][0].as_text(), "100N");
    EXPECT_DOUBLE_EQ(l[0][1].as_double(), 2000);
    EXPECT_EQ(l[0][2].as_text(), "GDP-16");
    EXPECT_EQ(l[0][3].as_text(), "JRS");
    EXPECT_EQ(l[0][4].as_text(), "J123");
    EXPECT_EQ(count("Readings Ordinate Table"), 19);
    EXPECT_EQ(windows.last(), 13);
    EXPECT_FLOAT_EQ(im.survey_base_frequency, 2000);
    EXPECT_EQ(count("Survey Data Files"), 1);
}

TEST_F(GdpImportTest, ASecondFileOfTheSameTimeBaseIsFound) {
    // The survey keeps the time base in ms, and the next file's frequency is
    // taken back from it.
    make_survey();
    ASSERT_EQ(import("dd_td.raw"), kImportStored);
    ASSERT_EQ(import("dd_td_skip.raw"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Block Table"), 3);
    // The rejected GDP-16 channel is stored as skipped, its neighbours intact.
    EXPECT_EQ(count("Readings Data Table", "FieldMask = 'SKPF' AND ReadingChannel = 2 AND SurveyLine = '200N'"), 1);
    EXPECT_EQ(count("Mask Flag Table", "Mask_A = 'SKPF'"), 1);
    EXPECT_NEAR(reading("SurveyLine = '200N' AND ReadingChannel = 3", "M1")[0].as_double(), 21.0, 1e-5);
    EXPECT_EQ(im.stats.readings_skipped, 1);
}

TEST_F(GdpImportTest, ComplexResistivityWithAChosenFrequency) {
    make_survey("Complex Resistivity", "Dipole-Dipole", 50);
    run.survey_receiver_model = "GDP-32";
    ASSERT_EQ(import("cr_two_freq.raw", 0, {false, true}), kImportStored) << ::testing::PrintToString(ui.texts());
    // The 4 Hz block only (the calibration block is never imported), the
    // reference channel left out.
    EXPECT_EQ(count("Readings Block Table"), 1);
    EXPECT_EQ(count("Readings Data Table"), 2);
    const auto r = reading("ReadingChannel = 1",
                           "BaseFrequency, DecoupledPhase, StandardErrorMean, StandardDeviation, EMCoupling, MAG_1, "
                           "PHI_1, MAG_9, PHI_9, ResolutionBits, NumberCycles, ApparentResistivity");
    EXPECT_DOUBLE_EQ(r[0].as_double(), 4);
    EXPECT_DOUBLE_EQ(r[1].as_double(), -20);
    EXPECT_NEAR(r[2].as_double(), 0.5, 1e-7);
    EXPECT_NEAR(r[3].as_double(), 0.5 * std::sqrt(32.0), 1e-5);
    EXPECT_NEAR(r[4].as_double(), 30, 1e-5);
    EXPECT_NEAR(r[5].as_double(), 100, 1e-4);
    EXPECT_NEAR(r[6].as_double(), 10, 1e-6);
    EXPECT_NEAR(r[7].as_double(), 11.1, 1e-4);
    EXPECT_NEAR(r[8].as_double(), 14, 1e-6);
    EXPECT_GT(r[9].as_long(), 0);
    EXPECT_EQ(r[10].as_long(), 32);
    // (pi/4) pi a n (n+1) (n+2) |MAG_1| / 1000 / I, a 50, n 1.
    EXPECT_NEAR(r[11].as_double(), 3.1415926 / 4 * 3.1415926 * 50 * 6 * 100 / 1000 / 2.5, 1e-2);
    const auto ordinates = db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID");
    ASSERT_EQ(ordinates.size(), 5u);
    EXPECT_DOUBLE_EQ(ordinates[4][0].as_double(), 9);
    EXPECT_FLOAT_EQ(im.survey_base_frequency, 4);
}

TEST_F(GdpImportTest, TwoTickedFrequenciesAreRefused) {
    make_survey("Complex Resistivity", "Dipole-Dipole", 50);
    EXPECT_EQ(import("cr_two_freq.raw", 0, {true, true}), -1);
    EXPECT_EQ(ui.messages().back(), "Please select only the frequency which is to be imported");
    EXPECT_EQ(count("Readings Data Table"), 0);
}

TEST_F(GdpImportTest, GradientKeepsTheReferenceChannel) {
    make_survey("Time Domain", "Gradient Array", 20);
    ASSERT_EQ(import("grad_td.raw"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"100"}));
    EXPECT_EQ(count("Readings Data Table"), 3);
    // n = 2 > 0: P1 = Rx + (n - 1) a, P2 = Rx + n a, plot point between.
    const auto r = reading("ReadingChannel = 2", "C1, C2, P1, P2, PlotPoint, NLevel, BaseLine, TransmitterLine");
    EXPECT_DOUBLE_EQ(r[0].as_double(), -400);
    EXPECT_DOUBLE_EQ(r[1].as_double(), 400);
    EXPECT_DOUBLE_EQ(r[2].as_double(), 0);
    EXPECT_DOUBLE_EQ(r[3].as_double(), 20);
    EXPECT_DOUBLE_EQ(r[4].as_double(), 10);
    EXPECT_EQ(r[5].as_long(), 100);
    EXPECT_DOUBLE_EQ(r[6].as_double(), 100);
    EXPECT_DOUBLE_EQ(r[7].as_double(), 0);
    // The reference channel (n = -1): P1 = Rx - a.
    const auto ref = reading("ReadingChannel = 3", "P1, P2, PlotPoint, ReadingDataType");
    EXPECT_DOUBLE_EQ(ref[0].as_double(), -40);
    EXPECT_DOUBLE_EQ(ref[1].as_double(), -20);
    EXPECT_EQ(ref[3].as_text(), "Ref");
    const auto l = db.query("SELECT FixedTxX, FixedTxX2, FixedTxY FROM [Line List Table]");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_DOUBLE_EQ(l[0][0].as_double(), -400);
    EXPECT_DOUBLE_EQ(l[0][1].as_double(), 400);
}

// The header's line field and its direction letter give the transmitter
// line: 200 S lies on the negative side of the origin.
TEST_F(GdpImportTest, GradientTransmitterLineSouthOfTheOriginIsNegative) {
    make_survey("Time Domain", "Gradient Array", 20);
    std::ifstream in(test_data("grad_td.raw"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string north = "LINE        0 N";
    ASSERT_NE(text.find(north), std::string::npos);
    text.replace(text.find(north), north.size(), "LINE      200 S");
    const fs::path south = dir / "grad_south.raw";
    std::ofstream(south, std::ios::binary) << text;
    ASSERT_EQ(import(south.string()), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto r = reading("ReadingChannel = 2", "BaseLine, TransmitterLine, NLevel");
    EXPECT_DOUBLE_EQ(r[0].as_double(), 100);
    EXPECT_DOUBLE_EQ(r[1].as_double(), -200);
    EXPECT_EQ(r[2].as_long(), 100);
    EXPECT_DOUBLE_EQ(db.scalar_double("SELECT FixedTxY FROM [Line List Table]"), -200);
}

TEST_F(GdpImportTest, OtherDataTypeAndWrongConventionStoreNothing) {
    make_survey("Time Domain");
    // A complex-resistivity file in a time-domain survey: nothing of it fits.
    EXPECT_EQ(import("cr_two_freq.raw"), -1);
    EXPECT_EQ(ui.messages().back(), "No valid data was found to import from this file");
    EXPECT_EQ(run.survey_data_type, "Time Domain");
    // "Closest" does not fit these locations: the block's errors, nothing stored.
    EXPECT_EQ(import("dd_td.raw", 3), -1);
    EXPECT_EQ(ui.messages().back(),
              "Block 0002 has the following errors\nThe specified N levels are not consistent with the Tx and Rx "
              "locations. Check that the Coordinate convention has been specified correctly");
    EXPECT_EQ(count("Readings Data Table"), 0);
    EXPECT_EQ(count("Header Block Table"), 0);
}

TEST_F(GdpImportTest, HeaderASpacingAgainstTheSurvey) {
    // 30 m against the header's 25 m: the header and its blocks are left out.
    make_survey("Time Domain", "Dipole-Dipole", 30);
    EXPECT_EQ(import("dd_td.raw"), -1);
    EXPECT_EQ(ui.messages().back(), "No valid data was found to import from this file");
    // A survey without an a spacing takes the header's, and its positions
    // and resistivities follow from it.
    im.survey_a_spacing = 0;
    ASSERT_EQ(import("dd_td.raw"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_FLOAT_EQ(im.survey_a_spacing, 25);
    EXPECT_DOUBLE_EQ(reading("BlockNumber = 2 AND ReadingChannel = 2", "P1")[0].as_double(), 200);
}

TEST_F(GdpImportTest, FaultyBlockStopsTheImportBeforeAnythingIsStored) {
    make_survey();
    EXPECT_EQ(import("dd_faults.raw"), -1);
    EXPECT_EQ(ui.messages().back(), "Block 0002 has the following errors\nMagnitude 1 is invalid : 12x5M");
    EXPECT_EQ(count("Readings Data Table"), 0);
    // Unticked, the faulty blocks are left out and the rest is stored... here
    // nothing is left, which the check pass says.
    session.file.blocks[1].ticked = false;
    session.file.blocks[2].ticked = false;
    ImportContext ctx = context();
    EXPECT_EQ(gdp_import_command(ctx, session), -1);
    EXPECT_EQ(ui.messages().back(), "No valid data was found to import from this file");
}

TEST_F(GdpImportTest, DuplicatesReplaceSkipOrCancelTheWholeFile) {
    make_survey();
    ASSERT_EQ(import("dd_td.raw"), kImportStored);
    const auto before = snapshot();
    // Cancel at the first data duplicate: the header replaced before it goes
    // back too.
    ui.answer(Answer::yes).answer(Answer::cancel).answer(Answer::cancel);
    EXPECT_EQ(import("dd_td.raw"), -2);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");

    // Skip every duplicate: nothing new, which is reported, and rolled back.
    ui.answer(Answer::no).answer(Answer::no);
    EXPECT_EQ(import("dd_td.raw"), -2);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(ui.messages().back(), "No valid data was found to import from this file");

    // Replace all: the same rows under the same IDs.
    ui.answer(Answer::yes).answer(Answer::yes);
    EXPECT_EQ(import("dd_td.raw"), kImportStored);
    EXPECT_TRUE(ui.script_done());
    const auto after = snapshot();
    EXPECT_EQ(after.at("Readings Data Table"), before.at("Readings Data Table"));
    EXPECT_EQ(after.at("Header Data Table"), before.at("Header Data Table"));
}

TEST_F(GdpImportTest, CancelledLineAndEscRollBack) {
    make_survey();
    const auto before = snapshot();
    hooks.answers = {Dialog::cancel};
    EXPECT_EQ(import("dd_td.raw"), -1);
    EXPECT_EQ(ui.messages().back(), "Storage of this line cancelled by user");
    EXPECT_EQ(snapshot(), before);

    int yields = 0;
    ui.on_yield = [&] {
        if (++yields == 3) run.abort_requested = true;
    };
    EXPECT_EQ(import("dd_td.raw"), -2);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GdpImportTest, AFailureAfterAnyWriteLeavesTheSurveyAsItWas) {
    make_survey();
    ASSERT_EQ(import("dd_td_skip.raw"), kImportStored);
    const auto before = snapshot();
    // The second file writes 1 header, 3 channel settings, 2 blocks, 6
    // readings and 6 mask rows; fail each of them in turn.
    const std::pair<const char*, int> writes[] = {{"Header Block Table", 1}, {"Header Data Table", 3},
                                                  {"Readings Block Table", 2}, {"Readings Data Table", 6},
                                                  {"Mask Flag Table", 6}, {"Line List Table", 1},
                                                  {"Survey Data Files", 1}};
    for (const auto& [table, n] : writes) {
        for (int k = 0; k < n; ++k) {
            const long long existing = count(table);
            db.execute(std::string("CREATE TEMP TRIGGER inject BEFORE INSERT ON [") + table +
                       "] WHEN (SELECT COUNT(*) FROM [" + table + "]) >= " + std::to_string(existing + k) +
                       " BEGIN SELECT RAISE(ABORT, 'injected'); END");
            hooks.answers = {Dialog::done};
            const int status = import("dd_td.raw");
            db.execute("DROP TRIGGER inject");
            EXPECT_LT(status, 0) << table << " " << k;
            EXPECT_EQ(snapshot(), before) << table << " " << k;
        }
    }
}

}  // namespace
}  // namespace korvel
