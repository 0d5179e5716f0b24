#include "output_survey.h"

#include "database/statement_yield.h"
#include "database/threshold_store.h"
#include "output/batch_command.h"
#include "output/batch_export.h"
#include "output/current_walk.h"
#include "shell/file_paths.h"
#include "output/output_file.h"
#include "output/writers.h"
#include "shell/number_text.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

using ::testing::HasSubstr;

namespace korvel {

namespace {

// A dipole-dipole line: current at 0/10 with receivers at n = 1, 2 and a
// second current position at 10/20 with n = 1; apparent resistivity and
// currents set, the cell at n = 1 of plot point 25 read twice.
class DipoleLine : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Time Domain", "Dipole-Dipole");
        add_line("100N");
        auto reading = [&](long id, double c1, double c2, double p1, double p2, long n, double res, double amps) {
            add(id, "100N", (c2 + p1) / 2, n,
                {{"c1", c1}, {"c2", c2}, {"p1", p1}, {"p2", p2}, {"ApparentResistivity", res},
                 {"TransmitterCurrent", amps}, {"TotalChargeability", 5}, {"Mx", 9}, {"M1", 10}, {"M2", 6}, {"M3", 3}});
        };
        reading(1, 0, 10, 20, 30, 1, 100, 1.5);
        reading(2, 0, 10, 30, 40, 2, 200, 1.5);
        reading(3, 10, 20, 30, 40, 1, 300, 1.0);
        reading(4, 10, 20, 30, 40, 1, 500, 1.0);
        sv.lines = {"100N"};
        st.line = "100N";
    }
};

// Three lines of one reading each, written to one Geosoft DAT file.
class ThreeLines : public DipoleLine {
public:
    void SetUp() override {
        DipoleLine::SetUp();
        long id = 10;
        for (const char* line : {"200N", "300N"}) {
            add_line(line);
            add(++id, line, 15, 1,
                {{"c1", 0}, {"c2", 10}, {"p1", 20}, {"p2", 30}, {"ApparentResistivity", 100},
                 {"TransmitterCurrent", 1.5}, {"TotalChargeability", 5}, {"Mx", 9}, {"M1", 10}, {"M2", 6}, {"M3", 3}});
        }
        sv.lines = {"100N", "200N", "300N"};
        st.kind = OutputKind::geosoft;
        st.line = "ALL";
        st.variable = 2;
        st.entries = {{1, 2, kValueMean}};
    }
    std::vector<std::string> line_headers(const std::string& file) {
        std::vector<std::string> out;
        for (const std::string& l : lines_of(file))
            if (l.rfind("LINE:", 0) == 0) out.push_back(l.substr(0, l.find(' ')));
        return out;
    }
};

// The line number is asked once when the user takes the proposals for every line.
TEST_F(ThreeLines, GeosoftLineNumberAskedOnceForEveryLine) {
    ui.files({folder + "three.dat"}).input_for_every_line(std::string("100"));
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(ui.per_line_questions.size(), 1u);
    ASSERT_EQ(last_written.size(), 1u);
    EXPECT_EQ(line_headers(last_written[0]), (std::vector<std::string>{"LINE:100", "LINE:200N", "LINE:300N"}));
    // Progress names the place of each line among them.
    ASSERT_GE(ui.progress_reports().size(), 3u);
    EXPECT_EQ(ui.progress_reports()[2].done, 2);
    EXPECT_EQ(ui.progress_reports()[2].total, 3);
}

// Cancel at any line ends the whole output and leaves no file.
TEST_F(ThreeLines, GeosoftCancelAtALaterLineWritesNoFile) {
    ui.files({folder + "three.dat"}).input(std::string("100N")).input(std::nullopt);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(ui.per_line_questions.size(), 2u);
    EXPECT_EQ(ui.per_line_questions[1].index, 2);
    EXPECT_EQ(ui.per_line_questions[1].count, 3);
    EXPECT_TRUE(last_written.empty());
    for (const auto& entry : std::filesystem::directory_iterator(folder)) ADD_FAILURE() << entry.path();
    EXPECT_THAT(ui.messages(), ::testing::Contains("Geosoft output cancelled at line 200N (2 of 3); no file was written"));
    EXPECT_THAT(ui.messages(), ::testing::Not(::testing::Contains("Data output completed")));
}

// A line given no number is left out, and the summary says which and why.
TEST_F(ThreeLines, GeosoftSummaryNamesTheLinesLeftOut) {
    ui.files({folder + "three.dat"}).input(std::string("100N")).input(std::string("")).input(std::string("300N"));
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(line_headers(last_written[0]), (std::vector<std::string>{"LINE:100N", "LINE:300N"}));
    EXPECT_THAT(ui.messages(), ::testing::Contains("1 of 3 lines were left out of " + last_written[0] +
                                                   ":\n200N (no line number was given)"));
}

// korvel-batch --export over the three lines: what it writes and says.
class ThreeLinesBatch : public ThreeLines {
public:
    std::string out_text, err_text;
    std::string uncertainty;  // --uncertainty
    int export_to(const std::string& flag, const std::vector<std::string>& lines,
                  const std::vector<std::string>& variables, bool quiet) {
        if (db.scalar_long("SELECT COUNT(*) FROM [Survey Header]") == 0)
            db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel) "
                       "VALUES (1, 'Time Domain', 'Dipole-Dipole', 10, 'IPR-12')");
        ExportOptions o;
        ExportRequest r;
        std::string error;
        EXPECT_TRUE(parse_export_flag(flag, r, error)) << error;
        o.exports.push_back(r);
        o.lines = lines;
        o.variables = variables;
        o.uncertainty = uncertainty;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = run_exports(db, o, out, err, quiet);
        out_text = read_all(out);
        err_text = read_all(err);
        return status;
    }
    static std::string read_all(std::FILE* f) {
        std::rewind(f);
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    }
};

// Quiet or not, an output that fails says why on the error stream.
TEST_F(ThreeLinesBatch, QuietRunStillSaysWhyAnOutputFailed) {
    EXPECT_EQ(export_to("geosoft:" + folder + "g1.dat", {"100N"}, {}, true), 1);
    EXPECT_THAT(err_text, HasSubstr("No data variables have been selected"));
    // A quiet run that succeeds says nothing there.
    EXPECT_EQ(export_to("geosoft:" + folder + "g1.dat", {"100N"}, {"RES"}, true), 0);
    EXPECT_EQ(err_text, "");
}

// The path on the command line is the file written; a folder keeps the
// naming by line.
TEST_F(ThreeLinesBatch, ExportWritesThePathGiven) {
    EXPECT_EQ(export_to("geosoft:" + folder + "g1.dat", {"100N"}, {"RES"}, false), 0) << err_text;
    EXPECT_TRUE(file_exists(folder + "g1.dat"));
    EXPECT_FALSE(file_exists(folder + "100N.dat"));
    EXPECT_THAT(out_text, HasSubstr("written: " + folder + "g1.dat"));
    // Several lines: Geosoft DAT holds them all, those chosen alone.
    EXPECT_EQ(export_to("geosoft:" + folder + "g2.dat", {"300N", "100N"}, {"RES"}, false), 0) << err_text;
    EXPECT_EQ(line_headers(folder + "g2.dat"), (std::vector<std::string>{"LINE:300N", "LINE:100N"}));
    // A folder: today's names.
    EXPECT_EQ(export_to("geosoft:" + folder, {"200N"}, {"RES"}, false), 0) << err_text;
    EXPECT_TRUE(file_exists(folder + "200N.dat"));
}

