// Storing ELREC 6 / IP-6 files: rows, electrodes, masks, lines and the
// window table; the survey configuration held across files; duplicates;
// the whole file rolled back on every failure; the scan's questions.

#include "import/elrec_import.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace korvel {
namespace {

using testing::Dialog;
using testing::test_data;

// Fixture on testing::ReaderTest. make sets the survey up and import runs one file through
// import_elrec_file. The tests then read the db, ui, hooks, windows, lines and header members that
// the fixture shares.
class ElrecImportTest : public testing::ReaderTest {
protected:
    // Builds the survey for this receiver with the given array and a spacing. The default spacing
    // of 25 is what the worked geometry in the tests assumes, e.g. C1 at -25 for a transmitter at
    // 0.
    void make(const std::string& array = "Dipole-Dipole", float a = 25) { make_survey("ELREC 6", array, a); }

    int import(const std::string& file, ElrecMode mode = ElrecMode::store) {
        // A bare file name is looked up in the test data directory. A path holding a slash, such
        // as one from write_file or the test's own dir, is used as it stands.
        im.import_file_path = file.find('/') == std::string::npos ? test_data(file) : file;
        // The store button clears the base frequency of time-domain data
        // before every store; the on-time check must not depend on it.
        im.survey_base_frequency = 0;
        // The context is built only after the path and base frequency are set, so the import sees
        // both.
        ImportContext ctx = context();
        // The status is returned as is. The tests compare it with kImportStored, kImportFinished,
        // kImportFailed, kImportAbandoned, -1 for a refused scan and -2 for a failed store.
        return import_elrec_file(ctx, mode);
    }

