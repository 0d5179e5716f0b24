// A survey survives its program being killed part way through a long
// command: korvel-batch importing a large dump into a survey that holds
// data, and a large receiver file into a survey without readings (the
// load without its indexes), Remove Duplicate Records and a recalculation (run by crash_driver
// through the menu's own calls). After SIGKILL the file must pass SQLite's
// integrity check and every table must hold exactly the rows it held before.

#include "import/batch_import.h"
#include "ipr_dump_writer.h"
#include "syscal_download_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Big enough that each command runs for seconds, so a kill lands well
// before its commit: the survey the long commands work on, and the dump
// whose import is killed (at its first progress report, half a second in).
constexpr long kSurveyReadings = 40000;
constexpr long kImportReadings = 250000;

std::string import_data(const std::string& name) { return std::string(KORVEL_IMPORT_DATA) + "/" + name; }

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int batch(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = korvel_batch_main(args, out, err);
    if (status != 0) {
        std::rewind(err);
        char buf[4096];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, err);
        buf[n] = 0;
        ADD_FAILURE() << "korvel-batch failed: " << buf;
    }
    std::fclose(out);
    std::fclose(err);
    return status;
}

// Direct SQLite access: the check does not trust the engine it checks.
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~RawDb() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string text = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    std::vector<std::string> column(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        std::vector<std::string> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(st, 0);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
        sqlite3_finalize(st);
        return out;
    }
    long long number(const std::string& sql) { return std::stoll(column(sql).at(0)); }

private:
    sqlite3* db_ = nullptr;
};

// The survey at `path` against its copy taken before the run: the schema
// and every row of every table (rowid included) the same.
void expect_same_survey(const std::string& path, const std::string& before) {
    RawDb db(path);
    EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    db.exec("ATTACH DATABASE '" + before + "' AS before");
    auto schema = [](const std::string& db) {
        return "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM " + db + ".sqlite_master ORDER BY 1";
    };
    const auto tables = db.column("SELECT name FROM before.sqlite_master WHERE type = 'table' ORDER BY name");
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(db.column(schema("main")), db.column(schema("before")));
    for (const auto& t : tables) {
        const std::string q = "\"" + t + "\"";
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM main." + q), db.number("SELECT COUNT(*) FROM before." + q)) << t;
        EXPECT_EQ(db.number("SELECT COUNT(*) FROM (SELECT rowid, * FROM main." + q + " EXCEPT SELECT rowid, * FROM before." + q + ")"), 0)
            << t << ": rows that were not there before";
    }
}