// What korvel-batch --export says and writes for the flags a user gets
// wrong or leaves out: a usage error exits 2 before anything is written and
// names what the survey takes; a missing folder is made; xyz without
// --variables writes the survey's main variables under one LINE header.
TEST_F(ThreeLinesBatch, ExportFlagsTable) {
    struct Case {
        std::string flag;
        std::vector<std::string> variables;
        int status;
        std::string said;      // on the error stream
        std::string written;   // a file that must then exist
    };
    const Case cases[] = {
        {"xyz:" + folder + "a.xyz", {"FOO"}, 2, "--variables: unknown variable \"FOO\"; this survey takes ", ""},
        {"xyz:" + folder + "a.xyz", {"RES", "BAR:Median"}, 2, "Try 'korvel-batch --help'", ""},
        {"xyz:" + folder + "new/deeper/b.xyz", {"RES"}, 0, "", folder + "new/deeper/b.xyz"},
        {"xyz:" + folder + "made/", {"RES"}, 0, "", ""},
        {"xyz:" + folder + "main.xyz", {}, 0, "", folder + "main.xyz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(export_to(c.flag, {"100N"}, c.variables, false), c.status) << c.flag << "\n" << err_text;
        if (c.said.empty()) {
            EXPECT_EQ(err_text, "") << c.flag;
        } else {
            EXPECT_THAT(err_text, HasSubstr(c.said)) << c.flag;
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(file_exists(c.written)) << c.flag;
        }
    }
    EXPECT_FALSE(file_exists(folder + "a.xyz"));
    EXPECT_FALSE(std::filesystem::is_empty(folder + "made/"));  // made, and written into
    EXPECT_EQ(export_to("xyz:" + folder + "a.xyz", {"100N"}, {"FOO"}, false), 2);
    EXPECT_THAT(err_text, HasSubstr("RES, "));  // the labels the survey takes, named
    EXPECT_THAT(err_text, HasSubstr(", CHG"));
    // Without --variables: apparent resistivity, the selected chargeability, the total.
    const auto main = lines_of(folder + "main.xyz");
    ASSERT_GE(main.size(), 3u);
    EXPECT_THAT(main[0], ::testing::StartsWith("/   LocalX    LocalY    RES_Avg "));
    EXPECT_THAT(main[0], ::testing::EndsWith("    CHG_Avg"));
    EXPECT_EQ(std::count(main[0].begin(), main[0].end(), '_'), 3);
    EXPECT_EQ(std::count_if(main.begin(), main.end(), [](const std::string& l) { return l.rfind("LINE", 0) == 0; }), 1);

    // The statistics are checked with the flags, before a survey is opened.
    struct FlagCase { std::string flag; int status; std::string said; };
    const FlagCase flags[] = {
        {"--value=Meen", 2, "--value: unknown statistic \"Meen\"; one of Mean, Median"},
        {"--variables=RES:Avg", 2, "--variables: unknown statistic \"Avg\""},
        {"--value=median", 0, ""},
    };
    for (const FlagCase& f : flags) {
        std::vector<std::string> args = {f.flag};
        ExportOptions o;
        std::string archive, error;
        EXPECT_EQ(take_output_flags(args, o, archive, error), f.status) << f.flag;
        if (f.said.empty()) {
            EXPECT_EQ(error, "") << f.flag;
        } else {
            EXPECT_THAT(error, HasSubstr(f.said)) << f.flag;
        }
    }
}

// A per-line format refuses several lines to one file and writes a file per
// line into a folder.
TEST_F(ThreeLinesBatch, SeveralLinesOfAPerLineFormatNeedAFolder) {
    EXPECT_EQ(export_to("xyz:" + folder + "a.xyz", {"100N", "200N"}, {"RES"}, false), 1);
    EXPECT_THAT(err_text, HasSubstr("a folder path ending in /"));
    EXPECT_FALSE(file_exists(folder + "a.xyz"));
    EXPECT_EQ(export_to("xyz:" + folder, {"100N", "200N"}, {"RES"}, false), 0) << err_text;
    EXPECT_TRUE(file_exists(folder + "100N.xyz"));
    EXPECT_TRUE(file_exists(folder + "200N.xyz"));
}

// UBC takes its files' names from no path: into a folder, one line's files
// are named after the line, as several lines' are.
TEST_F(ThreeLinesBatch, UbcIntoAFolderNamesTheFilesAfterTheLine) {
    uncertainty = "percent:5:0.5";
    EXPECT_EQ(export_to("ubc:" + folder, {"200N"}, {}, false), 0) << err_text;
    EXPECT_THAT(out_text, HasSubstr("written: " + folder + "200N.obs\n"));
    EXPECT_EQ(export_to("ubc:" + folder, {"100N", "300N"}, {}, false), 0) << err_text;
    for (const char* name : {"100N.obs", "300N.obs"}) EXPECT_TRUE(file_exists(folder + name)) << name;
}

TEST_F(DipoleLine, XyzHeadingFirstThenOneRowPerCellWithUniqueColumns) {
    st.kind = OutputKind::xyz;
    st.entries = {{1, 2, kValueMean}, {1, 2, kValueStdDev}, {1, 2, kValueCount}};
    ui.files({folder + "line.xyz"});
    ASSERT_EQ(run(), 1);
    const auto l = lines_of(folder + "line.xyz");
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "/   LocalX    LocalY    RES_Avg     RES_SD    RES_Num");
    EXPECT_EQ(l[1], "LINE       100N");
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.rfind("LINE", 0) == 0; }), 1);
    // Plot point 15, n = 1: one reading of 100 ohm-m. Unless told otherwise
    // the line (here the depth of the level) is local X, the station local Y.
    EXPECT_EQ(l[2], "      10.0      15.0     100.00      0.000          1");
    // Plot point 25 holds n = 1 (two readings) and n = 2.
    EXPECT_THAT(l, ::testing::Contains("      10.0      25.0     400.00    100.000          2"));
    EXPECT_EQ(counter, 3);
    EXPECT_THAT(ui.messages(), ::testing::Contains("Data output completed"));
}

TEST_F(DipoleLine, DecayMisfitAndDeviationAreOutputVariables) {
    for (const auto& [id, misfit, deviation] :
         std::vector<std::tuple<int, double, double>>{{1, 4, 7}, {3, 10, 1}, {4, 30, 3}})
        db.execute("UPDATE [Readings Data Table] SET DecayMisfit = ?, DecayDeviation = ? WHERE ID = ?",
                   {Value(misfit), Value(deviation), Value(id)});
    st.kind = OutputKind::xyz;
    st.entries = {{14, kSlotDecayMisfit, kValueMean}, {15, kSlotDecayDeviation, kValueMaximum}};
    ui.files({folder + "decay.xyz"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const auto l = lines_of(folder + "decay.xyz");
    EXPECT_EQ(l[0], "/   LocalX    LocalY    DMF_Avg    DDV_Max");
    EXPECT_THAT(l, ::testing::Contains("      10.0      25.0      20.00       3.00"));
    // a cell whose reading has no fit writes the missing mark
    EXPECT_THAT(l, ::testing::Contains("      20.0      20.0          *          *"));

    // Geosoft: the columns named as the variable list names them
    st.kind = OutputKind::geosoft;
    st.geosoft_format = 2;
    st.variable = kSlotDecayMisfit;
    st.entries = {{14, kSlotDecayMisfit, kValueMean}};
    ui.files({folder + "100N.DMF"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    EXPECT_THAT(lines_of(last_written[0])[0], ::testing::EndsWith(" DATA : Mean Decay Misfit (%) UNITS :     %"));
}

// Esc at the last turn of the event loop an output gives, whatever its
// kind: the output ends as cancelled, with no file left behind (not even a
// companion finished before it) and no count left in the status bar.
TEST_F(DipoleLine, EscAtAnOutputsLastTurnLeavesNoFile) {
    // Enough current positions and cells that every writer turns the event loop as it goes.
    db.begin();
    long id = 10;
    for (int k = 0; k < 300; ++k)
        for (long n = 1; n <= 2; ++n) {
            const double c1 = 100 + 10.0 * k, c2 = c1 + 10, p1 = c2 + 10.0 * n, p2 = p1 + 10;
            add(++id, "100N", (c2 + p1) / 2, n,
                {{"c1", c1}, {"c2", c2}, {"p1", p1}, {"p2", p2}, {"ApparentResistivity", 100.0 + k},
                 {"TransmitterCurrent", 1.5}, {"TotalChargeability", 5}, {"Mx", 9}, {"M1", 10}, {"M2", 6}, {"M3", 3}});
        }
    db.commit();
    st.variable = 2;
    st.value_code = kValueMean;
    st.ip_variable = 1;
    st.entries = {{1, 2, kValueMean}};
    st.base_name = "esc";
    st.uncertainty_percent = "5";
    st.uncertainty_offset = "0.1";
    st.ask_line_numbers = false;
    struct Case {
        OutputKind kind;
        int geosoft_format;
        const char* file;
    };
    const Case cases[] = {{OutputKind::xyz, 0, "esc.xyz"},     {OutputKind::geosoft, 0, "esc.dat"},
                          {OutputKind::geosoft, 2, "esc.RES"}, {OutputKind::ubc, 0, "escpt.obs"},
                          {OutputKind::zonge, 0, "esc.avg"},   {OutputKind::archive, 0, "esc.ipa"},
                          {OutputKind::unified, 0, "esc.ohm"}, {OutputKind::res2dinv, 0, "esc.dat"}};
    bool stop = false;
    // The output with Esc pressed at its esc_at-th turn: its status and its turns.
    auto output = [&](long long esc_at) {
        stop = false;
        OutputJob job{db, ui, arrays, sv, st};
        job.stop = &stop;
        job.yield_interval = std::chrono::milliseconds(0);
        const long long before = ui.yields;
        ui.on_yield = [&] {
            if (ui.yields - before >= esc_at) stop = true;
        };
        const int status = write_output(job);
        ui.on_yield = nullptr;
        return std::pair{status, ui.yields - before};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        st.kind = c.kind;
        st.geosoft_format = c.geosoft_format;
        ui.files({folder + c.file});
        const auto [written, turns] = output(std::numeric_limits<long long>::max());
        ASSERT_GE(written, 1) << ::testing::PrintToString(ui.texts());
        ASSERT_GT(turns, 0);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ui.files({folder + c.file});
        EXPECT_EQ(output(turns).first, -1);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) ADD_FAILURE() << entry.path();
        EXPECT_THAT(ui.messages().back(), HasSubstr("cancelled by the user (Esc)"));
        ASSERT_FALSE(ui.progress_reports().empty());
        EXPECT_EQ(ui.progress_reports().back().total, 0);
    }
}

TEST_F(DipoleLine, CancelledDialogWritesNothingAndSaysNothingCompleted) {
    st.kind = OutputKind::xyz;
    st.entries = {{1, 2, kValueMean}};
    ui.files({});
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(ui.messages(), ::testing::Not(::testing::Contains("Data output completed")));
}

TEST_F(DipoleLine, RefusedOverwriteKeepsTheEarlierFile) {
    st.kind = OutputKind::xyz;
    st.entries = {{1, 2, kValueMean}};
    { std::ofstream(folder + "keep.xyz") << "earlier"; }
    ui.files({folder + "keep.xyz"}).answer(Answer::no).files({});
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(lines_of(folder + "keep.xyz"), std::vector<std::string>{"earlier"});
}

TEST_F(DipoleLine, CurrentWalkFindsEachPositionOnceWithItsCells) {
    ASSERT_EQ(load("100N"), 0);
    auto passes = walk_current_positions(arrays, ArrayType::dipole_dipole, PlotPointConvention::geosoft, 10);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].e, 0);
    EXPECT_EQ(passes[0].h, 15);
    ASSERT_EQ(passes[0].cells.size(), 2u);  // n = 1 at 15, n = 2 at 20
    EXPECT_EQ(passes[1].e, 10);
    ASSERT_EQ(passes[1].cells.size(), 1u);
}

TEST_F(DipoleLine, UbcFilesPairWithUncertaintiesFloored) {
    st.kind = OutputKind::ubc;
    st.value_code = kValueMean;
    st.ip_variable = 0;
    st.base_name = "line3";
    st.uncertainty_option = 1;
    st.uncertainty_percent = "5";
    st.uncertainty_offset = "0.1";
    ui.files({folder + "line3PT.obs"});
    ASSERT_EQ(run(), 2);  // resistivity and IP files
    const auto res = lines_of(folder + "line3PT.obs");
    ASSERT_GE(res.size(), 5u);
    EXPECT_THAT(res[0], HasSubstr(" DATA : Mean Apparent Resistivity"));
    EXPECT_EQ(res[1], "    2    1    1");
    EXPECT_EQ(res[2], "     0.0    10.0       2");
    // n = 1: G = a n(n+1)(n+2) pi = 10*6*pi; datum 100 / G; uncertainty max(5, 0.1) / G.
    const double g = 10 * 6 * 3.1415926;
    // Potentials at plot point + (n/2 + 1)a and + (n/2)a, a decimal kept like the currents.
    EXPECT_EQ(res[3], "    30.0    20.0  " + format_number(100 / g, "0.000000e+00") + "  " +
                          format_number(5 / g, "0.000000e+00"));
    EXPECT_TRUE(file_exists(folder + "line3ip.obs"));
}

TEST_F(DipoleLine, UbcGifLayoutHeadInTheInversionsOrderAndChargeabilityAsARatio) {
    st.kind = OutputKind::ubc;
    st.ubc_layout = UbcLayout::gif;
    st.value_code = kValueMean;
    st.ip_variable = 1;  // total chargeability, 5 mV/V in every reading
    st.base_name = "line3";
    st.uncertainty_option = 1;
    st.uncertainty_percent = "5";
    st.uncertainty_offset = "0.1";
    ui.files({folder + "line3PT.obs"});
    ASSERT_EQ(run(), 2);
    const auto ip = lines_of(folder + "line3ip.obs");
    ASSERT_GE(ip.size(), 6u);
    EXPECT_EQ(ip[0], "COMMON_CURRENT");
    EXPECT_THAT(ip[1], ::testing::StartsWith("! IP DATA FROM : "));
    EXPECT_EQ(ip[2], "2");
    EXPECT_EQ(ip[3], "IPTYPE=1");
    EXPECT_EQ(ip[4], "0.00 10.00 2");
    // 5 mV/V is 0.005; its uncertainty max(5 % of 5, 0.1) mV/V likewise.
    EXPECT_EQ(ip[5], "30.00 20.00 5.000000e-03 2.500000e-04");
    // The resistivity file has no IP type and keeps its values.
    const auto res = lines_of(folder + "line3PT.obs");
    ASSERT_GE(res.size(), 5u);
    EXPECT_EQ(res[0], "COMMON_CURRENT");
    EXPECT_EQ(res[2], "2");
    EXPECT_EQ(res[3], "0.00 10.00 2");
    EXPECT_EQ(res[4], "30.00 20.00 " + format_number(100 / (10 * 6 * 3.1415926), "0.000000e+00") + " " +
                          format_number(5 / (10 * 6 * 3.1415926), "0.000000e+00"));
}

TEST_F(DipoleLine, UbcRefusesBadSettingsBeforeAnyDialog) {
    st.kind = OutputKind::ubc;
    st.value_code = kValueMean;
    struct Case { int ip; std::string base; std::string percent; std::string offset; std::string message; };
    const Case cases[] = {
        {-1, "a", "5", "1", "Please select either Raw or Decoupled Phase"},
        {0, "toolong", "5", "1", "Please specify a file base name of 1 to 6 characters"},
        {0, "a.b", "5", "1", "Please do not include an extension in the base file name"},
        {0, "a", "x", "1", "Please specify a numeric value for the percentage error for the data uncertainty"},
        {0, "a", "5", "0", "Please specify an offset greater than 0, so that no datum has a zero uncertainty"},
    };
    for (const Case& c : cases) {
        st.ip_variable = c.ip;
        st.base_name = c.base;
        st.uncertainty_percent = c.percent;
        st.uncertainty_offset = c.offset;
        EXPECT_EQ(run(), -1);
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_EQ(ui.messages().back(), c.message);
    }
    EXPECT_TRUE(ui.script_done());
}

TEST_F(DipoleLine, WriteFailuresNameTheFileAndTheSystemsReason) {
    struct Case {
        OutputKind kind;
        std::string file, words;
    };
    const std::string missing = folder + "missing/";
    for (const Case& c : {Case{OutputKind::xyz, "a.xyz", "An error occured while writing data to the xyz output file"},
                          Case{OutputKind::ubc, "apt.obs", "An error occured while writing ubc data to the output file"},
                          Case{OutputKind::zonge, "a.avg", "An error occured while writing data to the output file"},
                          Case{OutputKind::archive, "a.ipa",
                               "An error occured while writing data to the archive output file"}}) {
        testing::ScriptedInteraction fresh;
        ui = fresh;
        st = OutputSettings{};
        st.kind = c.kind;
        st.line = "100N";
        st.folder = folder;
        st.value_code = kValueMean;
        st.ip_variable = c.kind == OutputKind::zonge ? 1 : 0;
        st.entries = {{1, 2, kValueMean}};
        st.base_name = "a";
        st.uncertainty_offset = "1";
        ui.files({missing + c.file});
        EXPECT_EQ(run(), -1) << c.file;
        ASSERT_FALSE(ui.messages().empty()) << c.file;
        EXPECT_EQ(ui.messages().front(), c.words + " " + missing + c.file + ": No such file or directory");
    }
}

TEST_F(DipoleLine, ZongeTimeColumnAndCompanions) {
    st.kind = OutputKind::zonge;
    st.value_code = kValueMean;
    st.ip_variable = 1;
    ui.files({folder + "100N.avg"});
    ASSERT_EQ(run(), 3);
    const auto avg = lines_of(folder + "100N.avg");
    ASSERT_GE(avg.size(), 6u);
    EXPECT_THAT(avg[3], HasSubstr("     0.0"));
    EXPECT_THAT(avg[4], HasSubstr("    30.0"));
    EXPECT_THAT(avg[5], HasSubstr("    90.0"));
    const auto mde = lines_of(folder + "100N.mde");
    EXPECT_THAT(mde, ::testing::Contains("$ BRGLINE= EAST"));
    EXPECT_THAT(mde, ::testing::Contains("$ JOBLINE= 100N"));
    EXPECT_EQ(lines_of(folder + "100N.sgc").size(), 2u + 3u);
}

// The .avg, .sgc and .mde of one output replace the earlier ones together:
// a third file that cannot take its place leaves the other two as they were.
TEST_F(DipoleLine, ZongeFilesReplaceTheirTargetsTogetherOrNotAtAll) {
    st.kind = OutputKind::zonge;
    st.value_code = kValueMean;
    st.ip_variable = 1;
    const std::string avg = folder + "100N.avg", sgc = folder + "100N.sgc", mde = folder + "100N.mde";
    for (const std::string& path : {avg, sgc}) std::ofstream(path) << "earlier\n";
    std::filesystem::create_directory(mde);  // no file can be renamed over it
    ui.files({avg}).answer(Answer::yes);
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(ui.messages().back(), HasSubstr("An error occured while writing data to the output file " + mde));
    for (const std::string& path : {avg, sgc}) EXPECT_EQ(lines_of(path), std::vector<std::string>{"earlier"}) << path;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"100N.avg", "100N.mde", "100N.sgc"}));

    // With the way clear, all three are replaced.
    std::filesystem::remove(mde);
    ui.files({avg}).answer(Answer::yes);
    ASSERT_EQ(run(), 3);
    EXPECT_EQ(lines_of(sgc).size(), 2u + 3u);
    EXPECT_TRUE(ui.script_done());
}

TEST_F(DipoleLine, ZongeWindowsFollowTheChargeabilitysMasksAndTheCurrentNone) {
    // Cell 25 / n = 1: reading 4 (3 A, windows 20) fails the total
    // chargeability (Mask_D) and the resistivity (Mask_B), not the windows'
    // own Mask_A. Cell 15 / n = 1: its one reading fails Mask_D only.
    db.execute("UPDATE [Readings Data Table] SET TransmitterCurrent = 3, M1 = 20 WHERE ID = 4");
    set_mask(4, "Mask_D", "SKPB");
    set_mask(4, "Mask_B", "SKPB");
    set_mask(1, "Mask_D", "SKPB");
    st.kind = OutputKind::zonge;
    st.value_code = kValueMean;
    st.ip_variable = 1;
    ui.files({folder + "100N.avg"});
    ASSERT_EQ(run(), 3);
    const auto avg = lines_of(folder + "100N.avg");
    auto cell_rows = [&](const std::string& start) {
        std::vector<std::string> rows;
        for (const std::string& l : avg)
            if (l.rfind(start, 0) == 0) rows.push_back(l.substr(start.size()));
        return rows;
    };
    // Current position 10: Amps of both readings (1 and 3 A), resistivity
    // and chargeability of reading 3, its windows alone (10, 6, 3; reading 4
    // would make the first 15).
    EXPECT_THAT(cell_rows(" 2     10.00    30.00    25.00   1.0     *"),
                ::testing::ElementsAre("  2.0   3.0000e+2     5.0     100    0.0    0.0      0.0    10.0",
                                       "  2.0   3.0000e+2     5.0     100    0.0    0.0     30.0     6.0",
                                       "  2.0   3.0000e+2     5.0     100    0.0    0.0     90.0     3.0"));
    // Position 0, n = 1: no chargeability passes, so no value and no decay.
    EXPECT_THAT(cell_rows(" 2      0.00    20.00    15.00   1.0     *"),
                ::testing::ElementsAre("  1.5   1.0000e+2       *     100    0.0    0.0      0.0       *",
                                       "  1.5   1.0000e+2       *     100    0.0    0.0     30.0       *",
                                       "  1.5   1.0000e+2       *     100    0.0    0.0     90.0       *"));
    const auto sgc = lines_of(folder + "100N.sgc");
    EXPECT_THAT(sgc, ::testing::Contains("15.00\t1\t1.0000e+2\t*"));
    EXPECT_THAT(sgc, ::testing::Contains("25.00\t1\t3.0000e+2\t5.0"));
}

