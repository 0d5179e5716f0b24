// Storing Geoterrex files: rows, masks, line, window table, duplicates on
// a re-import, and the file rolled back as a whole on every failure.

#include "import/gdp_import.h"
#include "import/geoterrex_import.h"
#include "import_test_support.h"

#include <gmock/gmock.h>
#include "shell/null_value.h"

#include <cmath>

namespace korvel {
namespace {

using testing::test_data;

// Every test in this fixture starts with hooks.append_to_existing set, and the base SetUp runs
// before that so the flag is not reset by it.
class GeoterrexImportTest : public testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        hooks.append_to_existing = true;
    }
    // Runs the Geoterrex entry point through the shared helper; the tests read kImportStored as
    // success and -2 as a failed or cancelled file.
    int import(const std::string& path) { return import_with(&import_geoterrex_file, path); }
};

TEST_F(GeoterrexImportTest, DipoleDipoleFileStoresEveryReading) {
    // The survey is made with spacing 0, and the line row and header below then hold 25, so the
    // file's spacing is taken up.
    make_survey("IPR-12", "Dipole-Dipole", 0);
    ASSERT_EQ(import(test_data("dd.gtx")), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.messages().back(), "Finished importing data");
    EXPECT_EQ(hooks.asked, std::vector<std::string>{"100N"});

    EXPECT_EQ(count("Readings Block Table"), 3);
    EXPECT_EQ(count("Readings Data Table"), 3);
    // Each data row must have a mask row with the same ID, plot point, level and line, with RAW
    // field and D masks and a blank four-space UD mask.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] d JOIN [Mask Flag Table] m ON m.ID = d.ID "
                             "AND m.PlotPoint = d.PlotPoint AND m.NLevel = d.NLevel AND m.SurveyLine = d.SurveyLine "
                             "WHERE m.FieldMask = 'RAW' AND m.Mask_D = 'RAW' AND m.Mask_UD = '    '"),
              3);
    EXPECT_EQ(column("NLevel"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(column("PlotPoint"), (std::vector<double>{37.5, 50, 62.5}));
    EXPECT_EQ(column("ReadingSense"), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(column("BlockNumber"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(column("M1"), (std::vector<double>{10, 9, 8}));
    // The third reading holds no third window, so M3 is stored as kNullValue rather than 0.
    EXPECT_EQ(column("M3"), (std::vector<double>{6, 5, kNullValue}));
    EXPECT_EQ(column("Mu"), (std::vector<double>{kNullValue, kNullValue, kNullValue}));
    // Apparent resistivity computed from Vp and I: pi*25*1*2*3*100/1000.
    const auto rho = column("ApparentResistivity");
    EXPECT_NEAR(rho[0], 47.12, 0.01);
    EXPECT_NEAR(rho[1], 94.25, 0.01);
    // Weighted mean of the windows: (10*20 + 8*40 + 6*80) / 140.
    const auto total = column("TotalChargeability");
    // The first reading holds all three windows: (200 + 320 + 480) / 140 = 1000 / 140 = 7.142857.
    EXPECT_NEAR(total[0], 7.142857, 1e-5);
    // The missing third window drops out of both sums: (160 + 240) / 60 = 6.667, not 400 / 140.
    EXPECT_NEAR(total[2], (8 * 20 + 6 * 40) / 60.0, 1e-5);
    EXPECT_EQ(column("BaseFrequency"), (std::vector<double>{2000, 2000, 2000}));

    // Window table, line list, header row and file entry.
    EXPECT_EQ(windows.ordinates(), (std::vector<float>{0, 20, 40, 80, 40, 0, 0, 0, 0}));
    EXPECT_EQ(count("Readings Ordinate Table"), 9);
    // The columns come back in the SELECT's order, so index 0 is Line, 1 aSpacing and so on;
    // JobNumber is selected but not checked.
    const auto line = db.query("SELECT Line, aSpacing, BaseFrequency, ArrayType, DataType, JobNumber FROM "
                               "[Line List Table]");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0][0].as_text(), "100N");
    EXPECT_EQ(line[0][1].as_double(), 25);
    EXPECT_EQ(line[0][2].as_double(), 2000);
    EXPECT_EQ(line[0][3].as_text(), "Dipole-Dipole");
    EXPECT_EQ(line[0][4].as_text(), "Time Domain");
    EXPECT_EQ(count("Header Block Table"), 1);
    EXPECT_EQ(count("Survey Data Files"), 1);
    EXPECT_EQ(header.a_spacing, 25);
    EXPECT_EQ(header.base_frequency, 2000);
    // A positive start date shows the file's date line was turned into a day number.
    EXPECT_GT(header.start_date, 0);
    // The file's values differ from the computed ones by more than 1.
    const auto msgs = ui.messages();
    ASSERT_GE(msgs.size(), 2u);
    // rfind with position 0 tests for a prefix; the summary is second to last because "Finished
    // importing data" comes after it.
    EXPECT_EQ(msgs[msgs.size() - 2].rfind("Apparent resistivity differences : ", 0), 0u);
    // It says what the two numbers are and how many readings differ.
    EXPECT_THAT(msgs[msgs.size() - 2], ::testing::HasSubstr("\nThe smallest and largest differences (ohm-m) between "
                                                             "the apparent resistivity the file gives and the one "
                                                             "computed from its voltage and current."));
    EXPECT_THAT(msgs[msgs.size() - 2], ::testing::ContainsRegex("\n[0-9]+ of [0-9]+ readings differ by more than 1 ohm-m"));
}

TEST_F(GeoterrexImportTest, ReimportAsksAboutDuplicatesInsteadOfDoublingTheData) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    ASSERT_EQ(import(test_data("dd.gtx")), kImportStored);
    // IDs are taken after the first import so the replace pass can be shown to keep them.
    const auto ids = column("ID");

    // Replace the first, then replace all without asking.
    ui.answer(Answer::yes).answer(Answer::yes);
    ASSERT_EQ(import(test_data("dd.gtx")), kImportStored) << ::testing::PrintToString(ui.texts());
    // Replaced readings keep their IDs and no rows are added to any table.
    EXPECT_EQ(column("ID"), ids);
    EXPECT_EQ(count("Readings Block Table"), 3);
    EXPECT_EQ(count("Mask Flag Table"), 3);
    EXPECT_EQ(count("Line List Table"), 1);
    EXPECT_EQ(count("Survey Data Files"), 1);
    // script_done confirms both queued answers were used, so no further prompt came up.
    EXPECT_TRUE(ui.script_done());

    // Skip all: nothing changes.
    ui.answer(Answer::no).answer(Answer::no);
    ASSERT_EQ(import(test_data("dd.gtx")), kImportStored);
    EXPECT_EQ(count("Readings Data Table"), 3);
    // All three readings of the file were skipped as duplicates.
    EXPECT_EQ(hooks.last.blocks_skipped, 3);

    // Cancel rolls the file back.
    const auto before = snapshot();
    // One cancel at the first duplicate ends the import with -2, and the snapshot shows nothing
    // was written.
    ui.answer(Answer::cancel);
    EXPECT_EQ(import(test_data("dd.gtx")), -2);
    EXPECT_EQ(snapshot(), before);
}

// A reading replaced in a block other readings share leaves that block as
// it was: its replacement gets a block of its own, and the block's own file
// still finds it by its time.
TEST_F(GeoterrexImportTest, ReplacingOneReadingOfASharedBlockLeavesTheBlock) {
    // This test reaches the block through a GDP-16 import first, because a Geoterrex reading gets
    // a block of its own.
    make_survey("GDP-16", "Dipole-Dipole", 25);
    // Loads a scan session from the raw file, points the import path at it and stores it through
    // the GDP command, which returns the same status codes.
    auto import_gdp = [this] {
        GdpScanSession session;
        EXPECT_EQ(load_gdp_session(session, test_data("dd_td.raw"), 0, ui), 0);
        im.import_file_path = test_data("dd_td.raw");
        ImportContext ctx = context();
        return gdp_import_command(ctx, session);
    };
    ASSERT_EQ(import_gdp(), kImportStored) << ::testing::PrintToString(ui.texts());
    // A data row's ReadingID is the ID of its block row, as the join below uses.
    const long long block = db.scalar_long("SELECT ReadingID FROM [Readings Data Table] WHERE BlockNumber = 2 AND "
                                           "ReadingChannel = 2");
    const long long replaced = db.scalar_long("SELECT ID FROM [Readings Data Table] WHERE BlockNumber = 2 AND "
                                              "ReadingChannel = 2");
    const auto block_row = [&] { return db.query("SELECT * FROM [Readings Block Table] WHERE ID = ?", {block}); };
    const auto before = block_row();
    // Three readings share this block before one of them is replaced.
    ASSERT_EQ(count("Readings Data Table", "ReadingID = " + std::to_string(block)), 3);

    // The reading at C1 100, C2 125, P1 200, P2 225 of line 100N, with the
    // receiver's windows.
    const std::string gtx = write_file("replace.gtx",
        "/Rx_line: 100N\n/Job: J999\n/Survey_type: Dipole-Dipole\n/Survey_domain: Time\n/A_spacing: 25\n"
        "/Freq: 0.125 Hz\n/Date: 14/03/26\n"
        "/RecNo  Tx1  Tx2  Rx1  Rx2  N  Mt  Rho  Cyc  Vp  I  SP  IP1 IP2 IP3 IP4 IP5 IP6 IP7 IP8 IP9 IP10 IP11 "
        "IP12 IP13\n/ (ms)\n"
        "/ 58.35 147.9 147.9 147.9 147.9 147.9 147.6 147.7 148 148 148 148 148 148\n"
        "7 100 125 200 225 3 5 90 10 20 1.5 -1 8 7 6 5 4 3 3 2 2 1 1 1 1\n");
    ui.answer(Answer::yes).answer(Answer::cancel);  // replace; keep asking
    ASSERT_EQ(import(gtx), kImportStored) << ::testing::PrintToString(ui.texts());
    // The shared block row is left field for field as it was.
    EXPECT_EQ(block_row(), before);
    // One reading has left the block, so two still point at it.
    EXPECT_EQ(count("Readings Data Table", "ReadingID = " + std::to_string(block)), 2);
    const auto r = db.query("SELECT r.ID, b.BlockNumber, b.TransmitterCurrent FROM [Readings Data Table] r JOIN "
                            "[Readings Block Table] b ON b.ID = r.ReadingID WHERE r.BlockNumber = 7");
    ASSERT_EQ(r.size(), 1u);
    // The replacement keeps the replaced reading's ID but sits in a new block with the file's
    // record 7 as block number and its current 1.5.
    EXPECT_EQ(r[0][0].as_long(), replaced);
    EXPECT_EQ(r[0][1].as_long(), 7);
    EXPECT_DOUBLE_EQ(r[0][2].as_double(), 1.5);

    // The GDP file again, skipping every duplicate: both its blocks are
    // found by their times, and nothing is added.
    const long long readings = count("Readings Data Table");
    // The first no skips one duplicate, the second skips the rest.
    ui.answer(Answer::no).answer(Answer::no);
    // The status is not checked here; only the reading count must be unchanged.
    import_gdp();
    EXPECT_EQ(count("Readings Data Table"), readings);
}

TEST_F(GeoterrexImportTest, PoleDipoleReadingsOnBothSidesOfThePole) {
    make_survey("IPR-12", "Pole-Dipole", 0);
    ASSERT_EQ(import(test_data("pd.gtx")), kImportStored) << ::testing::PrintToString(ui.texts());
    // Both readings are at level 1, on opposite sides of the pole.
    EXPECT_EQ(column("NLevel"), (std::vector<double>{1, 1}));
    // Positions keep their decimals; the plot point is halfway to the nearer electrode.
    EXPECT_EQ(column("P1"), (std::vector<double>{60.4, 29.6}));
    EXPECT_NEAR(column("PlotPoint")[0], 55.2, 1e-9);
    EXPECT_NEAR(column("PlotPoint")[1], 44.8, 1e-9);
    // A sense of -1 marks the reading on the far side of the pole.
    EXPECT_EQ(column("ReadingSense"), (std::vector<double>{1, -1}));
    // 0.5 Hz: 500 ms of on-time.
    EXPECT_EQ(column("BaseFrequency"), (std::vector<double>{500, 500}));
    EXPECT_EQ(column("M2"), (std::vector<double>{5, 5}));
    // windows.first() gives 2 for this file, the M2 column being the one checked above.
    EXPECT_EQ(windows.first(), 2);
}

TEST_F(GeoterrexImportTest, EveryFailureLeavesTheSurveyAsItWas) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    ASSERT_EQ(import(test_data("dd.gtx")), kImportStored);
    const auto before = snapshot();
    const std::string base = "/Rx_line: 300N\n/Survey_type: Dipole-Dipole\n/Survey_domain: Time\n/A_spacing: 25\n"
                             "/Freq: 0.125\n/RecNo Tx1 Tx2 Rx1 Rx2 N Mt Rho Cyc Vp I SP IP1 IP2 IP3\n/\n/ 40 20 40 80\n"
                             "1 0 25 50 75 1 8.5 47 10 100 1 -3 10 8 6\n";
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {base + "2 0 25 75 100 3 7.5 100 10 50 1 -2 9 7 5\n",
         {"Error decoding line :  10", "The n level is not correct for record number :  2"}},
        {base + "2 0 25 75 100 2 7.5 100 10 50 1 -2 9 x 5\n",
         {"Error decoding line :  10", "Channel data  2 value is invalid : x"}},
        {"/Rx_line: 300N\n/A_spacing: 50\n", {"Survey a Spacing has changed from 25 to : 50"}},
        {"/Rx_line: 300N\n/Survey_type: Dipole-Dipole\n", {"The file header or data could not be decoded"}},
        {base.substr(0, base.find("/ 40")) + "/ 40 20 40 90\n", {"Delay time  3 has changed from 80 to 90"}},
    };
    for (const Case& c : cases) {
        // Only the messages this case adds are compared, so earlier ones are counted off first.
        const size_t shown = ui.messages().size();
        // The file name is reused; write_file replaces its content for each case.
        EXPECT_EQ(import(write_file("bad.gtx", c.text)), -2) << c.text;
        const auto msgs = ui.messages();
        EXPECT_EQ(std::vector<std::string>(msgs.begin() + static_cast<long>(shown), msgs.end()), c.messages);
        EXPECT_EQ(snapshot(), before);
    }
    // A write that fails part way (the engine refuses the second mask row).
    const long long next = db.scalar_long("SELECT MAX(ID) FROM [Readings Data Table]") + 2;
    db.execute("CREATE TRIGGER injected AFTER INSERT ON [Mask Flag Table] WHEN NEW.ID = " + std::to_string(next) +
               " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_EQ(import(write_file("ok.gtx", base + "2 0 25 75 100 2 7.5 100 10 50 1 -2 9 7 5\n")), -2);
    // The failing data line is quoted, and the engine's own message follows on a new line.
    EXPECT_EQ(ui.messages().back(), "An error occured while storing line  10\ninjected");  // the engine's reason
    EXPECT_EQ(snapshot(), before);
    db.execute("DROP TRIGGER injected");
    // Esc part way through.
    ui.on_yield = [this] { run.abort_requested = true; };
    EXPECT_EQ(import(write_file("esc.gtx", base)), -2);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GeoterrexImportTest, AComplexResistivitySurveyIsNotTakenForTimeDomain) {
    // The survey is made with a Complex Resistivity data type; the file's domain is Time.
    make_survey("IPR-12", "Dipole-Dipole", 25, "Complex Resistivity");
    EXPECT_EQ(import(test_data("dd.gtx")), -2);
    EXPECT_EQ(ui.messages().back(), "Survey Configuration has changed from Complex Resistivity to : Time");
    // The refused import leaves the run's data type as the survey had it.
    EXPECT_EQ(run.survey_data_type, "Complex Resistivity");
    EXPECT_EQ(count("Readings Data Table"), 0);
}

}  // namespace
}  // namespace korvel
