// Storing Huntec Mk IV files: rows, electrodes, the fixed window table,
// header rows and lines; the whole file rolled back on every failure; a
// second import of the same file not doubling the data.

#include "import/huntec_import.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace korvel {
namespace {

using testing::test_data;

class HuntecImportTest : public testing::ReaderTest {
protected:
    void make(const std::string& array = "Dipole-Dipole", float a = 25) { make_survey("HUNTEC MK IV", array, a); }

    int import(const std::string& file) {
        im.import_file_path = test_data(file);
        ImportContext ctx = context();
        return import_huntec_file(ctx);
    }

    std::vector<Value> reading(long long id) {
        return db.query(
                     "SELECT SurveyLine, C1, C2, P1, P2, PlotPoint, NLevel, ReadingSense, TotalChargeability, M0, "
                     "M1, M10, BlockNumber, BaseFrequency, Attenuator, Filter, ReadingChannel, HeaderID, ReadingID, "
                     "TransmitterCurrent, PrimaryVoltage FROM [Readings Data Table] WHERE ID = ?",
                     {id})
            .at(0);
    }
};

// Every reading's own value (45.2) lies below the one its Vp and I give: the
// summary's largest difference is one of those differences, not 0.
TEST_F(HuntecImportTest, DifferencesNameOnlyDifferencesThatOccurred) {
    make();
    ASSERT_EQ(import("huntec_dd.dat"), kImportStored) << ::testing::PrintToString(ui.texts());
    const std::string head = "Apparent resistivity differences : ";
    const auto m = std::find_if(ui.messages().begin(), ui.messages().end(),
                                [&](const std::string& t) { return t.rfind(head, 0) == 0; });
    ASSERT_NE(m, ui.messages().end()) << ::testing::PrintToString(ui.messages());
    const double smallest = std::stod(m->substr(head.size()));
    const double largest = std::stod(m->substr(m->find(" , ") + 3));
    EXPECT_NEAR(smallest, -144.08, 0.01);
    EXPECT_LT(largest, 0) << *m;
    EXPECT_LE(smallest, largest);
}

TEST_F(HuntecImportTest, DipoleDipoleFileIsStored) {
    make();
    ASSERT_EQ(import("huntec_dd.dat"), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.messages().back(), "Finished importing data");
    // Five readings read, the one at N 0 passed over.
    EXPECT_EQ(hooks.last.blocks_read, 5);
    EXPECT_EQ(hooks.last.data_count, 4);
    EXPECT_EQ(hooks.last.header_count, 2);
    EXPECT_EQ(count("Readings Data Table"), 4);
    EXPECT_EQ(count("Mask Flag Table", "FieldMask = 'RAW' AND Mask_A = 'RAW'"), 4);
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"100N", "200N"}));

    // Tx 100, Rx 175, a 25: dipoles 87.5-112.5 and 162.5-187.5.
    const auto r = reading(1);
    EXPECT_EQ(r[0].as_text(), "100N");
    EXPECT_DOUBLE_EQ(r[1].as_double(), 87.5);
    EXPECT_DOUBLE_EQ(r[2].as_double(), 112.5);
    EXPECT_DOUBLE_EQ(r[3].as_double(), 162.5);
    EXPECT_DOUBLE_EQ(r[4].as_double(), 187.5);
    EXPECT_DOUBLE_EQ(r[5].as_double(), 137.5);
    EXPECT_EQ(r[6].as_long(), 2);
    EXPECT_EQ(r[7].as_long(), 1);
    EXPECT_DOUBLE_EQ(r[9].as_double(), -99999);
    EXPECT_FLOAT_EQ(static_cast<float>(r[10].as_double()), 10.1f);
    EXPECT_EQ(r[12].as_long(), 1);  // the record number
    EXPECT_DOUBLE_EQ(r[13].as_double(), 2000);
    EXPECT_EQ(r[14].as_text(), "10Hz");
    EXPECT_EQ(r[15].as_text(), "60 Hz");
    EXPECT_EQ(r[16].as_long(), 1);
    EXPECT_EQ(r[17].as_long(), r[18].as_long());
    // Equal window widths: the total is the mean of the windows held; the
    // second reading's window 10 (99999) is left out.
    EXPECT_NEAR(reading(2)[8].as_double(), (10 + 9 + 8 + 7 + 6 + 5 + 4 + 3 + 2) / 9.0, 1e-5);
    EXPECT_DOUBLE_EQ(reading(2)[11].as_double(), -99999);

    const auto ord = db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID");
    ASSERT_EQ(ord.size(), 16u);
    EXPECT_DOUBLE_EQ(ord[0][0].as_double(), 0);
    EXPECT_DOUBLE_EQ(ord[1][0].as_double(), 60);
    EXPECT_DOUBLE_EQ(ord[10][0].as_double(), 60);
    EXPECT_DOUBLE_EQ(ord[11][0].as_double(), 120);
    EXPECT_EQ(count("Header Block Table"), 2);
    EXPECT_EQ(db.query("SELECT BlockNumber FROM [Readings Block Table] WHERE ID = 4").at(0).at(0).as_long(), 4);
    const auto line_rows = db.query("SELECT Line, BaseFrequency, Operator, JobNumber FROM [Line List Table] ORDER BY ID");
    ASSERT_EQ(line_rows.size(), 2u);
    EXPECT_EQ(line_rows[0][0].as_text(), "100N");
    EXPECT_DOUBLE_EQ(line_rows[0][1].as_double(), 2000);
    EXPECT_EQ(line_rows[0][2].as_text(), "SMITH");
    EXPECT_EQ(line_rows[0][3].as_text(), "P-1234");
    EXPECT_EQ(header.operator_name, "SMITH");
    EXPECT_EQ(header.tx_model, "Huntec 7.5kW");
}