// A station whose readings all failed their tests prints the one dummy in
// every column, MX_DC included, in both DAT layouts.
TEST_F(DipoleLine, GeosoftDatWritesOneDummyForEveryColumn) {
    for (const char* c : {"Mask_B", "Mask_D"}) set_mask(1, c, "SKPB");
    st.kind = OutputKind::geosoft;
    st.variable = 2;
    st.entries = {{1, 2, kValueMean}};
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        st.geosoft_format = format;
        std::filesystem::remove(folder + "100N.dat");
        ui.files({folder + "100N.dat"}).input(std::string("100"));
        ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
        const auto l = lines_of(folder + "100N.dat");
        const auto row = std::find_if(l.begin(), l.end(), [](const std::string& t) {
            return t.rfind("       0.0      10.0      20.0      30.0", 0) == 0;
        });
        ASSERT_NE(row, l.end());
        EXPECT_THAT(*row, ::testing::EndsWith("          *          *"));
    }
}

TEST_F(DipoleLine, CancelledDialogOfALaterPseudosectionVariableIsACancel) {
    st.kind = OutputKind::geosoft;
    st.geosoft_format = 2;
    st.entries = {{2, 2, kValueMean}, {1, 1, kValueMean}};
    ui.files({folder + "100N.RES"}).files({});
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(ui.messages(), ::testing::Not(::testing::Contains("Data output completed")));
    EXPECT_TRUE(ui.script_done());
}

TEST_F(DipoleLine, BatchOutputsTakeTheChannelTheMasksWereMadeOn) {
    db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel) "
               "VALUES (1, 'Time Domain', 'Dipole-Dipole', 10, 'IPR-12')");
    EXPECT_EQ(load_output_survey(db).load.mask_channel, 12);  // none stored: the receiver's default
    Thresholds t;
    set_null_thresholds(t);
    t.mask_channel = 2;  // the masks were made on M2
    store_thresholds(db, t);
    EXPECT_EQ(load_output_survey(db).load.mask_channel, 2);
    ExportOptions o;
    ExportRequest r;
    std::string error;
    ASSERT_TRUE(parse_export_flag("archive:" + folder + "s.ipa", r, error)) << error;
    o.exports.push_back(r);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_exports(db, o, out, err, true), 0);
    std::fclose(out);
    std::fclose(err);
    // The channel column beside Mask_C's status is M2's.
    EXPECT_THAT(lines_of(folder + "s.ipa"), ::testing::Contains(HasSubstr(",Vp,M2,Status,")));
}

TEST_F(DipoleLine, ZongeLineWithoutACellToWriteWritesNoFile) {
    // Every reading failed its tests: no cell has a resistivity to write.
    db.execute("UPDATE [Mask Flag Table] SET Mask_A = 'SKPA', Mask_B = 'SKPB', Mask_C = 'SKPA', Mask_D = 'SKPB'");
    st.kind = OutputKind::zonge;
    st.value_code = kValueMean;
    st.ip_variable = 1;
    ui.files({folder + "100N.avg"});
    EXPECT_EQ(run(), -1);  // nothing written
    EXPECT_THAT(ui.messages(), ::testing::Contains("No data to output for the line : 100N"));
    EXPECT_THAT(ui.messages(), ::testing::Not(::testing::Contains("Data output completed")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace

TEST(ZongeFields, FrequencyKeepsItsDigits) {
    EXPECT_EQ(zonge_frequency(0.0625, 5), " 0.0625");
    EXPECT_EQ(zonge_frequency(0.125, 5), " 0.125");
    EXPECT_EQ(zonge_frequency(1.125, 5), " 1.125");
    EXPECT_EQ(zonge_frequency(1000.0 / (4.0 * 0.0), 5), "     *");  // no base frequency stored
}

TEST(ZongeFields, BearingFollowsTheLineNamesDirectionLetter) {
    OutputSurvey sv;
    auto bearing = [&](const std::string& line) { return zonge_mde_lines(sv, line, 0, 0, true)[5]; };
    EXPECT_EQ(bearing("1000E"), "$ BRGLINE= NORTH");
    EXPECT_EQ(bearing("200N"), "$ BRGLINE= EAST");
    EXPECT_EQ(bearing("LINE200N"), "$ BRGLINE= EAST");
}

TEST(UbcFiles, IpFileNameDropsPt) {
    EXPECT_EQ(ubc_ip_file_path("/d/line3PT.obs"), "/d/line3ip.obs");
    EXPECT_EQ(ubc_ip_file_path("/d/abc.obs"), "/d/abcip.obs");
}

}  // namespace korvel

namespace korvel {
namespace {

class PoleDipoleLine : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Time Domain", "Pole-Dipole");
        add_line("L10.5E");
        // Pole at 0, receivers after it at n = 1 and 2, and one before it.
        auto reading = [&](long id, double c1, double p1, double p2, long n, double res) {
            add(id, "L10.5E", pole_dipole_plot_point(PlotPointConvention::geosoft, c1, p1, p2), n,
                {{"c1", c1}, {"c2", kNullValue}, {"p1", p1}, {"p2", p2}, {"ApparentResistivity", res},
                 {"TransmitterCurrent", 1.2}, {"TotalChargeability", 7}, {"Mx", 9}, {"M1", 10}, {"M2", 6}, {"M3", 3},
                 {"M12", 2}});  // M12: the channel a batch export of an IPR-12 survey takes
        };
        reading(1, 0, 10, 20, 1, 100);
        reading(2, 0, 20, 30, 2, 150);
        reading(3, 0, -20, -10, 1, 120);
        sv.lines = {"L10.5E"};
        st.line = "L10.5E";
    }
};

TEST_F(PoleDipoleLine, GeosoftDatOffersTheLineNumberAndLeavesF2Empty) {
    st.kind = OutputKind::geosoft;
    st.variable = 2;
    st.entries = {{1, 2, kValueMean}};
    ui.files({folder + "L10.dat"}).input(std::string("10.5E"));
    ASSERT_EQ(run(), 1);
    ASSERT_EQ(last_written.size(), 1u);
    EXPECT_EQ(file_name(last_written[0]), "L10.dat");
    const auto l = lines_of(last_written[0]);
    ASSERT_GE(l.size(), 4u);
    EXPECT_THAT(l[0], HasSubstr(" MASK:"));
    EXPECT_THAT(l[1], ::testing::StartsWith("LINE:10.5E ARRAY:PLDP DIPOLE:10 UNITS:M "));
    EXPECT_THAT(l[1], HasSubstr("T=10,20,40,80"));
    EXPECT_THAT(l[2], ::testing::EndsWith("        RES     MX_DC"));
    EXPECT_THAT(l[3], ::testing::StartsWith("       0.0         *"));
    // The file dialog comes first, offering the line's file, as XYZ output's does.
    EXPECT_EQ(ui.shown()[0].text, "Enter Name Output Geosoft Data File");
    EXPECT_EQ(ui.last_file_request().file_name, "L10.dat");
    EXPECT_EQ(ui.shown()[1].text, "Specify line number to write in header");
}

// The pseudosection's dialog title and first line name the value and the
// variable by the texts of their lists.
TEST_F(PoleDipoleLine, GeosoftPseudosectionNamesTheVariableAsItsListDoes) {
    st.kind = OutputKind::geosoft;
    st.geosoft_format = 2;
    st.variable = 2;
    st.entries = {{1, 2, kValueMean}, {0, 0, kValueMedian}};
    ui.files({folder + "L10.RES"}).files({folder + "L10.XIP"});
    ASSERT_EQ(run(), 2);
    ASSERT_EQ(last_written.size(), 2u);
    std::vector<std::string> titles;
    for (const auto& s : ui.shown())
        if (s.kind == testing::Shown::Kind::file) titles.push_back(s.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"Enter Name Output Geosoft Data File for Mean Apparent Resistivity (ohm.m)",
                                                "Enter Name Output Geosoft Data File for Median Mx (mV/V)"}));
    EXPECT_THAT(lines_of(last_written[0])[0], HasSubstr(" DATA : Mean Apparent Resistivity (ohm.m) UNITS : ohm-m"));
    EXPECT_THAT(lines_of(last_written[1])[0], HasSubstr(" DATA : Median Mx (mV/V) UNITS : "));
}

