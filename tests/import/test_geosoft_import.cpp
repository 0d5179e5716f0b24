// Storing Geosoft DAT and pseudosection files: the program's own output
// read back, rows, masks, skipped readings, blocks shared by repeats,
// duplicates on a re-import, the definitions form's choices, and the import
// rolled back as a whole on every failure.

#include "import/geosoft_definitions.h"
#include "import/geosoft_import.h"
#include "import/geoterrex_import.h"
#include "import_test_support.h"
#include "shell/null_value.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace korvel {
namespace {

using testing::test_data;

class GeosoftImportTest : public testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        hooks.append_to_existing = true;
    }
    int import(const std::vector<std::string>& files) {
        im.remaining_selection.assign(files.begin() + 1, files.end());
        return import_with(&import_geosoft_files, files.front());
    }
};

TEST_F(GeosoftImportTest, TheProgramsOwnDatFileImportsBack) {
    make_survey("IPR-12", "Dipole-Dipole", 0);
    ASSERT_EQ(import({test_data("own_dd.dat")}), kImportStored) << ::testing::PrintToString(ui.texts());
    // No bogus differences message for the reading whose resistivity was "*".
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Finished importing data"});
    EXPECT_EQ(hooks.asked, (std::vector<std::string>{"100N", "200N"}));
    EXPECT_EQ(hooks.definitions_shown, 1);

    EXPECT_EQ(count("Readings Data Table"), 4);
    EXPECT_EQ(count("Mask Flag Table"), 4);
    // The repeat shares its block.
    EXPECT_EQ(count("Readings Block Table"), 3);
    EXPECT_EQ(column("NLevel"), (std::vector<double>{1, 1, 2, 1}));
    EXPECT_EQ(column("PlotPoint"), (std::vector<double>{37.5, 37.5, 50, 62.5}));
    EXPECT_EQ(column("M0"), (std::vector<double>{10, 11, kNullValue, -9999}));
    const auto rho = column("ApparentResistivity");
    EXPECT_NEAR(rho[0], 47.12, 0.01);  // computed from VP and I
    EXPECT_NEAR(rho[1], 47.12, 0.01);  // "*" in the file: computed all the same
    EXPECT_NEAR(rho[3], 50, 1e-9);     // no VP or I: the file's value
    EXPECT_EQ(column("PrimaryVoltage")[3], kNullValue);
    // The file states its times (T=40,20,40,80) but has only three windows:
    // the fixed table, not invented Mx and Mu windows; windows 1 and 2 are
    // 147.9 ms each.
    EXPECT_NEAR(column("TotalChargeability")[0], (8 + 6) / 2.0, 1e-5);
    // The skipped reading.
    EXPECT_EQ(hooks.last.readings_skipped, 1);
    EXPECT_EQ(count("Mask Flag Table", "FieldMask = 'SKPF' AND Mask_A = 'SKPF' AND Mask_D = 'SKPF'"), 1);
    EXPECT_EQ(count("Readings Data Table", "FieldMask = 'SKPF' AND SurveyLine = '200N'"), 1);
    // The fixed table makes the survey's table; no on-time set.
    EXPECT_EQ(windows.first(), 1);
    EXPECT_EQ(windows.last(), 13);
    EXPECT_FLOAT_EQ(windows.first_delay(), 58.35f);
    EXPECT_FLOAT_EQ(windows.width(1), 147.9f);
    EXPECT_FLOAT_EQ(windows.width(6), 147.6f);
    EXPECT_FLOAT_EQ(windows.mx_start(), 451.38f);
    EXPECT_FLOAT_EQ(windows.mx_end(), 1097.32f);
    EXPECT_FLOAT_EQ(windows.mu_start(), 0.0f);
    EXPECT_FLOAT_EQ(windows.mu_end(), 0.0f);
    EXPECT_EQ(column("BaseFrequency"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(count("Line List Table"), 2);
    EXPECT_EQ(header.array_type, "Dipole-Dipole");
    EXPECT_EQ(header.a_spacing, 25);
    EXPECT_EQ(count("Survey Data Files"), 1);
}

TEST_F(GeosoftImportTest, ReimportAsksAboutDuplicatesInsteadOfDoublingTheData) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    ASSERT_EQ(import({test_data("own_dd.dat")}), kImportStored);
    const auto ids = column("ID");
    ui.answer(Answer::yes).answer(Answer::yes);  // replace, then replace all
    ASSERT_EQ(import({test_data("own_dd.dat")}), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(column("ID"), ids);
    EXPECT_EQ(count("Mask Flag Table"), 4);
    EXPECT_EQ(count("Readings Block Table"), 3);
    EXPECT_EQ(count("Line List Table"), 2);
    EXPECT_TRUE(ui.script_done());
}

// A file whose windows are not the survey's would take another file's
// chargeabilities: it is refused, naming the first differing window.
TEST_F(GeosoftImportTest, WindowsOtherThanTheSurveysAreRefused) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    ASSERT_EQ(import_with(&import_geoterrex_file, test_data("dd.gtx")), kImportStored);  // windows 1 .. 3
    const auto before = snapshot();
    // Windows 12 .. 14 (27 windows by the count rule) read by their stated
    // times, which leave windows 1 to 11 without width.
    EXPECT_EQ(import({test_data("own_dd_windows_12_14.dat")}), kImportAbandoned);
    EXPECT_EQ(ui.messages().back(), "Delay time  1 has changed from 20 to 0");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(windows.first(), 1);

    // A file of 14 or fewer windows is read with the survey's windows, as
    // its stated times do not apply.
    std::ifstream in(test_data("own_dd.dat"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"IP2", "IP3"}, {"IP1", "IP2"}, {"IP0", "IP1"}, {"100N", "300N"}, {"200N", "400N"}})
        for (size_t p; (p = text.find(from)) != std::string::npos;) text.replace(p, from.size(), to);
    ASSERT_EQ(import({write_file("windows_1_3.dat", text)}), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_NEAR(column("TotalChargeability", "SurveyLine = '300N'")[0], (10 * 20 + 8 * 40 + 6 * 80) / 140.0, 1e-5);
}

TEST_F(GeosoftImportTest, PoleDipoleReadingLeftOfThePoleKeepsItsLevel) {
    make_survey("IPR-12", "Pole-Dipole", 0);
    ASSERT_EQ(import({test_data("own_pd.dat")}), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(column("NLevel"), (std::vector<double>{1, 1}));
    EXPECT_EQ(column("C2"), (std::vector<double>{60, 60}));
    EXPECT_EQ(column("PlotPoint"), (std::vector<double>{55, 45}));
    EXPECT_EQ(column("ReadingSense"), (std::vector<double>{1, -1}));
    // 2*pi*10*1*2*40/1000/2
    EXPECT_NEAR(column("ApparentResistivity")[1], 2 * 3.1415926 * 10 * 2 * 40 / 1000.0 / 2, 1e-4);
    const auto line = db.query("SELECT FixedTxX, FixedTxY FROM [Line List Table]");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0][0].as_double(), -100);
    EXPECT_EQ(line[0][1].as_double(), 0);
}

