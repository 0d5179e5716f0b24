// korvel-batch: its command line, its summary, and a failed run that
// leaves nothing behind.

#include "database/engine.h"
#include "database/header_file.h"
#include "database/lifecycle.h"
#include "database/survey_commands.h"
#include "import/batch_import.h"
#include "import/batch_interaction.h"
#include "import/import_store.h"
#include "import/ipr_import.h"
#include "scripted_interaction.h"
#include "shell/shell_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The receiver files and header files these tests read live under KORVEL_TEST_DATA.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// The exit status and whatever the run wrote to its two streams.
struct BatchRun {
    int status = 0;
    std::string out, err;
};

// The writer leaves the position at the end, so the file is rewound before reading. It is then
// closed, which for a tmpfile also removes it, so each FILE can be read only once.
std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Runs the program's entry point in this process, with temporary files for stdout and stderr, so
// the tests can compare its exact output.
BatchRun batch(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    BatchRun r;
    r.status = korvel_batch_main(args, out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per process and test name, cleared first, so runs and tests never share a
        // database. mdb is only a path, and several tests rely on it not existing until a run
        // creates it.
        dir = fs::temp_directory_path() /
              ("korvel_batch_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        mdb = (dir / "grid.mdb").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Opens a new connection for each query, so the count sees what the last batch run stored.
    long long count(const std::string& sql) {
        Database db;
        db.open(mdb);
        return db.scalar_long(sql);
    }

    fs::path dir;
    std::string mdb;
};

// Every bad command line below returns kBatchUsage and sets the exact error text.
TEST(BatchArguments, UsageErrorsNameTheProblem) {
    struct Case { std::vector<std::string> args; std::string error; };
    const Case cases[] = {
        {{}, "no survey database given"},
        {{"a.mdb"}, "no receiver files given"},
        {{"--bogus", "a.mdb", "f"}, "unknown option '--bogus'"},
        {{"--scale=abc", "a.mdb", "f"}, "the scale factor 'abc' is not a valid number"},
        {{"--scale", "0", "a.mdb", "f"}, "the scale factor must be positive"},
        {{"--receiver=XYZ", "a.mdb", "f"},
         "unknown receiver 'XYZ' (IPR-12, GDP-16, GDP-32, ELREC 6, HUNTEC MK IV, Syscal Pro, ABEM Terrameter LS, "
         "MPT DAS-1, AGI SuperSting, Res2dinv data)"},
        {{"--duplicates=maybe", "a.mdb", "f"}, "--duplicates takes 'replace' or 'skip', not 'maybe'"},
        {{"--channels=0,2", "a.mdb", "f"}, "--channels takes channel numbers from 1 to 32, e.g. 1,2,5; not '0,2'"},
        {{"a.mdb", "f", "--create"}, "option '--create' needs a value"},
        {{"--append=yes", "a.mdb", "f"}, "option '--append' takes no value"},
        {{"--lines=100", "a.mdb", "f"}, "--lines goes with --statistics"},
        {{"--statistics", "--lines=,", "a.mdb"}, "--lines takes line names separated by commas"},
    };
    for (const auto& c : cases) {
        BatchOptions o;
        std::string error;
        EXPECT_EQ(parse_batch_arguments(c.args, o, error), kBatchUsage);
        EXPECT_EQ(error, c.error);
    }
    BatchOptions o;
    std::string error;
    // This good command line shows the normalising. Receiver and array names take their listed
    // case, "-s25" carries its value attached, and "SKIP" becomes "skip". The "--" ends the
    // options, so "-odd.mdb" is taken as the database.
    ASSERT_EQ(parse_batch_arguments({"-r", "ipr-12", "--array=gradient array", "-s25", "--channels=1,3",
                                     "--duplicates=SKIP", "--", "-odd.mdb", "a.dmp", "b.dmp"},
                                    o, error),
              kBatchOk)
        << error;
    EXPECT_EQ(o.receiver, "IPR-12");
    EXPECT_EQ(o.array_type, "Gradient Array");
    EXPECT_EQ(o.a_spacing, 25.0);
    EXPECT_EQ(o.channels, (std::vector<int>{1, 3}));
    EXPECT_EQ(o.answers.duplicates, "skip");
    EXPECT_EQ(o.database, "-odd.mdb");
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.dmp", "b.dmp"}));

    // the statistics need no receiver file
    BatchOptions stats;
    // Line names are split on commas and trimmed, so " O'Brien" loses its leading space and keeps
    // the apostrophe.
    ASSERT_EQ(parse_batch_arguments({"--statistics=Mx,M5", "--lines=100, O'Brien", "a.mdb"}, stats, error), kBatchOk)
        << error;
    EXPECT_EQ(stats.statistics, "Mx,M5");
    EXPECT_EQ(stats.lines, (std::vector<std::string>{"100", "O'Brien"}));
    EXPECT_TRUE(stats.files.empty());

    // Through the full program, a usage error goes to stderr with the program's name and a hint to
    // --help.
    const BatchRun bad = batch({"--bogus"});
    EXPECT_EQ(bad.status, kBatchUsage);
    EXPECT_EQ(bad.err, "korvel-batch: unknown option '--bogus'\nTry 'korvel-batch --help' for more information.\n");
    const BatchRun help = batch({"--help"});
    EXPECT_EQ(help.status, kBatchOk);
    // rfind from position 0 only matches at the start, so this checks that the help text begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: korvel-batch [OPTION]... DATABASE FILE...\n", 0), 0u);
    EXPECT_EQ(batch({"-V"}).out, "korvel-batch 4.01\n");
}

// Twelve names give the first ten and a count of the rest. Ten or fewer are all named, and none
// give an empty string.
TEST(BatchSummary, NamesTheFirstTenLinesUnlessAskedForAll) {
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) names.push_back(std::to_string(i * 100) + "N");
    EXPECT_EQ(summary_line_names(names, false),
              "100N, 200N, 300N, 400N, 500N, 600N, 700N, 800N, 900N, 1000N, ... and 2 more "
              "(--list-lines names them all)");
    EXPECT_EQ(summary_line_names(names, true),
              "100N, 200N, 300N, 400N, 500N, 600N, 700N, 800N, 900N, 1000N, 1100N, 1200N");
    names.resize(10);
    EXPECT_EQ(summary_line_names(names, false), "100N, 200N, 300N, 400N, 500N, 600N, 700N, 800N, 900N, 1000N");
    EXPECT_EQ(summary_line_names({}, false), "");

    BatchOptions o;
    std::string error;
    ASSERT_EQ(parse_batch_arguments({"--list-lines", "a.mdb", "a.dmp"}, o, error), kBatchOk) << error;
    // --list-lines sets list_lines, the flag the summary's tail points to for naming every line.
    EXPECT_TRUE(o.list_lines);
}

TEST(BatchProgress, StepLinesAreRateLimitedAndOnlyWithTheFlag) {
    std::FILE* err = std::tmpfile();
    BatchInteraction ui({}, "korvel-batch", err);
    ui.progress(1, 10, "Decay Curves");  // without --progress: nothing
    auto now = std::chrono::steady_clock::time_point{};
    // The clock is passed in, so the test moves time itself, 1 ms per report.
    ui.report_progress(std::chrono::milliseconds(500), [&] { return now; });
    // 2001 reports over two seconds with a 500 ms limit give five lines. The step name changes at
    // i = 1000, which is the third line printed.
    for (int i = 0; i <= 2000; ++i) {
        now += std::chrono::milliseconds(1);  // 2 s of reports, one a millisecond
        ui.progress(i, 2000, i < 1000 ? "Decay Curves" : "Applying thresholds");
    }
    std::rewind(err);
    std::vector<std::string> lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, err)) lines.emplace_back(buf);
    std::fclose(err);
    ASSERT_EQ(lines.size(), 5u);  // at 0, 0.5, 1, 1.5 and 2 s
    EXPECT_EQ(lines[0], "korvel-batch: Decay Curves: 0 of 2000\n");
    EXPECT_EQ(lines[2], "korvel-batch: Applying thresholds: 1000 of 2000\n");
}