// A file that cannot be written is reported with the writer's own words,
// the file and the system's reason.
TEST_F(PoleDipoleLine, GeosoftWriteErrorNamesTheFileAndTheReason) {
    st.kind = OutputKind::geosoft;
    st.variable = 2;
    st.entries = {{1, 2, kValueMean}};
    st.folder = folder + "missing/";
    ui.files({folder + "missing/L10.dat"}).input(std::string("10.5E"));
    run();
    ASSERT_FALSE(ui.messages().empty());
    EXPECT_EQ(ui.messages().front(), "An error occured while writing data to the geosoft output file " + folder +
                                         "missing/L10.dat: No such file or directory");
}

// At a = 25 pole-dipole plot points fall on quarter stations: the .mde
// range names them with the digits of the .avg PltPt fields.
TEST_F(OutputSurveyTest, ZongeStationRangeKeepsThePlotPointDigits) {
    prepare("Time Domain", "Pole-Dipole");
    sv.header.a_spacing = 25;
    add_line("Q1", 25);
    for (const auto& [id, p1, n] : {std::tuple{1L, 25.0, 1L}, {2L, 50.0, 2L}})
        add(id, "Q1", pole_dipole_plot_point(PlotPointConvention::geosoft, 0, p1, p1 + 25), n,
            {{"c1", 0}, {"c2", kNullValue}, {"p1", p1}, {"p2", p1 + 25}, {"ApparentResistivity", 100},
             {"TransmitterCurrent", 1.2}, {"TotalChargeability", 7}, {"M1", 10}, {"M2", 6}, {"M3", 3}});
    sv.lines = {"Q1"};
    st.line = "Q1";
    st.kind = OutputKind::zonge;
    st.value_code = kValueMean;
    st.ip_variable = 1;
    ui.files({folder + "Q1.avg"});
    ASSERT_GT(run(), 0);
    const auto avg = lines_of(folder + "Q1.avg");
    EXPECT_THAT(avg, ::testing::Contains(HasSubstr("   18.75")));
    EXPECT_THAT(avg, ::testing::Contains(HasSubstr("   31.25")));
    const auto mde = lines_of(folder + "Q1.mde");
    EXPECT_THAT(mde, ::testing::Contains("$ STNLO= 18.75"));
    EXPECT_THAT(mde, ::testing::Contains("$ STNHI= 31.25"));
}

TEST_F(PoleDipoleLine, ReceiversOnBothSidesGiveTwoUbcSources) {
    ASSERT_EQ(load("L10.5E"), 0);
    auto passes = walk_current_positions(arrays, ArrayType::pole_dipole, PlotPointConvention::geosoft, 10);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].s, -1);
    EXPECT_EQ(passes[1].s, 1);
    EXPECT_EQ(passes[1].cells.size(), 2u);
    EXPECT_EQ(passes[0].cells.size(), 1u);
}

TEST_F(PoleDipoleLine, BatchExportWritesTheFilesTheFrameWrites) {
    ExportOptions o;
    ExportRequest r;
    std::string error;
    ASSERT_TRUE(parse_export_flag("ubc:" + folder + "pdpt.obs", r, error)) << error;
    o.exports.push_back(r);
    ASSERT_TRUE(parse_export_flag("xyz:" + folder + "pd.xyz", r, error));
    o.exports.push_back(r);
    o.variables = {"RES", "CHG:Median"};
    o.uncertainty = "percent:5:0.5";
    db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel) "
               "VALUES (1, 'Time Domain', 'Pole-Dipole', 10, 'IPR-12')");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_exports(db, o, out, err, false), 0);
    EXPECT_TRUE(file_exists(folder + "pdpt.obs"));
    EXPECT_TRUE(file_exists(folder + "pdip.obs"));
    const auto xyz = lines_of(folder + "pd.xyz");
    ASSERT_FALSE(xyz.empty());
    EXPECT_EQ(xyz[0], "/   LocalX    LocalY    RES_Avg    CHG_Med");
    // A second run refuses to overwrite without --overwrite.
    EXPECT_EQ(run_exports(db, o, out, err, false), 1);
    o.overwrite = true;
    EXPECT_EQ(run_exports(db, o, out, err, false), 0);
    std::fclose(out);
    std::fclose(err);
    ASSERT_FALSE(parse_export_flag("pdf:/x", r, error));
    EXPECT_THAT(error, HasSubstr("unknown output kind"));
}

}  // namespace
}  // namespace korvel