TEST_F(GeosoftImportTest, ComplexResistivityRows) {
    make_survey("IPR-12", "Dipole-Dipole", 50, "Complex Resistivity");
    im.survey_base_frequency = 0.125f;
    ASSERT_EQ(import({test_data("cr.dat")}), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(column("EMCoupling"), (std::vector<double>{2, 2}));
    EXPECT_EQ(column("TransmitterCurrent"), (std::vector<double>{0, 0}));
    EXPECT_EQ(column("ApparentResistivity"), (std::vector<double>{120, kNullValue}));  // "tn"
    EXPECT_EQ(column("MAG_1"), (std::vector<double>{80, -9999}));
    EXPECT_EQ(column("PHI_1"), (std::vector<double>{10, 9}));
    EXPECT_EQ(count("Readings Data Table", "FieldMask = 'SKPF'"), 1);
    EXPECT_EQ(column("BaseFrequency"), (std::vector<double>{0.125, 0.125}));
    EXPECT_EQ(db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID").size(), 5u);
}

TEST_F(GeosoftImportTest, PseudosectionFilesFillOneReadingPerCell) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    ASSERT_EQ(import({test_data("L100.RES"), test_data("L100.CHG")}), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(count("Readings Data Table"), 3);
    const auto rows = db.query("SELECT PlotPoint, NLevel, C1, C2, P1, P2, ApparentResistivity, TotalChargeability "
                               "FROM [Readings Data Table] ORDER BY PlotPoint, NLevel");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].as_double(), 37.5);
    EXPECT_EQ(rows[0][2].as_double(), 0);
    EXPECT_EQ(rows[0][3].as_double(), 25);
    EXPECT_EQ(rows[0][4].as_double(), 50);
    EXPECT_EQ(rows[0][5].as_double(), 75);
    EXPECT_NEAR(rows[0][6].as_double(), 47.12, 1e-4);
    EXPECT_EQ(rows[0][7].as_double(), 8);
    EXPECT_EQ(rows[1][1].as_long(), 2);
    EXPECT_EQ(rows[1][7].as_double(), 6.5);
    EXPECT_EQ(rows[2][7].as_double(), 7);
    EXPECT_EQ(count("Survey Data Files"), 2);

    // Read again, the cells are edited, not doubled.
    ASSERT_EQ(import({test_data("L100.RES")}), kImportStored);
    EXPECT_EQ(count("Readings Data Table"), 3);
}

