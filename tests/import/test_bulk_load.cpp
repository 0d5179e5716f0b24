// The first import into a survey without readings: its rows are loaded
// with the readings' indexes set aside and the indexes built at the end.
// The survey it leaves must be the one the indexed path leaves (a file
// that meets its own positions again included), and a failure before the
// indexes are built must leave the file with its indexes.

#include "import/elrec_import.h"
#include "import_test_support.h"
#include "import/ipr_import.h"
#include "ipr_dump_writer.h"

#include <fstream>
#include <sstream>

namespace korvel {
namespace {

using testing::test_data;

using Schema = std::vector<std::vector<Value>>;

// What a reader saw of the readings' indexes while it read.
struct WatchingHooks : testing::ReaderTestHooks {
    Database* db = nullptr;
    long long fewest_indexes = -1;
    void stats_changed(const ReadStats& s) override {
        testing::ReaderTestHooks::stats_changed(s);
        const long long n = db->scalar_long(
            "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'Readings Data Table'");
        if (fewest_indexes < 0 || n < fewest_indexes) fewest_indexes = n;
    }
};

class BulkLoadTest : public testing::ReaderTest {
protected:
    Schema schema() {
        return db.query("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    }

    int import_file(int (*reader)(ImportContext&), const std::string& path, bool bulk) {
        im.import_file_path = path;
        im.bulk.allowed = bulk;
        watching.db = &db;
        watching.fewest_indexes = -1;
        ImportContext ctx{db, run_state(), header, lines, windows, im, ui, watching};
        ctx.yield_interval = std::chrono::milliseconds(0);
        return reader(ctx);
    }
    RunState& run_state() { return ReaderTest::run; }

    static int elrec(ImportContext& ctx) {
        int status = import_elrec_file(ctx, ElrecMode::scan);
        return status < 0 ? status : import_elrec_file(ctx, ElrecMode::store);
    }

    // An ELREC file whose 100N line has its first record twice.
    std::string elrec_with_repeat() {
        std::ifstream in(test_data("elrec_lines.asc"));
        std::vector<std::string> rows;
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        rows.insert(rows.begin() + 2, rows[0]);
        std::string text;
        for (const auto& r : rows) text += r + "\n";
        return write_file("repeat.asc", text);
    }

    // An IPR-12 dump of lines 100N and 200N, then 100N again further on:
    // runs long enough to be checked as they end, and a line come back to.
    std::string ipr_line_revisited() {
        bench::DumpShape shape;
        shape.readings = 720;
        shape.blocks_per_line = 60;
        const std::string first = write_file("first.dmp", ""), again = write_file("again.dmp", "");
        EXPECT_EQ(bench::write_ipr_dump(first, shape), 720);
        shape.readings = 360;
        shape.first_station = 5000;
        EXPECT_EQ(bench::write_ipr_dump(again, shape), 360);
        std::ifstream a(first, std::ios::binary), b(again, std::ios::binary);
        std::ostringstream text;
        text << a.rdbuf() << b.rdbuf();
        return write_file("revisited.dmp", text.str());
    }

    WatchingHooks watching;
};

enum class SameSurveyFile {
    two_lines,
    elrec_repeat,   // a record twice: its position is looked up during the load
    line_revisited  // lines checked run by run as the load goes, one of them twice
};

struct SameSurveyCase {
    const char* name;
    const char* receiver;
    int (*reader)(ImportContext&);
    SameSurveyFile file;
};

TEST_F(BulkLoadTest, FirstImportLeavesTheRowsAndIndexesOfTheIndexedPath) {
    const SameSurveyCase cases[] = {
        {"IPR-12 dump", "IPR-12", import_ipr_file, SameSurveyFile::two_lines},
        {"ELREC with a repeated record", "ELREC 6", elrec, SameSurveyFile::elrec_repeat},
        {"IPR-12 dump with a line come back to", "IPR-12", import_ipr_file, SameSurveyFile::line_revisited},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::vector<std::vector<Value>>> rows[2];
        Schema schemas[2];
        for (int bulk = 0; bulk < 2; ++bulk) {
            fresh_survey();
            make_survey(c.receiver, "Dipole-Dipole", 25);
            const Schema before = schema();
            const std::string file = c.file == SameSurveyFile::elrec_repeat     ? elrec_with_repeat()
                                     : c.file == SameSurveyFile::line_revisited ? ipr_line_revisited()
                                                                                : test_data("dd_two_lines.dmp");
            ASSERT_EQ(import_file(c.reader, file, bulk == 1), kImportStored) << ::testing::PrintToString(ui.texts());
            if (bulk == 1) {
                EXPECT_EQ(watching.fewest_indexes, 0) << "the load ran with its indexes";
                if (c.file == SameSurveyFile::line_revisited) EXPECT_EQ(im.decay_runs.runs_checked(), 3);
            } else {
                EXPECT_GT(watching.fewest_indexes, 0);
            }
            EXPECT_EQ(schema(), before);
            rows[bulk] = snapshot();
            schemas[bulk] = schema();
            EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");
            if (c.file == SameSurveyFile::elrec_repeat) EXPECT_EQ(count("Readings Data Table"), 6);
            if (c.file == SameSurveyFile::line_revisited) {
                EXPECT_EQ(count("Readings Data Table"), 1080);
                EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayDeviation > -99999"),
                          1080);
            }
        }
        EXPECT_EQ(rows[1], rows[0]);
        EXPECT_EQ(schemas[1], schemas[0]);
    }
}

TEST_F(BulkLoadTest, FailureAfterTheLoadLeavesTheFileWithItsIndexes) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    const Schema before = schema();
    // The window table is written after every reading, before the indexes
    // are built: refusing it fails the import there.
    db.execute(
        "CREATE TEMP TRIGGER refuse_windows BEFORE INSERT ON [Readings Ordinate Table] "
        "BEGIN SELECT RAISE(ABORT, 'window table refused'); END");
    EXPECT_EQ(import_file(import_ipr_file, test_data("dd_two_lines.dmp"), true), kImportAbandoned);
    EXPECT_EQ(watching.fewest_indexes, 0);
    EXPECT_FALSE(db.in_transaction());
    db.execute("DROP TRIGGER temp.refuse_windows");
    EXPECT_EQ(schema(), before);
    for (const char* t : {"Readings Data Table", "Readings Block Table", "Mask Flag Table", "Line List Table"})
        EXPECT_EQ(count(t), 0) << t;
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");

    // The next import is again a first import, and is stored.
    EXPECT_EQ(import_file(import_ipr_file, test_data("dd_two_lines.dmp"), true), kImportStored);
    EXPECT_EQ(schema(), before);
}

}  // namespace
}  // namespace korvel
