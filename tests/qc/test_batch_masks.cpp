// korvel-batch with the quality control: the header file's thresholds kept
// by --create, a threshold set applied with --thresholds, and the counts.

#include "database/engine.h"
#include "database/header_file.h"
#include "database/threshold_file.h"
#include "database/threshold_store.h"
#include "import/batch_import.h"
#include "qc/batch_masks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

std::string import_data(const std::string& name) {
    return (fs::path(KORVEL_TEST_DATA).parent_path().parent_path() / "import" / "data" / name).string();
}

std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

class BatchMasks : public ::testing::Test {
protected:
    fs::path dir;
    std::string mdb;
    std::string out, err;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("korvel_qcbatch_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        mdb = (dir / "grid.mdb").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    int batch(const std::vector<std::string>& args) {
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        const int status = korvel_batch_main(args, o, e, {}, {}, apply_batch_masks);
        out = slurp(o);
        err = slurp(e);
        return status;
    }
    std::vector<std::vector<Value>> query(const std::string& sql) {
        Database db;
        db.open(mdb);
        return db.query(sql);
    }
    // A header file like the test survey's, carrying a threshold set.
    std::string header_with(const Thresholds& t) {
        HeaderFileData data;
        std::string version;
        std::vector<std::string> lines;
        std::ifstream in(import_data("survey_dd.iph"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        parse_header_lines(lines, data, version);
        data.thresholds = t;
        const std::string path = (dir / "with_thresholds.iph").string();
        std::ofstream(path, std::ios::binary) << header_file_text(data, HeaderFileContext{});
        return path;
    }
};

}  // namespace

TEST_F(BatchMasks, CreateKeepsTheHeaderFilesThresholdsAndAppliesThem) {
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    t.file_name = "field.udt";
    t.values[0] = 1e6;  // every reading fails the minimum current
    ASSERT_EQ(batch({"--create=" + header_with(t), mdb, import_data("dd_two_lines.dmp")}), 0) << err;
    Database db;
    db.open(mdb);
    Thresholds stored;
    ASSERT_TRUE(load_thresholds(db, stored));
    EXPECT_FLOAT_EQ(static_cast<float>(stored.values[0]), 1e6f);
    EXPECT_FLOAT_EQ(static_cast<float>(stored.values[12]), 10.0f);
    const long long readings = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    ASSERT_GT(readings, 0);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_A = 'SKPA'"),
              db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE FieldMask = 'RAW'"));
    EXPECT_NE(out.find("Min Tx current (A) " + std::to_string(readings)), std::string::npos) << out;
    EXPECT_NE(out.find("(of " + std::to_string(readings) + ")"), std::string::npos) << out;
}

TEST_F(BatchMasks, ThresholdsAppliedToAnExistingSurvey) {
    ASSERT_EQ(batch({"--create=" + import_data("survey_dd.iph"), mdb, import_data("dd_two_lines.dmp")}), 0) << err;
    EXPECT_EQ(query("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_A LIKE 'SKP%'")[0][0].as_long(),
              query("SELECT COUNT(*) FROM [Mask Flag Table] WHERE FieldMask = 'SKPF'")[0][0].as_long());
    const auto before = query("SELECT * FROM [Mask Flag Table] ORDER BY ID");

    // A damaged set is refused before anything changes.
    const std::string bad = (dir / "bad.udt").string();
    std::ofstream(bad) << "Cut short\n 2  ! Minimum Current\n";
    EXPECT_EQ(batch({"--thresholds=" + bad, mdb}), 1);
    EXPECT_NE(err.find("Could not read threshold data from file"), std::string::npos);
    EXPECT_EQ(query("SELECT * FROM [Mask Flag Table] ORDER BY ID"), before);

    Thresholds t;
    t.description = "Strict repeats";
    t.values[11] = 50;  // no station has 50 readings: every station fails Type B
    const std::string set = (dir / "strict.udt").string();
    std::string error;
    ASSERT_TRUE(save_threshold_file(set, t, error));
    ASSERT_EQ(batch({"--thresholds=" + set, mdb}), 0) << err;
    EXPECT_EQ(query("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_B LIKE 'RAW%'")[0][0].as_long(), 0);
    EXPECT_EQ(query("SELECT MaskFile FROM [Mask Definition Table]")[0][0].as_text(), set);
    const long long points =
        query("SELECT COUNT(*) FROM (SELECT DISTINCT SurveyLine, PlotPoint, NLevel FROM [Readings Data Table])")[0][0]
            .as_long();
    EXPECT_NE(out.find("points left out   Type A 0, App Res " + std::to_string(points)), std::string::npos) << out;
    EXPECT_NE(out.find("Strict repeats"), std::string::npos);
}

// A survey of resistivities only (a Syscal file without decay windows) has
// no time channel or M column to count; one with windows has both.
TEST_F(BatchMasks, SummaryOfAResistivityOnlySurveyCountsWhatApplies) {
    Thresholds t;
    t.description = "Strict repeats";
    t.values[11] = 50;
    const std::string set = (dir / "strict.udt").string();
    std::string error;
    ASSERT_TRUE(save_threshold_file(set, t, error));
    for (const char* file : {"syscal_dc.bin", "syscal_normal.bin"}) {
        SCOPED_TRACE(file);
        fs::remove(mdb);
        ASSERT_EQ(batch({"--new=" + mdb, std::string(KORVEL_RECEIVER_DATA) + "/" + file, "--thresholds=" + set}), 0)
            << err;
        const long long readings = query("SELECT COUNT(*) FROM [Readings Data Table]")[0][0].as_long();
        const std::string counted = "readings skipped  Type A 0, App Res " + std::to_string(readings) + ", ";
        const auto at = out.find(counted);
        ASSERT_NE(at, std::string::npos) << out;
        const std::string rest = out.substr(at + counted.size(), out.find('\n', at) - at - counted.size());
        if (std::string(file) == "syscal_dc.bin") {
            EXPECT_EQ(rest, "Field 0 (of " + std::to_string(readings) + ")");
        } else {
            EXPECT_EQ(rest.rfind("M8 ", 0), 0u) << rest;
            EXPECT_NE(rest.find(", M "), std::string::npos) << rest;
        }
    }
}