TEST_F(GeosoftImportTest, DefinitionsChosenOnTheFormAreStored) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    hooks.edit_definitions = [](GeosoftDefinitionsEditor& e) {
        e.set_target(6, 3);  // RES as self potential
        e.set_target(10, 0);  // VP ignored
        return true;
    };
    ASSERT_EQ(import({test_data("own_dd.dat")}), kImportStored);
    EXPECT_EQ(column("SelfPotential")[0], 47.12f);
    EXPECT_EQ(column("ApparentResistivity")[0], kNullValue);

    // Cancel: nothing stored.
    const auto before = snapshot();
    hooks.edit_definitions = [](GeosoftDefinitionsEditor&) { return false; };
    EXPECT_EQ(import({test_data("own_dd.dat")}), -1);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GeosoftImportTest, EveryFailureLeavesTheSurveyAsItWas) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    ASSERT_EQ(import({test_data("own_dd.dat")}), kImportStored);
    const auto before = snapshot();
    const std::string head = "title\nLINE:300N ARRAY:DPDP DIPOLE:25\nF1 F2 M1 M2 RES I\n";
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {head + "0 25 50 75 10 1\n0 25 75 100 abc 1\n",
         {"Apparent Resistivity value is invalid abc", "An error occurred decoding line  5"}},
        {"title\nLINE:300N ARRAY:DPDP DIPOLE:25\nC1 C2 P1 P2 RES\n0 25 50 75 1\n",
         {"Not enough data columns to create database (eg file may not contain enough data channels)"}},
        {"title\nLINE:300N ARRAY:PLDP DIPOLE:25\nF1 F2 M1 M2 RES I\n",
         {"Survey Configuration has changed from Dipole-Dipole to : PLDP"}},
        {head + "0 25 50 75 10 1\nLINE:301N ARRAY:DPDP DIPOLE:25\nF1 F2 M1 M2 RES\n",
         {"The column names of line 301N differ from those of the first line"}},
    };
    for (const Case& c : cases) {
        const size_t shown = ui.messages().size();
        EXPECT_EQ(import({write_file("bad.dat", c.text)}), -2) << c.text;
        const auto msgs = ui.messages();
        EXPECT_EQ(std::vector<std::string>(msgs.begin() + static_cast<long>(shown), msgs.end()), c.messages);
        EXPECT_EQ(snapshot(), before);
    }
    // A write that fails part way (the engine refuses the second mask row).
    const long long next = db.scalar_long("SELECT MAX(ID) FROM [Readings Data Table]") + 2;
    db.execute("CREATE TRIGGER injected AFTER INSERT ON [Mask Flag Table] WHEN NEW.ID = " + std::to_string(next) +
               " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    EXPECT_EQ(import({write_file("ok.dat", head + "0 25 50 75 10 1\n0 25 75 100 20 1\n")}), -2);
    EXPECT_EQ(ui.messages().back(), "An error occurred storing the data : injected");
    EXPECT_EQ(snapshot(), before);
    db.execute("DROP TRIGGER injected");
    ui.on_yield = [this] { run.abort_requested = true; };
    EXPECT_EQ(import({write_file("esc.dat", head + "0 25 50 75 10 1\n")}), -2);
    EXPECT_EQ(ui.messages().back(), "Import cancelled by user");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace korvel