TEST_F(BatchTest, CreateImportAndSummary) {
    // Two receiver files go into a new survey made from survey_dd.iph. With -q the summary still
    // goes to stdout, and stderr stays empty.
    const BatchRun r = batch({"-q", "--create", data("survey_dd.iph"), mdb, data("dd_two_lines.dmp"), data("rejected.dmp")});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, mdb + ": 2 files imported\n"
                           "  readings stored   32 (5 skipped)\n"
                           "  survey lines      3  100N, 125, 200N\n"
                           "  survey readings   32 (5 skipped)\n"
                           "  survey files      2\n");
    // One mask-flag row per stored reading.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Mask Flag Table]"), 32);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Ordinate Table]"), 20);
    // Creating the survey also writes a header file beside the database, named after it.
    EXPECT_TRUE(fs::exists(dir / "grid.iph"));

    // An existing line needs --append; the refusal names the flag and the
    // run stores nothing.
    const BatchRun again = batch({mdb, data("dd_two_lines.dmp")});
    EXPECT_EQ(again.status, kBatchFailed);
    EXPECT_NE(again.err.find("line 100N is already in the survey; give --append to add readings to it"),
              std::string::npos)
        << again.err;
    // The refused run changed nothing: the table still holds only the first run's 32 readings.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 32);

    // Quiet runs still say why a file was not imported, and only then.
    const BatchRun quiet = batch({"-q", mdb, data("dd_two_lines.dmp")});
    EXPECT_EQ(quiet.status, kBatchFailed);
    // The refusal comes first on stderr, and the file is then named as not imported.
    EXPECT_EQ(quiet.err.rfind("korvel-batch: line 100N is already in the survey; give --append to add readings to it\n", 0), 0u)
        << quiet.err;
    EXPECT_NE(quiet.err.find(data("dd_two_lines.dmp") + ": not imported; nothing of this run was stored\n"),
              std::string::npos);
    const BatchRun quiet_damage = batch({"-q", "--append", mdb, data("dd_two_lines.dmp"), data("bad_vp.dmp")});
    EXPECT_EQ(quiet_damage.status, kBatchFailed);
    EXPECT_NE(quiet_damage.err.find("Vp is not numeric abc"), std::string::npos) << quiet_damage.err;
    EXPECT_EQ(quiet_damage.err.find("100N"), std::string::npos) << quiet_damage.err;  // the good file's notes

    // A good file then a damaged one: neither is kept.
    const BatchRun mixed = batch({"--append", mdb, data("dd_two_lines.dmp"), data("bad_vp.dmp")});
    EXPECT_EQ(mixed.status, kBatchFailed);
    EXPECT_NE(mixed.err.find("Vp is not numeric abc"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("bad_vp.dmp: not imported; nothing of this run was stored"), std::string::npos);
    // Neither count moved, so the good file's rows were discarded along with the damaged file's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 32);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Survey Data Files]"), 2);

    const BatchRun appended = batch({"-q", "--append", mdb, data("dd_two_lines.dmp")});
    ASSERT_EQ(appended.status, kBatchOk) << appended.err;
    // With --append the same dump adds 24 readings (56 − 32) to lines already listed, so the line
    // list stays at 3.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 56);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Line List Table]"), 3);
}