    // Fetches the one reading with this ID. The tests index the result by position in the select
    // list, so r[8] is ApparentResistivity, r[18] HeaderID and r[20] and r[21] Mx and Mu; a change
    // to the columns must keep that order.
    std::vector<Value> reading(long long id) {
        return db.query(
                     "SELECT SurveyLine, C1, C2, P1, P2, PlotPoint, NLevel, ReadingSense, ApparentResistivity, "
                     "TotalChargeability, M1, M10, FieldMask, ReadingChannel, NumberCycles, PrimaryVoltage, "
                     "TransmitterCurrent, BaseFrequency, HeaderID, ReadingID, Mx, Mu FROM [Readings Data Table] "
                     "WHERE ID = ?",
                     {id})
            .at(0);
    }
};

TEST_F(ElrecImportTest, OneLineRecordsAreStoredWithTheirGeometryAndWindows) {
    make();
    // The ui texts are printed on failure, so the importer's own message shows why the store did
    // not happen.
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.messages().back(), "Finished importing data");
    EXPECT_EQ(count("Readings Data Table"), 5);
    EXPECT_EQ(count("Readings Block Table"), 5);
    EXPECT_EQ(count("Header Block Table"), 5);
    // Only record 3 carries the skip mask, in both FieldMask and Mask_D; the other four are stored
    // as RAW.
    EXPECT_EQ(count("Mask Flag Table", "FieldMask = 'SKPF' AND Mask_D = 'SKPF' AND ID = 3"), 1);
    EXPECT_EQ(count("Mask Flag Table", "FieldMask = 'RAW'"), 4);
    // The line hook is asked once per new line name, in file order: five records but only two
    // lines.
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"100N", "200N"}));

    // Tx 0, Rx 50, a 25: C1 -25, C2 0, P1 50, P2 75, N 2.
    const auto r = reading(1);
    EXPECT_EQ(r[0].as_text(), "100N");
    EXPECT_DOUBLE_EQ(r[1].as_double(), -25);
    EXPECT_DOUBLE_EQ(r[2].as_double(), 0);
    EXPECT_DOUBLE_EQ(r[3].as_double(), 50);
    EXPECT_DOUBLE_EQ(r[4].as_double(), 75);
    // PlotPoint 25 is the midpoint of C2 at 0 and P1 at 50.
    EXPECT_DOUBLE_EQ(r[5].as_double(), 25);
    EXPECT_EQ(r[6].as_long(), 2);
    EXPECT_EQ(r[7].as_long(), 1);
    // K = pi a n (n+1) (n+2) = 3.1415926 * 25 * 24; rho = K Vp / I, Vp in mV.
    EXPECT_NEAR(r[8].as_double(), 3.1415926 * 25 * 24 * 0.123456 / 0.5, 1e-3);
    // Weighted by the window times 20 .. 200 ms.
    double a = 0, w = 0;
    // These are the window widths, the same values stored as ordinates 1 .. 10 in the window table
    // below.
    const double times[] = {20, 30, 40, 50, 60, 80, 100, 120, 160, 200};
    // Window i reads 10 - 0.5 i, so the first is 10 and the tenth 5.5, which are the M1 and M10
    // values checked next.
    for (int i = 0; i < 10; ++i) a += (10 - i * 0.5) * times[i], w += times[i];
    EXPECT_NEAR(r[9].as_double(), a / w, 1e-4);
    EXPECT_DOUBLE_EQ(r[10].as_double(), 10);
    EXPECT_DOUBLE_EQ(r[11].as_double(), 5.5);
    EXPECT_EQ(r[13].as_long(), 1);
    EXPECT_EQ(r[14].as_long(), 12);
    EXPECT_DOUBLE_EQ(r[16].as_double(), 0.5);
    EXPECT_DOUBLE_EQ(r[17].as_double(), 2000);  // the on-time
    // Mx and Mu are stored as -99999 for these records.
    EXPECT_DOUBLE_EQ(r[20].as_double(), -99999);
    EXPECT_DOUBLE_EQ(r[21].as_double(), -99999);
    // Each record has its own header row, which names the file.
    const auto h = db.query("SELECT TransmitterID, SurveyLine, FileID FROM [Header Block Table] WHERE ID = ?",
                            {r[18]});
    EXPECT_EQ(h.at(0)[0].as_text(), "TX7");
    EXPECT_EQ(h.at(0)[1].as_text(), "100N");
    // FileID must match the Survey Data Files row of the full path that import set, not the bare
    // file name.
    EXPECT_EQ(h.at(0)[2].as_long(),
              db.scalar_long("SELECT ID FROM [Survey Data Files] WHERE SurveyFile = ?", {im.import_file_path}));

    // Window table: widths 0 .. 10 (window 0 unused), offset, integration time, three zeros.
    const auto ord = db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID");
    ASSERT_EQ(ord.size(), 16u);
    EXPECT_DOUBLE_EQ(ord[0][0].as_double(), 0);
    EXPECT_DOUBLE_EQ(ord[1][0].as_double(), 20);
    EXPECT_DOUBLE_EQ(ord[10][0].as_double(), 200);
    // Ordinate 11 is the 40 offset and 12 the 1000 integration time that follow the ten widths.
    EXPECT_DOUBLE_EQ(ord[11][0].as_double(), 40);
    EXPECT_DOUBLE_EQ(ord[12][0].as_double(), 1000);
    EXPECT_EQ(windows.first(), 1);
    EXPECT_EQ(windows.last(), 10);

    // One row per line, two for the five records. The 2000 on-time reaches the line rows and the
    // header even though import cleared survey_base_frequency before the store.
    const auto line_rows = db.query("SELECT Line, BaseFrequency, RxModel FROM [Line List Table] ORDER BY ID");
    ASSERT_EQ(line_rows.size(), 2u);
    EXPECT_EQ(line_rows[1][0].as_text(), "200N");
    EXPECT_DOUBLE_EQ(line_rows[1][1].as_double(), 2000);
    EXPECT_DOUBLE_EQ(header.base_frequency, 2000);
}