#include "output/archive.h"

namespace korvel {
namespace {

TEST(ArchiveFields, QuotedWhenTheyHoldACommaOrQuote) {
    EXPECT_EQ(archive_field("L 100"), "L 100");
    EXPECT_EQ(archive_field("A,B"), "\"A,B\"");
    EXPECT_EQ(split_archive_row("L 100,RAW,\"A,B\",,\"say \"\"x\"\"\""),
              (std::vector<std::string>{"L 100", "RAW", "A,B", "", "say \"x\""}));
    EXPECT_EQ(archive_field_status("RAWF"), "USEF");
    EXPECT_EQ(archive_mask_status("RAW "), "PASS");
    EXPECT_EQ(archive_mask_status("SKPF"), "FLAG");
}

// Survey -> archive -> survey -> archive: the two surveys hold the same
// readings and mask codes, and the two archives differ only in the lines
// that name the file and the date.
TEST_F(DipoleLine, ArchiveRoundTripLosesNothing) {
    db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel, SurveyName, "
               "SurveyLineNumber) VALUES (1, 'Time Domain', 'Dipole-Dipole', 10, 'IPR-12', 'Round Trip', '100N')");
    // What the named columns alone lose: a user override, a skipped reading,
    // a line with a blank in its name and no line-list row, N level 0,
    // fine electrode positions and currents, a date in another century.
    set_mask(2, "Mask_UB", "RAWB");
    set_mask(3, "FieldMask", "SKP");
    add(5, "L 7", 12.5, 0, {{"c1", 0.25}, {"c2", 10.25}, {"p1", 20.125}, {"p2", 30}, {"TransmitterCurrent", 1.234},
                           {"ApparentResistivity", 77.7}, {"ReadingDateTime", 36000.5}});
    sv.header.data_type = "Time Domain";
    sv.header.array_type = "Dipole-Dipole";
    st.kind = OutputKind::archive;
    const std::string a1 = folder + "first.ipa", a2 = folder + "second.ipa", d2 = folder + "copy.mdb";
    ui.files({a1});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    ASSERT_EQ(build_survey_from_archive(a1, d2, ui, "4.01"), 0) << ::testing::PrintToString(ui.texts());
    Database copy;
    copy.open(d2);
    for (const char* sql : {"SELECT * FROM [Readings Data Table] ORDER BY ID", "SELECT * FROM [Mask Flag Table] ORDER BY ID"}) {
        const auto before = db.query(sql), after = copy.query(sql);
        ASSERT_EQ(before.size(), after.size()) << sql;
        EXPECT_EQ(before, after) << sql;
    }
    // A second archive from the copy says the same.
    LineArrays arrays2;
    OutputSurvey sv2 = sv;
    sv2.database_path = d2;
    st.folder = folder;
    testing::ScriptedInteraction ui2;
    ui2.files({a2});
    OutputJob job{copy, ui2, arrays2, sv2, st};
    ASSERT_EQ(write_output(job), 1);
    auto l1 = lines_of(a1), l2 = lines_of(a2);
    ASSERT_EQ(l1.size(), l2.size());
    int differing = 0;
    for (std::size_t i = 0; i < l1.size(); ++i) {
        differing += l1[i] != l2[i];
    }
    EXPECT_LE(differing, 2);
    copy.close();
}

TEST(ArchiveReader, RefusesAFileWithoutData) {
    const std::string path = ::testing::TempDir() + "nodata.ipa";
    { std::ofstream(path) << "! Start of Survey Header   !\n"; }
    testing::ScriptedInteraction ui;
    EXPECT_EQ(build_survey_from_archive(path, ::testing::TempDir() + "nodata.mdb", ui, "4.01"), -1);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The specified archive file does not contain survey data"});
    EXPECT_FALSE(file_exists(::testing::TempDir() + "nodata.mdb"));
}

}  // namespace
}  // namespace korvel

#include "output/batch_command.h"

namespace korvel {
namespace {

TEST(BatchOutputFlags, TakenOutOfTheImportsArguments) {
    std::vector<std::string> args = {"-r", "IPR-12", "--export=xyz:/tmp/a.xyz", "--lines=100N,200N",
                                     "--variables=RES,CHG:Median", "--ubc-layout=gif", "--overwrite",
                                     "--decouple-real-imaginary=no", "s.mdb", "f.dmp"};
    ExportOptions o;
    std::string archive, error;
    ASSERT_EQ(take_output_flags(args, o, archive, error), 0) << error;
    // --lines stays for the import's parser: the statistics and the outputs share it.
    EXPECT_EQ(args, (std::vector<std::string>{"-r", "IPR-12", "--lines=100N,200N", "s.mdb", "f.dmp"}));
    ASSERT_EQ(o.exports.size(), 1u);
    EXPECT_EQ(o.exports[0].path, "/tmp/a.xyz");
    EXPECT_EQ(o.variables, (std::vector<std::string>{"RES", "CHG:Median"}));
    EXPECT_EQ(o.ubc_layout, UbcLayout::gif);
    EXPECT_TRUE(o.overwrite);
    EXPECT_EQ(o.decouple_real_imaginary, false);  // set, and off: a RIP survey's preset is not taken
    struct Bad { const char* arg; const char* error; };
    for (const Bad& b : {Bad{"--export=pdf:x", "unknown output kind"}, Bad{"--geosoft-format=grid", "--geosoft-format"},
                         Bad{"--value", "needs a value"}, Bad{"--decouple-real-imaginary=maybe", "yes or no"}}) {
        std::vector<std::string> a = {b.arg};
        EXPECT_EQ(take_output_flags(a, o, archive, error), 2) << b.arg;
        EXPECT_THAT(error, HasSubstr(b.error));
    }
}

}  // namespace
}  // namespace korvel

#include "output/output_frame_rules.h"