// A child process whose standard output (and error) the test reads line by line.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(fd_);
    }
    // The next line, or nothing when the child closed its output or the
    // deadline passed.
    std::optional<std::string> line(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    bool running() {
        if (reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            status_ = status;
            return false;
        }
        return true;
    }
    // SIGKILL; true when the signal is what ended the child.
    bool kill_now() {
        kill(pid_, SIGKILL);
        if (!reaped_) {
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        return WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string buffer_;
};

class CrashSafety : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("korvel_crash_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        dump_ = (root_ / "large.dmp").string();
        bench::DumpShape shape;
        shape.readings = kImportReadings;
        ASSERT_EQ(bench::write_ipr_dump(dump_, shape), kImportReadings);
        const std::string survey_dump = (root_ / "survey.dmp").string();
        shape.readings = kSurveyReadings;
        ASSERT_EQ(bench::write_ipr_dump(survey_dump, shape), kSurveyReadings);
        // A survey that holds data, and the same with the large dump in it.
        small_ = (root_ / "small.mdb").string();
        ASSERT_EQ(batch({"-q", "--create", import_data("survey_dd.iph"), small_, import_data("dd_two_lines.dmp")}), 0);
        large_ = (root_ / "large.mdb").string();
        fs::copy_file(small_, large_);
        ASSERT_EQ(batch({"-q", "--append", large_, survey_dump}), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // A copy of a prepared survey for one test, and the copy it is checked against.
    std::string survey_from(const std::string& model) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string path = (root_ / (name + ".mdb")).string();
        fs::copy_file(model, path, fs::copy_options::overwrite_existing);
        return path;
    }
    std::string keep_before(const std::string& path) {
        const std::string before = path + ".before";
        fs::copy_file(path, before, fs::copy_options::overwrite_existing);
        return before;
    }

    // Runs argv and kills it once ready_to_kill says so of a line it printed
    // and the survey's journal shows a write transaction that has saved at
    // least journal_bytes of the pages it changed; then the survey must be
    // as it was.
    void kill_part_way(const std::vector<std::string>& argv, const std::string& survey,
                       const std::function<bool(const std::string&)>& ready_to_kill,
                       std::uintmax_t journal_bytes = 1) {
        const std::string before = keep_before(survey);
        const std::string journal = survey + "-journal";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        Child child(argv);
        std::vector<std::string> seen;
        bool ready = false;
        while (!ready) {
            const auto l = child.line(deadline);
            ASSERT_TRUE(l) << "the command ended or stalled before it could be killed: "
                           << ::testing::PrintToString(seen);
            seen.push_back(*l);
            ready = ready_to_kill(*l);
        }
        // The command is under way; kill it as soon as its transaction has written.
        std::error_code ec;
        while (fs::file_size(journal, ec) < journal_bytes || ec) {
            ASSERT_TRUE(child.running()) << "finished before it could be killed: " << ::testing::PrintToString(seen);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            usleep(200);
        }
        ASSERT_TRUE(child.kill_now()) << "ended before the kill: " << ::testing::PrintToString(seen);
        EXPECT_TRUE(fs::exists(journal)) << "no transaction was open when the command was killed";
        expect_same_survey(survey, before);
        // A journal the kill left unfinished stands in no one's way.
        RawDb(survey).exec("BEGIN IMMEDIATE; CREATE TABLE korvel_probe (x); ROLLBACK");
    }

    static inline fs::path root_;
    static inline std::string dump_, small_, large_;
};

TEST_F(CrashSafety, ImportKilledPartWayLeavesTheSurveyAsItWas) {
    const std::string survey = survey_from(small_);
    long seen_readings = 0;
    kill_part_way({KORVEL_BATCH, "--progress", "--append", survey, dump_}, survey, [&](const std::string& l) {
        const auto at = l.find(" readings read");
        if (at == std::string::npos) return false;
        seen_readings = std::stol(l.substr(l.rfind(' ', at - 1) + 1));
        return seen_readings > 0;
    });
    EXPECT_LT(seen_readings, kImportReadings);
}

// A large Syscal download from the real file's 990 records of its own
// sequence, each pass over them shifted 50 m along the line and numbered on.
void write_syscal_download(const std::string& path, long records) {
    const std::string real = read_bytes(std::string(KORVEL_RECEIVER_DATA) + "/syscal_normal.bin");
    ASSERT_TRUE(korvel::bench::write_syscal_download(path, real, records, 990));
}

TEST_F(CrashSafety, FirstImportOfAReceiverFileKilledPartWayLeavesTheSurveyAsItWas) {
    // A survey of measurements at stated positions made from a few records,
    // then emptied of its readings: the next import is a first import,
    // which loads its rows with the indexes set aside.
    const std::string few = (root_ / "few.bin").string();
    write_syscal_download(few, 20);
    const std::string survey = (root_ / "stated.mdb").string();
    fs::remove(survey);
    ASSERT_EQ(batch({"-q", "--new=" + survey, few}), 0);
    RawDb(survey).exec("DELETE FROM [Readings Data Table]; DELETE FROM [Readings Block Table]; "
                       "DELETE FROM [Mask Flag Table]; DELETE FROM [Line List Table]; "
                       "DELETE FROM [Window Timing Table]");
    const std::string download = (root_ / "download.bin").string();
    write_syscal_download(download, kImportReadings);
    kill_part_way({KORVEL_BATCH, "--progress", "--append", survey, download}, survey, [](const std::string& l) {
        const auto at = l.find(" readings read");
        return at != std::string::npos && std::stol(l.substr(l.rfind(' ', at - 1) + 1)) > 0;
    });
}

TEST_F(CrashSafety, RemoveDuplicatesKilledPartWayLeavesTheSurveyAsItWas) {
    const std::string survey = survey_from(large_);
    {
        // Every reading of the large dump twice over, as two imports of one file would leave it.
        RawDb db(survey);
        const long long offset = db.number("SELECT MAX(ID) FROM [Readings Data Table]");
        for (const char* t : {"Readings Data Table", "Mask Flag Table"}) {
            db.exec(fmt::format("CREATE TEMP TABLE copy AS SELECT * FROM [{0}]; UPDATE copy SET ID = ID + {1}; "
                                "INSERT INTO [{0}] SELECT * FROM copy; DROP TABLE copy",
                                t, offset));
        }
    }
    // No progress to see: the kill waits for the deletion to have saved 64
    // pages to the journal, so that (with the driver's small page cache) it
    // has written into the survey file too.
    kill_part_way({CRASH_DRIVER, "remove-duplicates", survey}, survey,
                  [](const std::string& l) { return l == "started"; }, 64 * 4096);
}

TEST_F(CrashSafety, RecalculationKilledPartWayLeavesTheSurveyAsItWas) {
    const std::string survey = survey_from(large_);
    // Values the recalculation will change in every row.
    RawDb(survey).exec("UPDATE [Readings Data Table] SET ApparentResistivity = -1");
    kill_part_way({CRASH_DRIVER, "recalculate", survey}, survey, [](const std::string& l) {
        long long done = 0, total = 0;
        return std::sscanf(l.c_str(), "progress %lld %lld", &done, &total) == 2 && done > 0 && done < total;
    });
}

}  // namespace
}  // namespace korvel