TEST_F(ElrecImportTest, ReimportAsksForTheFirstRecordAndNeverDoublesTheData) {
    make();
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored);
    // The snapshot of every table is taken after the first store, so both later imports can be
    // compared with it.
    const auto before = snapshot();
    // No to the first duplicate, then No: skip every later one.
    ui.answer(Answer::no).answer(Answer::no);
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto& shown = ui.shown();
    const auto first_question = std::find_if(shown.begin(), shown.end(), [](const auto& s) {
        // The title ends in a space where the text ends in a line break, so the question is found
        // by its exact title.
        return s.title == "This data record block is already in the database, replace existing record? ";
    });
    ASSERT_NE(first_question, shown.end());
    EXPECT_EQ(first_question->text, "This data record block is already in the database, replace existing record?\n"
                                    "Block ID :  1 Line : 100N" + std::string(28, ' ') +
                                        "(If No is selected this record will be skipped)");
    EXPECT_EQ(count("Readings Data Table"), 5);
    // Skipping leaves the readings exactly as the first import stored them.
    EXPECT_EQ(snapshot()["Readings Data Table"], before.at("Readings Data Table"));

    // Yes, then Yes: every record replaced in place, still five rows with the same IDs.
    ui.answer(Answer::yes).answer(Answer::yes);
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored);
    const auto after = snapshot();
    // Replacing keeps the row IDs and values, so both tables compare equal to the first import's,
    // and the file still has just one Survey Data Files row.
    EXPECT_EQ(after.at("Readings Data Table"), before.at("Readings Data Table"));
    EXPECT_EQ(after.at("Mask Flag Table"), before.at("Mask Flag Table"));
    EXPECT_EQ(after.at("Readings Block Table").size(), 5u);
    EXPECT_EQ(after.at("Survey Data Files").size(), 1u);
}

// A file without a record (notes and a DIPOLE line) is refused by the scan
// and the store, and leaves no file entry, line or window table to refuse
// the next file with.
TEST_F(ElrecImportTest, AFileWithoutARecordLeavesNothing) {
    make();
    // write_file returns a path inside the test directory, so import uses it without looking in
    // the test data.
    const std::string notes = write_file("notes.txt", "* survey notes\n* nothing recorded\nDIPOLE 1 x TX9\n");
    const auto before = snapshot();
    EXPECT_EQ(import(notes, ElrecMode::scan), kImportFailed);
    EXPECT_EQ(ui.messages().back(), kNoValidData);
    // The store refuses the same file with kImportAbandoned rather than the scan's kImportFailed,
    // but with the same message.
    EXPECT_EQ(import(notes), kImportAbandoned);
    EXPECT_EQ(ui.messages().back(), kNoValidData);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(lines.lines.empty());
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored) << ::testing::PrintToString(ui.texts());
}

TEST_F(ElrecImportTest, ASecondFileMustKeepTheSurveysOnTime) {
    make();
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored);
    const auto before = snapshot();
    // -2 marks a failed store. The second file's first line carries an on-time of 3000 against the
    // 2000 that the first file set.
    EXPECT_EQ(import("elrec_ontime_changed.asc"), -2);
    const auto m = ui.messages();
    ASSERT_GE(m.size(), 2u);
    // The decoding error is the second-to-last message, just before the one naming both on-times.
    EXPECT_EQ(m[m.size() - 2], "Error decoding line :  1");
    EXPECT_EQ(m.back(), "On-time has changed from  2000 to  3000");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ElrecImportTest, FailuresRollTheWholeFileBack) {
    // A file holding only a line break, written into the test directory for the last case.
    std::ofstream((dir / "empty.asc").string()).put('\n');
    struct Case {
        std::string file;
        std::vector<Dialog> dialogs;
        std::string message;
    } cases[] = {
        {test_data("elrec_bad_vp.asc"), {}, "Primary Voltage is invalid 12x"},
        {test_data("elrec_records.txt"), {Dialog::cancel}, "Storage of this line cancelled by user"},
        {(dir / "empty.asc").string(), {}, "The specified data file does not appear to be an ELREC-6 file"},
    };
    make();
    // Something is stored first, so the snapshot shows that a failing file takes back only its own
    // rows and leaves earlier data in place.
    ASSERT_EQ(import("elrec_lines.asc"), kImportStored);  // something stored before
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case gets its own queue of dialog answers; only the second case answers a question,
        // with cancel.
        hooks.answers.assign(c.dialogs.begin(), c.dialogs.end());
        EXPECT_EQ(import(c.file), -2);
        EXPECT_EQ(ui.messages().back(), c.message);
        // Every case fails with -2, and the tables match the snapshot taken after the first
        // import.
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ElrecImportTest, EscPartWayLeavesTheSurveyAsItWas) {
    make();
    const auto before = snapshot();
    int yields = 0;
    // on_yield runs each time the import yields to the UI. The third call sets the abort request,
    // so some records have already been read when the import stops.
    ui.on_yield = [&] {
        if (++yields == 3) run.abort_requested = true;
    };
    EXPECT_EQ(import("elrec_lines.asc"), -2);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
    // The tables equal the snapshot taken before the import, so the records read before the abort
    // left nothing behind.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ElrecImportTest, ScanAsksAboutAnUnreasonableNLevelAndStoresNothing) {
    make();
    ui.answer(Answer::no);
    // Answering No to the N level question makes the scan return -1.
    EXPECT_EQ(import("elrec_far.asc", ElrecMode::scan), -1);
    ASSERT_FALSE(ui.shown().empty());
    // Rx 500 less Tx 0, over the 25 spacing, gives the N of 20 that the question names.
    EXPECT_EQ(ui.shown().back().text,
              "The N level on line  1 is  20, Tx=0.0, Rx=500.0\nThis appears to be unreasonable, do you wish to "
              "continue?");
    EXPECT_EQ(count("Readings Data Table"), 0);

    ui.answer(Answer::yes);
    EXPECT_EQ(import("elrec_lines.asc", ElrecMode::scan), kImportFinished);
    EXPECT_EQ(ui.messages().back(), "Finished scanning data file");
    EXPECT_EQ(count("Readings Data Table"), 0);
    EXPECT_EQ(count("Survey Data Files"), 0);
    // The scan stored no reading and no file entry, and asked the line hook nothing.
    EXPECT_TRUE(hooks.asked.empty());
}

