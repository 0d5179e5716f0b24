// A survey on the test server against the same survey in a file: what a
// user does through korvel-batch (create, import an IPR-12 dump and a
// Syscal file, masks, statistics, export) leaves every table equal, a run
// that fails leaves the survey as it was, imports from several processes
// at once all land whole, and a killed import leaves nothing.
// The server half needs KORVEL_TEST_PG_URL (scripts/test.sh starts the
// throwaway cluster); without it these tests are skipped.

#include "database/engine.h"
#include "import/batch_import.h"
#include "ipr_dump_writer.h"
#include "output/batch_command.h"
#include "qc/batch_masks.h"
#include "qc/batch_statistics.h"
#include "qc/survey_statistics.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/../../import/data/" + name; }
std::string receiver(const std::string& name) { return std::string(KORVEL_RECEIVER_DATA) + "/" + name; }

struct BatchRun {
    int status = 0;
    std::string out, err;
};

std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// korvel-batch as its main runs it.
BatchRun batch(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    BatchRun r;
    const auto statistics = [](const BatchOptions& o, std::FILE* o_out, std::FILE* o_err) {
        return run_batch_statistics({o.database, o.statistics.value_or(""), o.lines}, o_out, o_err);
    };
    const auto header_statistics = [](Database& db, const SurveyHeader& h, const WindowTable& w) {
        SurveyDescription survey;
        survey.data_type = h.data_type;
        survey.array_type = h.array_type;
        survey.receiver_model = h.rx_model;
        return survey_header_statistics(db, survey, w);
    };
    r.status = korvel_batch_command(args, out, err, statistics, header_statistics, apply_batch_masks);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    return text;
}

// Every table of a survey: its fields and its rows in the order they were
// added, each value in its text form.
using Contents = std::map<std::string, std::vector<std::string>>;
Contents contents(const std::string& survey) {
    Database db;
    db.open(survey);
    Contents out;
    for (const TableEntry& t : db.tables()) {
        if (t.system) continue;
        std::vector<std::string>& rows = out[t.name];
        std::string names;
        for (const std::string& f : db.fields(t.name)) names += f + "|";
        rows.push_back(names);
        const std::vector<std::string> fields = db.fields(t.name);
        for (const auto& row : db.query("SELECT * FROM [" + t.name + "] ORDER BY rowid")) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i) {
                // When a command ran is the clock's, not the engine's.
                if (i < fields.size() && fields[i] == "ProcessingDateTime") continue;
                line += (row[i].is_null() ? std::string("<null>") : row[i].as_text()) + "|";
            }
            rows.push_back(line);
        }
    }
    return out;
}

void expect_same_tables(const Contents& file, const Contents& server) {
    ASSERT_EQ(file.size(), server.size());
    for (const auto& [table, rows] : file) {
        const auto found = server.find(table);
        ASSERT_NE(found, server.end()) << table;
        EXPECT_EQ(rows.size(), found->second.size()) << table;
        // The first row that differs, whole (a long table's print stops early).
        for (size_t i = 0; i < rows.size() && i < found->second.size(); ++i)
            if (rows[i] != found->second[i]) {
                ADD_FAILURE() << table << " row " << i << "\n file:   " << rows[i] << "\n server: " << found->second[i]
                              << "\n fields: " << rows[0];
                break;
            }
    }
}

class ServerSurvey : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("KORVEL_TEST_PG_URL");
        if (!url) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string schema = "s" + std::to_string(::getpid()) + "_";
        for (char c : test) schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        server = std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") +
                 "survey=" + schema.substr(0, 60);
        dir = fs::temp_directory_path() / ("korvel_server_" + std::to_string(::getpid()) + "_" + test);
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "survey.mdb").string();
    }
    void TearDown() override {
        if (!server.empty()) {
            try {
                Database::remove_survey(server);
            } catch (const DbError&) {
            }
        }
        fs::remove_all(dir);
    }
    // The same run on the file and on the server; both must end as `status`.
    std::pair<BatchRun, BatchRun> both(const std::vector<std::string>& args, int status = kBatchOk) {
        auto with = [&](const std::string& survey) {
            std::vector<std::string> a;
            for (const std::string& x : args) a.push_back(x == "SURVEY" ? survey : x);
            return batch(a);
        };
        BatchRun f = with(file);
        BatchRun s = with(server);
        EXPECT_EQ(f.status, status) << f.err;
        EXPECT_EQ(s.status, status) << s.err;
        s.out = replaced(s.out, server, "SURVEY");
        s.err = replaced(s.err, server, "SURVEY");
        f.out = replaced(f.out, file, "SURVEY");
        f.err = replaced(f.err, file, "SURVEY");
        return {f, s};
    }

    std::string server, file;
    fs::path dir;
};

TEST_F(ServerSurvey, IprImportMasksStatisticsAndExportMatchTheFile) {
    auto [fc, sc] = both({"-q", "-c", data("survey_dd.iph"), "SURVEY", data("dd_two_lines.dmp")});
    EXPECT_EQ(fc.out, sc.out);
    auto [fs_, ss] = both({"SURVEY", "--statistics"});
    EXPECT_EQ(fs_.out, ss.out);
    EXPECT_NE(ss.out.find("App. Resistivity"), std::string::npos) << ss.out;
    const std::string file_xyz = (dir / "file.xyz").string(), server_xyz = (dir / "server.xyz").string();
    const BatchRun file_export = batch({file, "--lines=100N", "--export=xyz:" + file_xyz});
    ASSERT_EQ(file_export.status, kBatchOk) << file_export.err;
    const BatchRun exported = batch({server, "--lines=100N", "--export=xyz:" + server_xyz});
    ASSERT_EQ(exported.status, kBatchOk) << exported.err;
    std::ifstream a(file_xyz), b(server_xyz);
    std::stringstream ta, tb;
    ta << a.rdbuf();
    tb << b.rdbuf();
    EXPECT_FALSE(ta.str().empty());
    EXPECT_EQ(ta.str(), tb.str());
    expect_same_tables(contents(file), contents(server));
}

// A first import on the server writes each line's decay-curve checks with
// its rows; they are the ones the file's import comes to, and a line the
// file comes back to is checked over all of its readings.
TEST_F(ServerSurvey, FirstImportDecayChecksMatchTheFile) {
    bench::DumpShape shape;
    shape.readings = 1500;  // lines of 240 readings
    const std::string dump = (dir / "lines.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    // The file goes back to its first line at the end.
    bench::DumpShape again;
    again.readings = 60;
    again.first_station = 500.0;
    const std::string tail = (dir / "again.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(tail, again), again.readings);
    {
        std::ofstream out(dump, std::ios::app | std::ios::binary);
        std::ifstream in(tail, std::ios::binary);
        out << in.rdbuf();
    }
    both({"-q", "--append", "-c", data("survey_dd.iph"), "SURVEY", dump});
    expect_same_tables(contents(file), contents(server));
    Database db;
    db.open(server);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 1560);
    EXPECT_GT(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayDeviation > 0"), 1400);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayMisfit IS NULL"), 0);
}

TEST_F(ServerSurvey, SyscalSurveyMatchesTheFile) {
    auto [f, s] = both({"-q", "--new", "SURVEY", receiver("syscal_normal.bin")});
    EXPECT_EQ(f.out, s.out);
    expect_same_tables(contents(file), contents(server));
}

TEST_F(ServerSurvey, RefusedImportLeavesTheSurveyAsBefore) {
    both({"-q", "-c", data("survey_dd.iph"), "SURVEY", data("dd_two_lines.dmp")});
    const Contents before = contents(server);
    // The second file changes the receiver part way: the run is refused and nothing of it stays.
    auto [f, s] = both({"-q", "--append", "SURVEY", data("receiver_change.dmp")}, kBatchFailed);
    EXPECT_EQ(f.err, s.err);
    expect_same_tables(before, contents(server));
    expect_same_tables(contents(file), contents(server));
    // A survey that is there already is not made again; one that is not is not opened.
    EXPECT_NE(batch({"-c", data("survey_dd.iph"), server, data("dd_two_lines.dmp")}).err.find("already exists"),
              std::string::npos);
    const std::string missing = server + "_missing";
    EXPECT_NE(batch({missing, data("dd_two_lines.dmp")}).err.find("no such survey database"), std::string::npos);
}