namespace korvel {
namespace {

TEST(VariableListFile, ReadsBackWhatItWritesAndRefusesDamage) {
    std::ifstream in(KORVEL_TEST_DATA "/res_chg.var", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto pairs = parse_variable_list(text.str());
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, (std::vector<std::pair<int, int>>{{2, 0}, {1, 1}, {5, 6}}));
    EXPECT_EQ(variable_list_text({{2, 2, 0}, {1, 1, 1}, {5, 5, 6}}), text.str());
    for (const char* bad : {"", "x", "2\r\n1 0\r\n", "1\r\n1 11\r\n", "40\r\n"}) EXPECT_FALSE(parse_variable_list(bad)) << bad;
}

// The outputs that write the variable list (XYZ, Geosoft) show its grid and
// take the Data and Value lists' choices into it; no other output does.
TEST(VariableListFile, OnlyTheOutputsThatWriteTheListTakeChoicesIntoIt) {
    const std::pair<OutputKind, bool> kinds[] = {
        {OutputKind::xyz, true},      {OutputKind::geosoft, true},  {OutputKind::ubc, false},
        {OutputKind::zonge, false},   {OutputKind::archive, false}, {OutputKind::unified, false},
        {OutputKind::res2dinv, false}};
    for (const auto& [kind, uses] : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(uses_variable_list(kind), uses);
        EXPECT_EQ(output_frame_layout(kind, "Dipole-Dipole", "Time Domain").variable_grid, uses);
    }
}

// The inversion files of a survey at stated electrode positions: unified
// offers "ALL", leaving out negative apparent resistivities and no value
// (each reading is written); a survey of resistivities only is offered no
// chargeability choice.
TEST(OutputFrameLayout, InversionFilesOfStatedElectrodesOfferWhatApplies) {
    struct Case {
        OutputKind kind;
        const char* array;
        bool resistivity_only, all_lines, negative, value, ip, decay;
    };
    const Case cases[] = {
        {OutputKind::unified, "Electrode Positions", false, true, true, false, true, true},
        {OutputKind::unified, "Electrode Positions", true, true, true, false, false, false},
        {OutputKind::unified, "Dipole-Dipole", false, false, true, true, true, true},
        {OutputKind::res2dinv, "Electrode Positions", true, false, false, true, false, false},
        {OutputKind::xyz, "Electrode Positions", false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + c.array + (c.resistivity_only ? " DC" : ""));
        const OutputFrameLayout l = output_frame_layout(c.kind, c.array, "Time Domain", c.resistivity_only);
        EXPECT_EQ(l.all_lines, c.all_lines);
        EXPECT_EQ(l.negative_rhoa, c.negative);
        EXPECT_EQ(l.value, c.value);
        EXPECT_EQ(l.ip_variable, c.ip);
        EXPECT_EQ(l.decay_error, c.decay);
    }
}

// An archive with the named columns only (as older archives are): a
// time-domain gradient line has no base-line columns, so the line's own name
// is taken for both.
class GradientLine : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Time Domain", "Gradient Array");
        add_line("100N");
        add(1, "100N", 10, 100, {{"c1", -400}, {"c2", 400}, {"p1", 5}, {"p2", 15}, {"ApparentResistivity", 50}});
        add(2, "100N", 20, 100, {{"c1", -400}, {"c2", 400}, {"p1", 15}, {"p2", 25}, {"ApparentResistivity", 60}});
        sv.lines = {"100N"};
        db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel) "
                   "VALUES (1, 'Time Domain', 'Gradient Array', 10, 'IPR-12')");
    }
};

TEST_F(GradientLine, NamedColumnsArchiveGivesTheLineNameAsBaseAndTransmitterLine) {
    st.kind = OutputKind::archive;
    const std::string full = folder + "full.ipa", named = folder + "named.ipa", copy = folder + "copy.mdb";
    ui.files({full});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    // Cut every data row to the named columns.
    const auto lines = lines_of(full);
    std::size_t header_end = 0;
    while (header_end < lines.size() && lines[header_end] != "! End of Survey Header       !") ++header_end;
    ASSERT_LT(header_end + 2, lines.size());
    const std::string& names_row = lines[header_end + 2];
    const std::size_t named_fields = static_cast<std::size_t>(
        std::count(names_row.begin(), names_row.begin() + static_cast<long>(names_row.find(",R.")), ',') + 1);
    {
        std::ofstream out(named, std::ios::binary);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string l = lines[i];
            if (i > header_end + 1) {
                std::size_t cut = 0;
                for (std::size_t f = 0; f < named_fields && cut != std::string::npos; ++f) cut = l.find(',', cut + (f ? 1 : 0));
                if (cut != std::string::npos) l.erase(cut);
            }
            out << l << "\r\n";
        }
    }
    ASSERT_EQ(build_survey_from_archive(named, copy, ui, "4.01"), 0) << ::testing::PrintToString(ui.texts());
    Database built;
    built.open(copy);
    const auto rows = built.query("SELECT SurveyLine, BaseLine, TransmitterLine FROM [Readings Data Table] ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) {
        EXPECT_EQ(trim_text(r[1].as_text()), "100N");
        EXPECT_EQ(trim_text(r[2].as_text()), "100N");
    }
}

// A gradient survey's lines go into one UBC file pair: into a folder, it is
// named after the survey (the file of that name there is the one the
// writer proposes, and without --overwrite it is kept).
TEST_F(GradientLine, UbcIntoAFolderNamesTheFilesAfterTheSurvey) {
    const std::string taken = folder + file_stem(path) + ".obs";
    std::ofstream(taken) << "earlier";
    ExportOptions o;
    ExportRequest r;
    std::string error;
    ASSERT_TRUE(parse_export_flag("ubc:" + folder, r, error)) << error;
    o.exports.push_back(r);
    o.uncertainty = "percent:5:0.5";
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_exports(db, o, out, err, false), 1);
    const std::string said = ThreeLinesBatch::read_all(out) + ThreeLinesBatch::read_all(err);
    EXPECT_THAT(said, HasSubstr("already exists, overwrite? -- refused; give --overwrite")) << said;
    EXPECT_EQ(lines_of(taken), std::vector<std::string>{"earlier"});
}

// The plot-point columns place a line by its coordinate: 100S lies south of
// the origin, at local north -100.
TEST_F(GradientLine, ArchivePlacesALineSouthOfTheOriginOnTheNegativeSide) {
    add_line("100S");
    add(3, "100S", 10, -100, {{"c1", -400}, {"c2", 400}, {"p1", 5}, {"p2", 15}, {"ApparentResistivity", 70}});
    sv.lines = {"100N", "100S"};
    st.kind = OutputKind::archive;
    ui.files({folder + "sides.ipa"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const auto lines = lines_of(folder + "sides.ipa");
    auto fields = [](const std::string& l) {
        std::vector<std::string> f;
        std::stringstream in(l);
        for (std::string x; std::getline(in, x, ',');) f.push_back(trim_text(x));
        return f;
    };
    std::size_t names = 0;
    while (names < lines.size() && lines[names].find("Local North Plot Point") == std::string::npos) ++names;
    ASSERT_LT(names, lines.size());
    const auto heads = fields(lines[names]);
    const auto north = std::find(heads.begin(), heads.end(), "Local North Plot Point") - heads.begin();
    std::map<std::string, std::string> north_of;
    for (std::size_t i = names + 1; i < lines.size(); ++i) {
        const auto f = fields(lines[i]);
        if (static_cast<long>(f.size()) > north && (f[0] == "100N" || f[0] == "100S")) north_of[f[0]] = f[static_cast<std::size_t>(north)];
    }
    EXPECT_EQ(north_of["100N"], "100.0");
    EXPECT_EQ(north_of["100S"], "-100.0");
}

TEST(ArchiveReader, BuildsTheSurveyOfAStoredArchive) {
    const std::string db = ::testing::TempDir() + "from_archive_" + std::to_string(::getpid()) + ".mdb";
    std::remove(db.c_str());
    testing::ScriptedInteraction ui;
    ASSERT_EQ(build_survey_from_archive(KORVEL_TEST_DATA "/two_lines.ipa", db, ui, "4.01"), 0)
        << ::testing::PrintToString(ui.texts());
    Database survey;
    survey.open(db);
    EXPECT_EQ(survey.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 24);
    EXPECT_EQ(survey.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), 24);
    EXPECT_EQ(survey.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 2);
    survey.close();
    std::remove(db.c_str());
}

}  // namespace
}  // namespace korvel
