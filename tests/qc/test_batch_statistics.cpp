#include "qc/batch_statistics.h"

#include "stats_survey.h"

#include <cstdio>

namespace korvel {
namespace {

class BatchStatisticsTest : public StatsSurvey {
protected:
    struct Run {
        int status;
        std::string out, err;
    };
    Run run(const std::string& variables, std::vector<std::string> lines = {}) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Run r;
        r.status = run_batch_statistics({path, variables, std::move(lines)}, out, err);
        r.out = read(out);
        r.err = read(err);
        return r;
    }
    static std::string read(std::FILE* f) {
        std::string text;
        std::rewind(f);
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
        std::fclose(f);
        return text;
    }
    void SetUp() override {
        StatsSurvey::SetUp();
        db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, SurveyRxModel) "
                   "VALUES (1, 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
        add_line("100");
        add_line("O'Brien");
        add_reading("100", 0, 1, 10);
        add_reading("O'Brien", 0, 1, 20);
        add_reading("O'Brien", 25, 1, 40);
    }
};

TEST_F(BatchStatisticsTest, PrintsTheChosenRowsInTheFramesOrder) {
    // asked for in the other order: printed as the frame lists them
    const Run r = run("ApparentResistivity,TransmitterCurrent", {"O'Brien"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("lines O'Brien (2 readings)"), std::string::npos) << r.out;
    const auto current = r.out.find(" Transmitter Current (A)");
    const auto app_res = r.out.find(" App. Resistivity (ohm-m)");
    ASSERT_NE(current, std::string::npos);
    ASSERT_NE(app_res, std::string::npos);
    EXPECT_LT(current, app_res);
    const std::string row = r.out.substr(app_res, r.out.find('\n', app_res) - app_res);
    // minimum, maximum, mean, median, std dev / mean (a column as wide as its caption), std dev, count
    EXPECT_NE(row.find("20.00       40.00       30.00       30.00               47.14       14.14         2"),
              std::string::npos)
        << row;
    EXPECT_EQ(r.out.find(" Vp (mV)"), std::string::npos);
}

TEST_F(BatchStatisticsTest, DecayMisfitByColumnOrLabel) {
    db.execute("UPDATE [Readings Data Table] SET DecayMisfit = ID * 2");
    for (const char* name : {"DecayMisfit", "decay misfit"}) {
        const Run r = run(name);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto at = r.out.find("Decay misfit");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string row = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(row.find("2.00        6.00        4.00        4.00"), std::string::npos) << row;
        EXPECT_EQ(r.out.find("Decay deviation"), std::string::npos);
    }
}

TEST_F(BatchStatisticsTest, RefusesUnknownLinesAndVariables) {
    const Run line = run("", {"999"});
    EXPECT_EQ(line.status, 2);
    EXPECT_NE(line.err.find("no survey line '999'"), std::string::npos);
    const Run variable = run("Resistance");
    EXPECT_EQ(variable.status, 2);
    EXPECT_NE(variable.err.find("no statistics row 'Resistance'"), std::string::npos);
    const Run all = run("");
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("lines 100, O'Brien (3 readings)"), std::string::npos) << all.out;
}

}  // namespace
}  // namespace korvel

#include "import/batch_import.h"
#include "processing/chargeability.h"
#include "qc/survey_statistics.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

// The header file written after a batch import carries the survey
// statistics the import leaves, not "#N/A" rows.
TEST(BatchHeaderStatistics, HeaderFileAfterAnImportCarriesTheStatistics) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("stats_header_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string mdb = (dir / "hill.mdb").string();
    // The receiver files of the import tests (tests/import/data).
    const std::string data = (fs::path(KORVEL_TEST_DATA).parent_path().parent_path() / "import" / "data").string() + "/";
    auto figures = [](Database& db, const SurveyHeader& h, const WindowTable& w) {
        return survey_header_statistics(db, {h.data_type, h.array_type, h.rx_model, true}, w);
    };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(korvel_batch_main({"--create=" + data + "survey_dd.iph", mdb, data + "dd_two_lines.dmp"}, out, err, {},
                                figures),
              kBatchOk);
    std::fclose(out);
    std::fclose(err);
    std::ifstream in(dir / "hill.iph");
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    const auto row = file.find("App. Resistivity");
    ASSERT_NE(row, std::string::npos);
    const std::string line = file.substr(row, file.find('\n', row) - row);
    EXPECT_EQ(line.find("#N/A"), std::string::npos) << line;
    EXPECT_NE(line.find("39.40"), std::string::npos) << line;  // the smallest apparent resistivity
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel
