// A survey on the test server against the same survey in a file: what a
// user does through korvel-batch (create, import an IPR-12 dump and a
// Syscal file, masks, statistics, export) leaves every table equal, a run
// that fails leaves the survey as it was, imports from several processes
// at once all land whole, and a killed import leaves nothing.
// The server half needs KORVEL_TEST_PG_URL (scripts/test.sh starts the
// throwaway cluster); without it these tests are skipped.

#include "database/engine.h"
#include "database/engine/survey_rights.h"
#include "database/survey_locks.h"
#include "database/threshold_file.h"
#include "database/threshold_store.h"
#include "database/survey_header_store.h"
#include "import/batch_import.h"
#include "ipr_dump_writer.h"
#include "output/batch_command.h"
#include "qc/batch_masks.h"
#include "qc/batch_statistics.h"
#include "qc/survey_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
                // Roles are the server's, not the survey's: the test's own go.
                if (!roles.empty()) {
                    Database admin;
                    admin.open(server);
                    for (const std::string& role : roles) {
                        admin.execute("DROP OWNED BY [" + role + "]");
                        admin.execute("DROP ROLE [" + role + "]");
                    }
                }
                Database::remove_survey(server);
            } catch (const DbError&) {
            }
        }
        fs::remove_all(dir);
    }
    // The survey's address for another user of the server.
    std::string as(const std::string& user) const {
        std::string a = server;
        const size_t start = a.find("://") + 3, at = a.find('@');
        return a.replace(start, at - start, user);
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
    std::vector<std::string> roles;  // made by the test, dropped after it
};

TEST_F(ServerSurvey, IprImportMasksStatisticsAndExportMatchTheFile) {
    auto [fc, sc] = both({"-q", "-c", data("survey_dd.iph"), "SURVEY", data("dd_two_lines.dmp")});
    EXPECT_EQ(fc.out, sc.out);
    // Mask flags made current with a set that fails every reading by Type A,
    // then with one that fails stations by Type B: each writes most rows
    // (the server writes the changed rows together).
    const std::string type_a = (dir / "type_a.udt").string(), type_b = (dir / "type_b.udt").string();
    {
        Database survey;
        survey.open(file);
        Thresholds t;
        load_thresholds(survey, t);
        Thresholds b = t;
        t.values[3] = 50;   // Maximum Vp (mV)
        b.values[11] = 3;   // minimum readings at a station
        b.values[14] = 50;  // apparent resistivity range
        b.values[16] = 2;   // chargeability spread
        std::string error;
        ASSERT_TRUE(save_threshold_file(type_a, t, error)) << error;
        ASSERT_TRUE(save_threshold_file(type_b, b, error)) << error;
    }
    for (const std::string& set : {type_a, type_b}) {
        auto [fm, sm] = both({"-q", "SURVEY", "--thresholds=" + set});
        EXPECT_EQ(fm.out, sm.out);
        expect_same_tables(contents(file), contents(server));
    }
    {
        Database survey;
        survey.open(server);
        EXPECT_GT(survey.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_B LIKE 'SKPB*'"), 0);
        EXPECT_GT(survey.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_B LIKE 'RAW*'"), 0);
    }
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

// Crews running korvel-batch at once, each in a process of its own, while
// this process reads the survey's reading count as often as it can.
struct CrewRun {
    std::vector<int> status;        // each crew's exit status
    std::vector<long long> counts;  // the reading counts the reader saw
};

pid_t start_crew(const std::vector<std::string>& args, size_t k) {
    const pid_t pid = fork();
    if (pid == 0) {
        const BatchRun r = batch(args);
        if (r.status != kBatchOk) std::fprintf(stderr, "crew %zu: %s\n", k, r.err.c_str());
        std::fflush(stderr);
        _exit(r.status);
    }
    return pid;
}

int end_of_crew(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A line of a server survey held by a connection of the test's own, for
// crews to wait on.
class LineHolder {
public:
    LineHolder(const std::string& server, const std::string& line) {
        db_.open(server);
        db_.begin();
        EXPECT_TRUE(hold_survey_line(db_, line));
    }
    // The crews waiting for the line, once `crews` are or after 30 s.
    long long wait_for(long long crews) {
        for (int polls = 0; polls < 6000 && waiting() < crews; ++polls) usleep(5000);
        return waiting();
    }
    void let_go() {
        db_.rollback();
        db_.close();
    }

private:
    long long waiting() {
        return db_.scalar_long(
            "SELECT COUNT(*) FROM pg_locks w JOIN pg_locks h ON h.pid = pg_backend_pid() AND h.granted AND "
            "h.locktype = 'advisory' AND w.classid = h.classid AND w.objid = h.objid AND w.objsubid = h.objsubid "
            "WHERE w.locktype = 'advisory' AND NOT w.granted");
    }
    Database db_;
};

// Two crews given the same two lines in opposite order. The first waits
// for `line`, held by the test, before storing anything; the second starts
// while it waits and comes to wait for it too. Both commit once it is free.
void both_crews_commit(const std::string& server, const std::string& line, const std::vector<std::string>& first_args,
                       const std::vector<std::string>& second_args) {
    LineHolder holder(server, line);
    const pid_t first = start_crew(first_args, 0);
    ASSERT_EQ(holder.wait_for(1), 1);
    const pid_t second = start_crew(second_args, 1);
    EXPECT_EQ(holder.wait_for(2), 2);
    holder.let_go();
    EXPECT_EQ(end_of_crew(first), kBatchOk);
    EXPECT_EQ(end_of_crew(second), kBatchOk);
}

CrewRun run_crews(const std::string& server, const std::vector<std::vector<std::string>>& crews) {
    std::vector<pid_t> pids;
    for (size_t k = 0; k < crews.size(); ++k) pids.push_back(start_crew(crews[k], k));
    CrewRun run;
    run.status.assign(crews.size(), -1);
    size_t left = crews.size();
    Database reader;
    reader.open(server);
    for (int polls = 0; polls < 20000 && left > 0; ++polls) {
        for (size_t k = 0; k < pids.size(); ++k) {
            int status = 0;
            if (run.status[k] == -1 && waitpid(pids[k], &status, WNOHANG) == pids[k]) {
                run.status[k] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                --left;
            }
        }
        run.counts.push_back(reader.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"));
        usleep(2000);
    }
    for (size_t k = 0; k < pids.size(); ++k)
        if (run.status[k] == -1) run.status[k] = end_of_crew(pids[k]);
    return run;
}

// Four processes import different files into one survey at once while a
// fifth reads it: every reading of every file is there once, the IDs never
// collide, and the reader only ever saw whole imports. Into an empty survey
// all four are first imports, each writing the survey's window table and
// header rows: all four commit, and the survey header names every line and
// spans every file's dates.
TEST_F(ServerSurvey, ConcurrentImportsAllLandWholeAndTheReaderNeverSeesHalfOfOne) {
    constexpr int kCrews = 4;
    constexpr long kReadings = 3000;  // 13 lines of a crew's own
    std::vector<std::string> dumps;
    for (int k = 0; k < kCrews; ++k) {
        bench::DumpShape shape;
        shape.readings = kReadings;
        shape.first_line = 1 + k * 20;
        dumps.push_back((dir / ("crew" + std::to_string(k) + ".dmp")).string());
        ASSERT_EQ(bench::write_ipr_dump(dumps.back(), shape), kReadings);
    }
    bench::DumpShape first_shape;
    first_shape.readings = 600;
    first_shape.first_line = 90;
    const std::string first_dump = (dir / "first.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(first_dump, first_shape), first_shape.readings);

    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "an empty survey" : "a survey with readings");
        Database::remove_survey(server);
        const long first = empty ? 0 : first_shape.readings;
        std::vector<std::string> create = {"-q", "-c", data("survey_dd.iph"), server};
        if (!empty) create.push_back(first_dump);
        ASSERT_EQ(batch(create).status, kBatchOk);
        std::vector<std::vector<std::string>> crews;
        for (const std::string& dump : dumps) crews.push_back({"-q", server, dump});
        const CrewRun run = run_crews(server, crews);
        EXPECT_EQ(run.status, std::vector<int>(kCrews, kBatchOk));
        for (long long n : run.counts)
            EXPECT_EQ((n - first) % kReadings, 0) << "a count of " << n << " is part of an import";
        Database db;
        db.open(server);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), first + kCrews * kReadings);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT ID) FROM [Readings Data Table]"), first + kCrews * kReadings);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), first + kCrews * kReadings);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT ID) FROM [Readings Block Table]"),
                  db.scalar_long("SELECT COUNT(*) FROM [Readings Block Table]"));
        const long files = kCrews + (empty ? 0 : 1);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(DISTINCT ID) FROM [Survey Data Files]"), files);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Survey Data Files]"), files);
        // Every reading's block is one of the survey's blocks.
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingID NOT IN "
                                 "(SELECT ID FROM [Readings Block Table])"),
                  0);
        // One window table and one header record, and a survey header that
        // took in every crew's lines and dates: as the same files leave a
        // survey file they are imported into one after another.
        const std::string one_by_one = (dir / (empty ? "empty.mdb" : "first.mdb")).string();
        std::vector<std::string> sequential = create;
        sequential[3] = one_by_one;
        sequential.insert(sequential.end(), dumps.begin(), dumps.end());
        ASSERT_EQ(batch(sequential).status, kBatchOk);
        Database file_db;
        file_db.open(one_by_one);
        const std::string ordinates = "SELECT ID, Ordinate FROM [Readings Ordinate Table] ORDER BY ID";
        EXPECT_EQ(db.query(ordinates), file_db.query(ordinates));
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Header Block Table]"), 1);
        SurveyHeader on_server, in_file;
        ASSERT_TRUE(load_survey_header(db, on_server));
        ASSERT_TRUE(load_survey_header(file_db, in_file));
        EXPECT_EQ(on_server.start_date, in_file.start_date);
        EXPECT_EQ(on_server.finish_date, in_file.finish_date);
        auto line_set = [](const std::string& joined) {
            std::vector<std::string> names;
            std::stringstream in(joined);
            for (std::string name; std::getline(in, name, ',');) names.push_back(name);
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(line_set(on_server.survey_lines), line_set(in_file.survey_lines));
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"),
                  file_db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"));
        // Each crew checked the decay curves of its own lines, and of every one of them.
        const std::string decays =
            "SELECT SurveyLine, C1, P1, NLevel, DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent "
            "FROM [Readings Data Table] ORDER BY SurveyLine, C1, P1, NLevel";
        EXPECT_EQ(db.query(decays), file_db.query(decays));
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayMisfit IS NULL"), 0);
    }
}

// Two crews bring the same two lines, in opposite order. The first waits
// for 100N, held by this test, before storing anything; the second starts
// while it waits. Were lines held only as each file meets them, the second
// would store 200N and then wait for 100N, which the first, given it next,
// would hold while waiting for 200N: the server would end one import as
// deadlocked. Both commit, whole.
TEST_F(ServerSurvey, CrewsBringingTheSameLinesInOppositeOrderBothCommit) {
    bench::DumpShape shape;
    shape.readings = 600;
    shape.blocks_per_line = 100;  // one line
    shape.first_line = 90;
    const std::string first_dump = (dir / "first.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(first_dump, shape), shape.readings);
    ASSERT_EQ(batch({"-q", "-c", data("survey_dd.iph"), server, first_dump}).status, kBatchOk);
    // 100N then 200N; and 200N then 100N, at other stations.
    constexpr long kLine = 1200;
    shape.blocks_per_line = 200;
    shape.readings = 2 * kLine;
    shape.first_line = 1;
    const std::string forward = (dir / "forward.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(forward, shape), 2 * kLine);
    shape.readings = kLine;
    shape.first_station = 20000;
    std::string backward_text;
    for (const int line : {2, 1}) {
        shape.first_line = line;
        const std::string part = (dir / ("part" + std::to_string(line) + ".dmp")).string();
        ASSERT_EQ(bench::write_ipr_dump(part, shape), kLine);
        std::ifstream in(part, std::ios::binary);
        backward_text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string backward = (dir / "backward.dmp").string();
    std::ofstream(backward, std::ios::binary) << backward_text;

    both_crews_commit(server, "100N", {"-q", "--append", server, forward}, {"-q", "--append", server, backward});

    Database db;
    db.open(server);
    const std::string per_line =
        "SELECT SurveyLine, COUNT(*) FROM [Readings Data Table] GROUP BY SurveyLine ORDER BY SurveyLine";
    using namespace std::string_literals;
    const std::vector<std::vector<Value>> expected = {
        {Value("100N"s), Value(2 * kLine)}, {Value("200N"s), Value(2 * kLine)}, {Value("9000N"s), Value(600L)}};
    EXPECT_EQ(db.query(per_line), expected);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 3);
}

// A file's text cut into sections, each from a line `starts` accepts, and
// written with the sections in the opposite order (what comes before the
// first section stays first).
std::string sections_reversed(const std::string& text, const std::function<bool(const std::string&)>& starts) {
    std::string before;
    std::vector<std::string> sections;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line += "\n";
        if (starts(line)) sections.emplace_back();
        (sections.empty() ? before : sections.back()) += line;
    }
    std::string out = before;
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) out += *it;
    return out;
}

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same for the readers that meet a file's lines only as they read it:
// each is given the file's lines ahead, so two crews bringing two lines in
// opposite order wait on one another in turn instead of each holding the
// line the other wants. The survey holds both lines already (a reading met
// again is replaced), so that neither crew's import is a first one; both
// commit and leave what the two leave one after the other on a survey file.
TEST_F(ServerSurvey, EveryReaderTakesTheLinesOfItsFileInOneOrder) {
    // The GDP file's one line, and a second one an hour later.
    std::string gdp = text_of(data("dd_td.raw"));
    const size_t first_block = gdp.find("0001");
    std::string gdp_second = gdp.substr(first_block);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"LINE    100.0 N", "LINE    200.0 N"}, {" 09:", " 10:"}, {"0001\r", "0011\r"},
             {"0002\r", "0012\r"}, {"0003\r", "0013\r"}})
        gdp_second = replaced(gdp_second, from, to);
    const std::string gdp_forward = gdp + gdp_second;
    const std::string gdp_backward = gdp.substr(0, first_block) + gdp_second + gdp.substr(first_block);

    std::string elrec_line;
    struct Reader {
        const char* name;
        std::vector<std::string> create;  // before the survey's address
        std::vector<std::string> flags;   // before each crew's file
        std::string forward, backward;
    };
    const std::vector<Reader> readers = {
        {"huntec", {"-c", data("survey_dd.iph"), "-r", "huntec mk iv"}, {"-r", "huntec mk iv"},
         text_of(data("huntec_dd.dat")),
         sections_reversed(text_of(data("huntec_dd.dat")),
                           [](const std::string& l) { return l.find("GEOTERREX") != std::string::npos; })},
        {"elrec", {"-c", data("survey_dd.iph"), "-r", "elrec 6"}, {"-r", "elrec 6"},
         text_of(data("elrec_lines.asc")),
         sections_reversed(text_of(data("elrec_lines.asc")),
                           [&elrec_line](const std::string& l) {
                               std::istringstream fields(l);
                               std::string field, line;
                               for (int k = 0; k < 10 && fields >> field; ++k) line = field;
                               const bool starts = line != elrec_line;
                               elrec_line = line;
                               return starts;
                           })},
        {"geosoft", {"-c", data("survey_dd.iph")}, {},
         text_of(data("own_dd.dat")),
         sections_reversed(text_of(data("own_dd.dat")),
                           [](const std::string& l) { return l.find("LINE:") != std::string::npos; })},
        {"gdp", {"--convention=centre", "-c", data("survey_gdp_td.iph")}, {"--convention=centre"}, gdp_forward,
         gdp_backward},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.forward, r.backward);
        try {
            Database::remove_survey(server);  // the reader before's
        } catch (const DbError&) {
        }
        const std::string forward = (dir / (std::string(r.name) + "_forward.dat")).string();
        const std::string again = (dir / (std::string(r.name) + "_again.dat")).string();
        const std::string backward = (dir / (std::string(r.name) + "_backward.dat")).string();
        std::ofstream(forward, std::ios::binary) << r.forward;
        std::ofstream(again, std::ios::binary) << r.forward;
        std::ofstream(backward, std::ios::binary) << r.backward;
        auto create = [&](const std::string& survey) {
            std::vector<std::string> args = {"-q"};
            args.insert(args.end(), r.create.begin(), r.create.end());
            args.insert(args.end(), {survey, forward});
            return args;
        };
        auto crew = [&](const std::string& survey, const std::string& path) {
            std::vector<std::string> args = {"-q", "--append", "--duplicates=replace"};
            args.insert(args.end(), r.flags.begin(), r.flags.end());
            args.insert(args.end(), {survey, path});
            return args;
        };
        const std::string per_line =
            "SELECT SurveyLine, COUNT(*) FROM [Readings Data Table] GROUP BY SurveyLine ORDER BY SurveyLine";
        // What the two crews leave, one after the other, on a survey file.
        std::vector<std::vector<Value>> expected;
        {
            const std::string alone = (dir / (std::string(r.name) + ".mdb")).string();
            for (const auto& args : {create(alone), crew(alone, again), crew(alone, backward)}) {
                const BatchRun run = batch(args);
                ASSERT_EQ(run.status, kBatchOk) << run.err;
            }
            Database db;
            db.open(alone);
            expected = db.query(per_line);
        }
        ASSERT_EQ(expected.size(), 2u);
        const BatchRun created = batch(create(server));
        ASSERT_EQ(created.status, kBatchOk) << created.err;
        // The first line by name is the one both wait for.
        both_crews_commit(server, expected.front().front().as_text(), crew(server, again), crew(server, backward));

        Database db;
        db.open(server);
        EXPECT_EQ(db.query(per_line), expected);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 2);
    }
}

// Two crews importing the same file at the same moment: one stores it, and
// the other meets its lines as the survey's ("give --append"), or, adding to
// them and skipping duplicates, finds every reading already there.
TEST_F(ServerSurvey, TheSameFileFromTwoCrewsAtOnceIsStoredOnce) {
    // A Syscal survey begun with another file; both crews bring the same one.
    for (const std::string& survey : {file, server})
        ASSERT_EQ(batch({"-q", "--new", survey, receiver("syscal_reciprocal.bin")}).status, kBatchOk);
    const std::vector<std::string> skip = {"-q", "--append", "--duplicates=skip", "SURVEY",
                                           receiver("syscal_normal.bin")};
    auto for_survey = [&](const std::string& survey) {
        std::vector<std::string> args = skip;
        args[3] = survey;
        return args;
    };
    ASSERT_EQ(batch(for_survey(file)).status, kBatchOk);
    ASSERT_EQ(batch(for_survey(file)).status, kBatchOk);
    CrewRun run = run_crews(server, {for_survey(server), for_survey(server)});
    EXPECT_EQ(run.status, std::vector<int>(2, kBatchOk));
    Database db, once;
    db.open(server);
    once.open(file);
    const std::string readings = "SELECT COUNT(*) FROM [Readings Data Table]";
    EXPECT_GT(once.scalar_long(readings), 0);
    EXPECT_EQ(db.scalar_long(readings), once.scalar_long(readings)) << "a crew stored readings the other had stored";
    db.close();

    // A new IPR-12 survey: two crews with the same dump of new lines.
    Database::remove_survey(server);
    ASSERT_EQ(batch({"-q", "-c", data("survey_dd.iph"), server}).status, kBatchOk);
    bench::DumpShape shape;
    shape.readings = 3000;
    const std::string dump = (dir / "crew.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    run = run_crews(server, {{"-q", server, dump}, {"-q", server, dump}});
    std::sort(run.status.begin(), run.status.end());
    EXPECT_EQ(run.status, (std::vector<int>{kBatchOk, kBatchFailed}));
    db.open(server);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), shape.readings);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"),
              db.scalar_long("SELECT COUNT(DISTINCT Line) FROM [Line List Table]"));
}

// The office looks and exports through the program's commands; every
// change it tries through them (an import, mask flags made current with a
// threshold set, the decay checks, the survey header stored) is refused in
// the server's words and leaves the survey as it was. A user the survey was
// never shared with is told so when opening it.
TEST_F(ServerSurvey, TheOfficeExportsAndIsRefusedEveryChange) {
    ASSERT_EQ(batch({"-q", "-c", data("survey_dd.iph"), server, data("dd_two_lines.dmp")}).status, kBatchOk);
    const std::string id = std::to_string(::getpid());
    const std::string office = "office_" + id, stranger = "stranger_" + id;
    {
        Database owner;
        owner.open(server);
        for (const std::string& role : {office, stranger}) {
            owner.execute("CREATE ROLE [" + role + "] LOGIN");
            roles.push_back(role);
        }
        grant_survey_rights(owner, SurveyRole::office, office);
    }
    const std::string as_office = as(office);
    // A threshold set that fails some readings: the survey's, with a tight
    // current limit.
    const std::string udt = (dir / "tight.udt").string();
    {
        Database owner;
        owner.open(server);
        Thresholds tight;
        load_thresholds(owner, tight);
        tight.values[0] = 1e6;
        std::string error;
        ASSERT_TRUE(save_threshold_file(udt, tight, error)) << error;
    }
    const Contents before = contents(server);

    const std::string refused = "The survey server refused the change: ";
    const std::vector<std::vector<std::string>> changes = {
        {"-q", "--append", as_office, data("dd_two_lines.dmp")},
        {"-q", as_office, "--thresholds=" + udt},
        {"-q", as_office, "--decay"},
    };
    for (const auto& args : changes) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const BatchRun r = batch(args);
        EXPECT_EQ(r.status, kBatchFailed) << r.out;
        EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
        expect_same_tables(before, contents(server));
    }
    {
        Database db;
        db.open(as_office);
        SurveyHeader header;
        ASSERT_TRUE(load_survey_header(db, header));
        header.contractor = "Someone else";
        try {
            store_survey_header(db, header, "test", true);
            ADD_FAILURE() << "the office stored a survey header";
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(refused, 0), 0u) << e.what();
        }
        EXPECT_FALSE(db.in_transaction());
    }
    expect_same_tables(before, contents(server));

    // Looking and exporting: the same figures and file as the owner's.
    const std::string owner_xyz = (dir / "owner.xyz").string(), office_xyz = (dir / "office.xyz").string();
    ASSERT_EQ(batch({server, "--lines=100N", "--export=xyz:" + owner_xyz}).status, kBatchOk);
    const BatchRun exported = batch({as_office, "--lines=100N", "--export=xyz:" + office_xyz});
    ASSERT_EQ(exported.status, kBatchOk) << exported.err;
    std::ifstream a(owner_xyz), b(office_xyz);
    std::stringstream ta, tb;
    ta << a.rdbuf();
    tb << b.rdbuf();
    EXPECT_FALSE(tb.str().empty());
    EXPECT_EQ(ta.str(), tb.str());
    const BatchRun figures = batch({as_office, "--statistics"});
    EXPECT_EQ(figures.status, kBatchOk) << figures.err;
    EXPECT_EQ(figures.out, replaced(batch({server, "--statistics"}).out, server, as_office));
    expect_same_tables(before, contents(server));

    const BatchRun shut_out = batch({as(stranger), "--statistics"});
    EXPECT_EQ(shut_out.status, kBatchFailed);
    EXPECT_NE(shut_out.err.find("The survey server refused to show the survey"), std::string::npos) << shut_out.err;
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