// Four processes import different files into one survey at once while a
// fifth reads it: every reading of every file is there once, the IDs never
// collide, and the reader only ever saw whole imports. The survey has taken
// its first import, which sets the survey's window ordinates.
TEST_F(ServerSurvey, ConcurrentImportsAllLandWholeAndTheReaderNeverSeesHalfOfOne) {
    constexpr long kFirst = 600;
    bench::DumpShape first;
    first.readings = kFirst;
    first.first_line = 90;
    const std::string first_dump = (dir / "first.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(first_dump, first), kFirst);
    ASSERT_EQ(batch({"-q", "-c", data("survey_dd.iph"), server, first_dump}).status, kBatchOk);
    constexpr int kCrews = 4;
    constexpr long kReadings = 3000;
    std::vector<std::string> dumps;
    for (int k = 0; k < kCrews; ++k) {
        bench::DumpShape shape;
        shape.readings = kReadings;
        shape.first_line = 1 + k * 10;  // each crew its own lines
        dumps.push_back((dir / ("crew" + std::to_string(k) + ".dmp")).string());
        ASSERT_EQ(bench::write_ipr_dump(dumps.back(), shape), kReadings);
    }
    std::vector<pid_t> crews;
    for (int k = 0; k < kCrews; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            const BatchRun r = batch({"-q", "--append", server, dumps[static_cast<size_t>(k)]});
            if (r.status != kBatchOk) std::fprintf(stderr, "crew %d: %s\n", k, r.err.c_str());
            _exit(r.status);
        }
        crews.push_back(pid);
    }
    // The reader: each count of readings is a sum of whole imports.
    std::vector<long long> seen;
    Database reader;
    reader.open(server);
    auto running = [&] {
        for (pid_t pid : crews)
            if (waitpid(pid, nullptr, WNOHANG) == 0) return true;
        return false;
    };
    for (int polls = 0; polls < 20000; ++polls) {
        const bool still = running();
        seen.push_back(reader.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"));
        if (!still) break;
        usleep(2000);
    }
    for (pid_t pid : crews) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    reader.close();
    for (long long n : seen) EXPECT_EQ((n - kFirst) % kReadings, 0) << "a count of " << n << " is part of an import";
    Database db;
    db.open(server);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), kFirst + kCrews * kReadings);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT ID) FROM [Readings Data Table]"), kFirst + kCrews * kReadings);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), kFirst + kCrews * kReadings);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT ID) FROM [Readings Block Table]"),
              db.scalar_long("SELECT COUNT(*) FROM [Readings Block Table]"));
    EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT ID) FROM [Survey Data Files]"), kCrews + 1);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Survey Data Files]"), kCrews + 1);
    // Every reading's block is one of the survey's blocks.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingID NOT IN "
                             "(SELECT ID FROM [Readings Block Table])"),
              0);
}

// An import killed part way (SIGKILL: its connection drops) leaves the
// survey exactly as before.
TEST_F(ServerSurvey, KilledImportLeavesTheSurveyAsBefore) {
    ASSERT_EQ(batch({"-q", "-c", data("survey_dd.iph"), server, data("dd_two_lines.dmp")}).status, kBatchOk);
    const Contents before = contents(server);
    bench::DumpShape shape;
    shape.readings = 60000;
    const std::string dump = (dir / "large.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    const pid_t pid = fork();
    if (pid == 0) {
        const BatchRun r = batch({"-q", "--append", server, dump});
        _exit(r.status);
    }
    // Killed once its transaction has written rows on the server.
    Database watch;
    watch.open(server);
    bool writing = false;
    for (int polls = 0; polls < 3000 && !writing; ++polls) {
        writing = watch.scalar_long("SELECT COUNT(*) FROM pg_stat_activity WHERE backend_xid IS NOT NULL AND "
                                    "state = 'active' AND pid <> pg_backend_pid()") > 0;
        if (!writing) usleep(5000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(writing) << "the import ended before it could be killed";
    EXPECT_TRUE(WIFSIGNALED(status));
    watch.close();
    // The server ends the dropped connection's transaction.
    for (int polls = 0; polls < 200; ++polls) {
        Database db;
        db.open(server);
        if (db.scalar_long("SELECT COUNT(*) FROM pg_stat_activity WHERE backend_xid IS NOT NULL AND "
                           "pid <> pg_backend_pid()") == 0)
            break;
        usleep(20000);
    }
    expect_same_tables(before, contents(server));
}

}  // namespace
}  // namespace korvel