TEST_F(BatchTest, FailedCreateLeavesNoDatabase) {
    // The dump's receiver differs from the header's, so the run fails and the database it began is
    // removed.
    const BatchRun r = batch({"-c", data("survey_dd.iph"), mdb, data("receiver_change.dmp")});
    EXPECT_EQ(r.status, kBatchFailed);
    EXPECT_NE(r.err.find("The receiver type has changed from IPR-12 to IPR-11"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(mdb));

    struct Case { std::vector<std::string> args; std::string error; };
    // Each failure below is one line on stderr, and none of them leaves a database behind.
    const Case cases[] = {
        {{mdb, data("dd_two_lines.dmp")}, "korvel-batch: " + mdb + ": no such survey database\n"},
        {{"-c", data("survey_dd.iph"), mdb, data("missing.dmp")},
         "korvel-batch: " + data("missing.dmp") + ": That file does not exist\n"},
        {{"-c", data("survey_dd.iph"), "--override-a-spacing", mdb, data("dd_two_lines.dmp")},
         "korvel-batch: The a-spacing override has not been implemented for this survey configuration\n"},
    };
    for (const auto& c : cases) {
        const BatchRun f = batch(c.args);
        EXPECT_EQ(f.status, kBatchFailed);
        EXPECT_EQ(f.err, c.error);
        EXPECT_FALSE(fs::exists(mdb));
    }
}

TEST_F(BatchTest, ElrecFilesAreScannedThenStoredAndNeverDoubled) {
    // The macro and the name are string literals, so they join at compile time.
    const std::string elrec = KORVEL_TEST_DATA "/elrec_lines.asc";
    const BatchRun r = batch({"-q", "-c", data("survey_dd.iph"), "-r", "elrec 6", mdb, elrec});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 5);
    // One of the five readings is stored with the SKPF field mask.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE FieldMask = 'SKPF'"), 1);

    // The same file again: refused without an answer, skipped with one.
    const BatchRun refused = batch({"--append", "-r", "ELREC 6", mdb, elrec});
    EXPECT_EQ(refused.status, kBatchFailed);
    EXPECT_NE(refused.err.find("give --duplicates=replace or --duplicates=skip"), std::string::npos) << refused.err;
    // With --duplicates=skip the repeat succeeds but adds nothing.
    const BatchRun skipped = batch({"-q", "--append", "--duplicates=skip", "-r", "ELREC 6", mdb, elrec});
    ASSERT_EQ(skipped.status, kBatchOk) << skipped.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 5);

    // The scan's N-level question: refused unless --accept-warnings.
    const std::string far = KORVEL_TEST_DATA "/elrec_far.asc";
    // The far file raises an N-level warning. Without --accept-warnings the run fails; with it,
    // the reading is stored with NLevel 20.
    const BatchRun no = batch({"--append", "-r", "ELREC 6", mdb, far});
    EXPECT_EQ(no.status, kBatchFailed);
    EXPECT_NE(no.err.find("The N level on line  1 is  20"), std::string::npos) << no.err;
    const BatchRun yes = batch({"-q", "--append", "--accept-warnings", "-r", "ELREC 6", mdb, far});
    ASSERT_EQ(yes.status, kBatchOk) << yes.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE NLevel = 20"), 1);
}