TEST_F(ElrecImportTest, GradientRecordsUseTheFixedTransmitter) {
    // Gradient array, so each record's transmitter is the one fixed on the line.
    make("Gradient Array");
    ASSERT_EQ(import("elrec_gradient.txt"), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto rows = db.query(
        "SELECT C1, C2, P1, P2, PlotPoint, NLevel, BaseLine, TransmitterLine, SurveyLine FROM [Readings Data Table] "
        "ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    // Receiver 100 moved half a spacing: dipole 100-125; transmitter -400 to 400.
    const std::vector<double> first{-400, 400, 100, 125, 112.5, 500, 500, 0};
    // Columns 0 .. 7 are C1, C2, P1, P2, PlotPoint, NLevel, BaseLine and TransmitterLine.
    // PlotPoint 112.5 is the midpoint of the dipole 100 .. 125.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_DOUBLE_EQ(rows[0][i].as_double(), first[i]) << i;
    EXPECT_EQ(rows[0][8].as_text(), "500");
    // The second record's receiver dipole starts at 150.
    EXPECT_DOUBLE_EQ(rows[1][2].as_double(), 150);
    // The fixed transmitter ends are kept on the line row as well as on each reading.
    const auto line = db.query("SELECT FixedTxX, FixedTxX2, FixedTxY FROM [Line List Table]").at(0);
    EXPECT_DOUBLE_EQ(line[0].as_double(), -400);
    EXPECT_DOUBLE_EQ(line[1].as_double(), 400);
    EXPECT_DOUBLE_EQ(line[2].as_double(), 0);
}

TEST_F(ElrecImportTest, BinaryReadingsWithTheirOwnElectrodes) {
    make();
    ASSERT_EQ(import("elrec6.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 2);
    const auto r = reading(1);
    EXPECT_EQ(r[0].as_text(), "500");
    // Electrodes at 0, 25, 75 and 100: P1 sits 50, two spacings, beyond C2, giving N 2. The second
    // reading is N 3.
    EXPECT_DOUBLE_EQ(r[1].as_double(), 0);
    EXPECT_DOUBLE_EQ(r[2].as_double(), 25);
    EXPECT_DOUBLE_EQ(r[3].as_double(), 75);
    EXPECT_DOUBLE_EQ(r[4].as_double(), 100);
    EXPECT_EQ(r[6].as_long(), 2);
    EXPECT_EQ(reading(2)[6].as_long(), 3);

    // fresh_survey starts over, so the three readings of the second file are counted alone.
    fresh_survey();
    make();
    ASSERT_EQ(import("elrec5.dmp"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 3);
    // The line row takes the operator and job number that the file names.
    EXPECT_EQ(db.query("SELECT Operator, JobNumber FROM [Line List Table]").at(0),
              (std::vector<Value>{Value("JONES"), Value("J-2024-07")}));
}

}  // namespace
}  // namespace korvel