TEST_F(HuntecImportTest, TheSameFileAgainIsNotDoubled) {
    make();
    ASSERT_EQ(import("huntec_dd.dat"), kImportStored);
    const auto before = snapshot();
    // Append to both lines; skip the first duplicate and then all of them.
    hooks.answers = {testing::Dialog::append, testing::Dialog::append};
    ui.answer(Answer::no).answer(Answer::no);
    ASSERT_EQ(import("huntec_dd.dat"), kImportStored) << ::testing::PrintToString(ui.texts());
    const auto after = snapshot();
    for (const char* t : {"Readings Data Table", "Readings Block Table", "Mask Flag Table", "Header Block Table",
                          "Readings Ordinate Table", "Line List Table", "Survey Data Files"})
        EXPECT_EQ(after.at(t), before.at(t)) << t;
}

TEST_F(HuntecImportTest, FailuresRollTheWholeFileBack) {
    struct Case {
        std::string file;
        std::string message;
    } const cases[] = {
        {"huntec_bad_n.dat", "An error occured while storing block  1"},
        {"huntec_short_header.dat", "Not enough lines in block"},
        {"huntec_zero_spacing.dat", "A Spacing is zero"},
        {"huntec_no_marker.dat", "The block starting on line :  1 does not start with a valid line"},
    };
    make();
    ASSERT_EQ(import("huntec_pd.dat"), -2);  // wrong array for this survey: N 3 from a pole
    ASSERT_EQ(import("huntec_dd.dat"), kImportStored);
    const auto before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(import(c.file), -2);
        EXPECT_EQ(ui.messages().back(), c.message);
        EXPECT_EQ(snapshot(), before);
    }
    // The N-spacing failure shows the reading line, then the reason.
    const auto texts = ui.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "The N spacing is not consistent with the current a spacing for dipole 3"),
              texts.end());
}

// A file whose only reading has no geometry (N = 0) leaves nothing: no
// file entry, line, header row or window table.
TEST_F(HuntecImportTest, AFileWithoutAStorableReadingLeavesNothing) {
    make();
    std::ifstream in(test_data("huntec_dd.dat"));
    std::string text, line;
    for (int n = 1; std::getline(in, line) && n <= 19; ++n)
        if (n <= 12 || n >= 18) text += line + "\n";  // the first header, then its reading with N=0
    ASSERT_NE(text.find("N=0"), std::string::npos);
    ASSERT_EQ(text.find("N=2"), std::string::npos);
    const auto before = snapshot();
    im.import_file_path = write_file("n0.dat", text);
    ImportContext ctx = context();
    EXPECT_EQ(import_huntec_file(ctx), kImportAbandoned);
    EXPECT_EQ(ui.messages().back(), kNoValidData);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(lines.lines.empty());
}

// Tx 100, Rx 175, a 25, N 3: C1, C2 = Tx -/+ a/2, P1, P2 = Rx -/+ a/2, the
// plot point between the pole C1 and the near receiver electrode.
TEST_F(HuntecImportTest, PoleDipoleElectrodesStraddleThePoints) {
    make("Pole-Dipole");
    ASSERT_EQ(import("huntec_pd.dat"), kImportStored) << ::testing::PrintToString(ui.texts());
    struct Expected { long long id; double c1, c2, p1, p2, plot_point; long n; };
    const Expected cases[] = {{1, 87.5, 112.5, 162.5, 187.5, 125, 3}, {2, 87.5, 112.5, 187.5, 212.5, 137.5, 4}};
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.id);
        const auto r = reading(e.id);
        EXPECT_DOUBLE_EQ(r[1].as_double(), e.c1);
        EXPECT_DOUBLE_EQ(r[2].as_double(), e.c2);
        EXPECT_DOUBLE_EQ(r[3].as_double(), e.p1);
        EXPECT_DOUBLE_EQ(r[4].as_double(), e.p2);
        EXPECT_DOUBLE_EQ(r[5].as_double(), e.plot_point);
        EXPECT_EQ(r[6].as_long(), e.n);
    }
}

}  // namespace
}  // namespace korvel