TEST_F(BatchTest, GeoterrexFilesWhateverTheReceiver) {
    // A Geoterrex file and a dump together under -r GDP-32 fail, and the created database is
    // removed.
    const BatchRun r =
        batch({"-q", "-c", data("survey_dd.iph"), "-r", "GDP-32", mdb, data("dd.gtx"), data("dd_two_lines.dmp")});
    EXPECT_EQ(r.status, kBatchFailed);  // the dump needs its own receiver
    EXPECT_FALSE(fs::exists(mdb));

    const BatchRun ok = batch({"-q", "-c", data("survey_dd.iph"), "-r", "GDP-32", mdb, data("dd.gtx")});
    ASSERT_EQ(ok.status, kBatchOk) << ok.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Ordinate Table]"), 9);
    // A re-import asks about duplicates: refused without --duplicates,
    // replaced in place with it.
    EXPECT_EQ(batch({"-q", "--append", mdb, data("dd.gtx")}).status, kBatchFailed);
    const BatchRun again = batch({"-q", "--append", "--duplicates=replace", mdb, data("dd.gtx")});
    ASSERT_EQ(again.status, kBatchOk) << again.err;
    // Replacing keeps the count at 3, so the readings were overwritten rather than added.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 3);
}

TEST_F(BatchTest, GeosoftFilesWithAColumnDefinitionsFile) {
    const std::string columns = (dir / "columns.gdf").string();
    // A definitions file: its marker line, then one definition that maps the RES column to the
    // SelfPotential field.
    std::FILE* f = std::fopen(columns.c_str(), "wb");
    std::fputs("KORVEL GEOSOFT COLUMN DEFINITIONS\nRES,2,SelfPotential\n", f);
    std::fclose(f);
    const BatchRun r = batch({"-q", "-c", data("survey_dd.iph"), "--geosoft-columns=" + columns, mdb,
                              data("own_dd.dat")});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 4);
    // The mapped column's value arrives in SelfPotential for exactly one reading.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE SelfPotential > 94 AND SelfPotential < 95"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Line List Table]"), 2);

    // The pseudosection files of a line are one selection.
    const BatchRun ps = batch({"-q", "--append", mdb, data("L100.RES"), data("L100.CHG")});
    ASSERT_EQ(ps.status, kBatchOk) << ps.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 6);  // two new cells
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Survey Data Files]"), 3);

    const BatchRun bad = batch({"--append", "--geosoft-columns=" + data("missing.gdf"), mdb, data("own_dd.dat")});
    EXPECT_EQ(bad.status, kBatchFailed);
    EXPECT_NE(bad.err.find("The definitions file could not be read"), std::string::npos) << bad.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 6);
    // --harmonics=7 is refused as a usage error.
    EXPECT_EQ(batch({"--harmonics=7", mdb, data("own_dd.dat")}).status, kBatchUsage);
}

// survey_dd.iph with one line's value replaced, written beside the survey.
std::string header_with(const fs::path& dir, const std::string& label, const std::string& value) {
    // The value runs from two characters past the label's colon up to the CR LF. So the file must
    // have ": " after the label and CR LF line ends. For " Survey Cost ", the text after ": " on
    // that line becomes 12x.
    std::ifstream in(data("survey_dd.iph"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    const auto colon = text.find(':', at);
    text.replace(colon + 2, text.find("\r\n", colon) - colon - 2, value);
    // Each call writes the same changed.iph, replacing the one before.
    const fs::path path = dir / "changed.iph";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

TEST_F(BatchTest, CreateFromHeaderFileValues) {
    // A pole-dipole survey takes the Geosoft plot points by default.
    ASSERT_EQ(batch({"-c", header_with(dir, " Array type ", "Pole-Dipole"), mdb}).status, kBatchOk);
    {
        Database db;
        db.open(mdb);
        EXPECT_EQ(db.scalar("SELECT SurveyPlotPointMethod FROM [Survey Header]").as_text(), "Geosoft");
    }
    // Removed so the next -c finds no database in the way.
    fs::remove(mdb);
    // A value its field cannot take: the header file is not read, nothing is created.
    const BatchRun bad = batch({"-c", header_with(dir, " Survey Cost ", "12x"), mdb});
    EXPECT_EQ(bad.status, kBatchFailed);
    EXPECT_NE(bad.err.find("Could not read survey header data from file"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(mdb));
}

// Every definition and every row of a survey file, in a fixed order.
std::string survey_dump(const std::string& path) {
    // sqlite_schema lists every table, index and other definition with its SQL. Then each table's
    // rows follow in rowid order, each value ending in '|' and nulls written as NULL. Two equal
    // dumps therefore mean equal structure and equal content.
    Database db;
    db.open(path);
    std::string out;
    for (const auto& row : db.query("SELECT type, name, sql FROM sqlite_schema ORDER BY type, name"))
        out += row[0].as_text_or("") + " " + row[1].as_text_or("") + ": " + row[2].as_text_or("") + "\n";
    for (const auto& table : db.query("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
        out += "[" + table[0].as_text() + "]\n";
        for (const auto& row : db.query("SELECT * FROM [" + table[0].as_text() + "] ORDER BY rowid")) {
            for (const auto& v : row) out += v.as_text_or("NULL") + "|";
            out += "\n";
        }
    }
    return out;
}

// New lines are taken as the file names them, as the batch program does.
struct AcceptLines : ImportHooks {
    // Returning true without touching the flags takes each line as new, never appending or
    // cancelling.
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// The program's New Database and first import, at the core, against
// korvel-batch -c and an import: the same survey file either way.
TEST_F(BatchTest, CreateAndImportMakeTheSameFileAsTheProgram) {
    const std::string gui = (dir / "gui.mdb").string();
    ShellState shell;
    SurveyDatabase sdb;
    HeaderFileData header;
    std::string version;
    testing::ScriptedInteraction ui;
    // read_header_file returns 0 on success; the header and thresholds it fills feed the work
    // context below.
    ASSERT_EQ(read_header_file(data("survey_dd.iph"), header, version, shell.run, ui), 0);
    LineList lines;
    LineFormFlags flags;
    SurveyWork work{shell, sdb, header.header, header.thresholds, lines, flags, ui};
    FileCommandContext files{shell, sdb, ui, {}};
    // The program's New Database path with the name "gui" in dir, which makes gui.mdb; if it
    // fails, the interaction's texts are printed.
    ASSERT_EQ(create_database_command(work, files, {"gui", dir.string()}), 0) << ::testing::PrintToString(ui.texts());
    // The record sets are closed before the connection itself.
    close_standing_record_sets(sdb.sets);
    sdb.db.close();

    const BatchRun created = batch({"-c", data("survey_dd.iph"), mdb});
    ASSERT_EQ(created.status, kBatchOk) << created.err;
    const std::string first = survey_dump(gui);
    // The same header file goes through the program's code and through korvel-batch, and the two
    // dumps must match exactly.
    EXPECT_EQ(survey_dump(mdb), first);
    // The open procedure's rows and columns are there.
    EXPECT_NE(first.find("DC_Method"), std::string::npos);
    EXPECT_NE(first.find("FileID"), std::string::npos);

    // The first import: the data-type columns, then the file.
    shell.run.database_path = gui;
    ASSERT_EQ(open_database(sdb, shell.run, ui), 0);
    survey_texts_from_header(shell.run, header.header);
    ASSERT_EQ(add_data_type_columns(sdb, shell.run, ui), 0);
    ImportState im;
    im.survey_a_spacing = header.header.a_spacing;
    im.import_file_path = data("dd_two_lines.dmp");
    WindowTable windows;
    AcceptLines hooks;
    ImportContext ctx{sdb.db, shell.run, header.header, lines, windows, im, ui, hooks};
    ctx.survey_database = &sdb;
    ASSERT_EQ(import_ipr_file(ctx), kImportStored) << ::testing::PrintToString(ui.texts());
    close_standing_record_sets(sdb.sets);
    sdb.db.close();

    // No --append is needed: mdb was created without files, so the dump's lines are new there.
    const BatchRun imported = batch({"-q", mdb, data("dd_two_lines.dmp")});
    ASSERT_EQ(imported.status, kBatchOk) << imported.err;
    // The processing log keeps the moment each import ran, which may fall in
    // different seconds for the two; every other value must be the same.
    const auto without_run_times = [](const std::string& dump) {
        std::istringstream in(dump);
        std::string out, row;
        bool processing = false;
        while (std::getline(in, row)) {
            if (!row.empty() && row.front() == '[') processing = row == "[Processing Details]";
            else if (processing) row = row.substr(0, row.find_last_of('|', row.size() >= 2 ? row.size() - 2 : 0));
            out += row + '\n';
        }
        return out;
    };
    EXPECT_EQ(without_run_times(survey_dump(mdb)), without_run_times(survey_dump(gui)));
}

TEST_F(BatchTest, GdpFilesNeedTheirChoicesFromFlags) {
    // A dipole-dipole GDP file needs the coordinate convention.
    const BatchRun refused = batch({"-q", "-c", data("survey_gdp_td.iph"), mdb, data("dd_td.raw")});
    EXPECT_EQ(refused.status, kBatchFailed);
    EXPECT_EQ(refused.err, "korvel-batch: The input coordinate convention has not been specified; give "
                           "--convention=lowest, centre, highest or closest\n");
    EXPECT_FALSE(fs::exists(mdb));

    // With --convention=centre both files import: 9 readings are stored and one is skipped, all at
    // base frequency 2000.
    const BatchRun td = batch({"-q", "--convention=centre", "-c", data("survey_gdp_td.iph"), mdb, data("dd_td.raw"),
                               data("dd_td_skip.raw")});
    ASSERT_EQ(td.status, kBatchOk) << td.err;
    EXPECT_EQ(td.out, mdb + ": 2 files imported\n"
                            "  readings stored   9 (1 skipped)\n"
                            "  survey lines      2  100N, 200N\n"
                            "  survey readings   9 (1 skipped)\n"
                            "  survey files      2\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Ordinate Table]"), 19);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE BaseFrequency = 2000"), 9);
}

TEST_F(BatchTest, RipLocationsFromFlags) {
    // Each line of the GDP header is copied, except the lines whose label starts them, which are
    // set to array type RIP and a-spacing 50.
    const std::string iph = (dir / "rip.iph").string();
    {
        std::ifstream in(data("survey_gdp_td.iph"));
        std::ofstream out(iph);
        for (std::string line; std::getline(in, line);) {
            if (line.find(" Array type ") == 0) line = " Array type                 : RIP";
            if (line.find(" A Spacing ") == 0) line = " A Spacing                  : 50";
            out << line << "\n";
        }
    }
    const BatchRun missing = batch({"-c", iph, mdb, data("rip_td.raw")});
    EXPECT_EQ(missing.status, kBatchFailed);
    // With no location files, the create fails and nothing is left.
    EXPECT_NE(missing.err.find("No location information was found for Transmitter ID :  5"), std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(mdb));

    // The transmitter file is given as a separate argument and the receiver file with "="; both
    // forms are accepted.
    const BatchRun r = batch({"-q", "--transmitters", data("rip_tx.txc"), "--receivers=" + data("rip_rx.stn"), "-c",
                              iph, mdb, data("rip_td.raw")});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    // Four readings carry transmitter ID 5, and two receiver locations are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE TxID = 5"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Receiver Location Table]"), 2);

    // Giving only the transmitter file, against the survey just made, fails.
    const BatchRun wrong = batch({"--transmitters", data("rip_tx.txc"), mdb, data("rip_td.raw")});
    EXPECT_EQ(wrong.status, kBatchFailed);
}

TEST_F(BatchTest, GdpFrequencyChoice) {
    const std::vector<std::string> base = {"-q", "--convention=lowest", "-c", data("survey_gdp_cr.iph"), mdb};
    // Extra flags go before the shared arguments, and the two-frequency file goes last.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = extra;
        args.insert(args.end(), base.begin(), base.end());
        args.push_back(data("cr_two_freq.raw"));
        return batch(args);
    };
    // With no choice made, the run names the frequencies in the file and the two ways to choose.
    const BatchRun refused = with({});
    EXPECT_EQ(refused.status, kBatchFailed);
    EXPECT_EQ(refused.err, "korvel-batch: " + data("cr_two_freq.raw") +
                               ": holds several frequencies (0.5Hz, 4.0Hz); give --base-frequency=HZ to import one "
                               "of them or --every-frequency\n");
    EXPECT_FALSE(fs::exists(mdb));

    const BatchRun four = with({"--base-frequency=4"});
    ASSERT_EQ(four.status, kBatchOk) << four.err;
    // Only the readings at 4 Hz are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE BaseFrequency = 4"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 2);
    // Removed so the next run can create the survey again with -c.
    fs::remove(mdb);

    const BatchRun every = with({"--every-frequency"});
    ASSERT_EQ(every.status, kBatchOk) << every.err;
    // With --every-frequency the readings at both frequencies are stored, 4 in all.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 4);

    BatchOptions o;
    std::string error;
    // The two frequency flags together are refused, and an unknown convention is refused with its
    // own message.
    EXPECT_EQ(parse_batch_arguments({"--every-frequency", "--base-frequency=2", "a.mdb", "f"}, o, error), kBatchUsage);
    EXPECT_EQ(parse_batch_arguments({"--convention=middle", "a.mdb", "f"}, o, error), kBatchUsage);
    EXPECT_EQ(error, "--convention takes lowest, centre, highest or closest, not 'middle'");
}

TEST_F(BatchTest, HuntecFilesAreStoredAndARepeatIsSkipped) {
    const std::string file = KORVEL_TEST_DATA "/huntec_dd.dat";
    // Receiver names match whatever their case: "huntec mk iv" here, "HUNTEC MK IV" below.
    const BatchRun r = batch({"-q", "-c", data("survey_dd.iph"), "-r", "huntec mk iv", mdb, file});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE BaseFrequency = 2000"), 4);
    // The same file again with --duplicates=skip still leaves 4 readings.
    const BatchRun again = batch({"-q", "--append", "--duplicates=skip", "-r", "HUNTEC MK IV", mdb, file});
    ASSERT_EQ(again.status, kBatchOk) << again.err;
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table]"), 4);
}

TEST_F(BatchTest, DecayCurvesAtImportAndOnRequest) {
    ASSERT_EQ(batch({"-q", "--create", data("survey_dd.iph"), mdb, data("dd_two_lines.dmp")}).status, kBatchOk);
    // The import fitted every reading of the lines it stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayMisfit IS NULL OR DecayDeviation IS NULL "
                    "OR DecayAmplitude IS NULL OR DecayExponent IS NULL"),
              0);
    // At least one reading has a misfit above -99999.
    const long long fitted = count("SELECT COUNT(*) FROM [Readings Data Table] WHERE DecayMisfit > -99999");
    EXPECT_GT(fitted, 0);
    std::vector<std::vector<Value>> at_import;
    {
        Database db;
        db.open(mdb);
        // The import's four values are kept, then two of the columns are cleared so --decay has
        // something to refill.
        at_import = db.query("SELECT DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent FROM "
                             "[Readings Data Table] ORDER BY ID");
        db.execute("UPDATE [Readings Data Table] SET DecayMisfit = NULL, DecayDeviation = NULL");
    }
    // --decay: the whole survey again, with no file.
    const BatchRun r = batch({"-q", "--decay", mdb});
    ASSERT_EQ(r.status, kBatchOk) << r.err;
    // The summary counts every reading in the survey, and the refit must give back exactly the
    // import's values.
    EXPECT_NE(r.out.find("  decay curves      " + std::to_string(count("SELECT COUNT(*) FROM [Readings Data Table]")) +
                         " readings\n"),
              std::string::npos)
        << r.out;
    {
        Database db;
        db.open(mdb);
        EXPECT_EQ(db.query("SELECT DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent FROM "
                           "[Readings Data Table] ORDER BY ID"),
                  at_import);
    }
}

// --sting-ip-seconds reads a SuperSting file's slot readings in seconds:
// the stored windows and totals are 1000 times the ms reading's.
TEST_F(BatchTest, StingSlotReadingsInSecondsWhenAsked) {
    std::vector<double> totals[2];
    // Two runs, each into a fresh database. The first reads the slot values in ms and the second
    // with --sting-ip-seconds; --new= creates the survey with no header file given.
    for (int seconds = 0; seconds < 2; ++seconds) {
        fs::remove(mdb);
        std::vector<std::string> args = {"-q", "--new=" + mdb, data("sting_ip_feet.stg")};
        if (seconds) args.push_back("--sting-ip-seconds");
        const BatchRun r = batch(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Database db;
        db.open(mdb);
        for (const auto& row : db.query("SELECT TotalChargeability FROM [Readings Data Table] ORDER BY ID"))
            totals[seconds].push_back(row[0].as_double());
    }
    ASSERT_EQ(totals[0].size(), 2u);
    // In the ms run, the first row's total is 12.
    EXPECT_NEAR(totals[0][0], 12, 1e-4);
    ASSERT_EQ(totals[1].size(), totals[0].size());
    // Each total from the seconds run must be 1000 times its ms total, to within 0.1 percent.
    for (std::size_t i = 0; i < totals[0].size(); ++i)
        EXPECT_NEAR(totals[1][i], 1000 * totals[0][i], 1e-3 * std::fabs(totals[1][i])) << i;
}

}  // namespace
}  // namespace korvel
