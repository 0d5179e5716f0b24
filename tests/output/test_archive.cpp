// The archive read back: a survey imported from a receiver file, written as
// an archive and rebuilt, table by table; an archive of the named columns
// only; its dates; and the import command the window and korvel-batch share.
#include "output_survey.h"

#include "database/lifecycle.h"
#include "import/batch_import.h"
#include "output/archive.h"
#include "output/batch_command.h"
#include "output/batch_export.h"
#include "output/output_file.h"
#include "qc/batch_masks.h"
#include "shell/date_time.h"
#include "shell/text_utils.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kImportData = KORVEL_TEST_DATA "/../../import/data/";

struct CommandRun {
    int status = 0;
    std::string out, err;
};

std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

CommandRun batch(const std::vector<std::string>& args, const BatchSurveyStep& locations = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CommandRun r;
    r.status = korvel_batch_command(args, out, err, {}, {}, apply_batch_masks, locations);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Every row of a table over the given columns, in a fixed order.
std::vector<std::vector<Value>> table_rows(Database& db, const std::string& table,
                                           const std::vector<std::string>& columns) {
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "[" : ", [") + c + "]";
    auto rows = db.query("SELECT " + list + " FROM [" + table + "]");
    std::sort(rows.begin(), rows.end(), [](const std::vector<Value>& a, const std::vector<Value>& b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const std::string x = a[i].as_text(), y = b[i].as_text();
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    });
    return rows;
}

std::vector<std::string> lines_of(const std::string& file) { return OutputSurveyTest::lines_of(file); }

// The archive cut to its named columns, as archives without the stored
// columns are; `edit` may change each data row's fields.
void write_named_only(const std::string& full, const std::string& named,
                      const std::function<void(std::vector<std::string>&)>& edit = {}) {
    const auto lines = lines_of(full);
    std::size_t header_end = 0;
    while (header_end < lines.size() && lines[header_end] != "! End of Survey Header       !") ++header_end;
    ASSERT_LT(header_end + 2, lines.size());
    const std::vector<std::string> names = split_archive_row(lines[header_end + 2]);
    const std::size_t kept = static_cast<std::size_t>(
        std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("R.", 0) == 0; }) -
        names.begin());
    std::ofstream out(named, std::ios::binary);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < header_end + 2) {
            out << lines[i] << "\r\n";
            continue;
        }
        std::vector<std::string> f = split_archive_row(lines[i]);
        f.resize(std::min(f.size(), kept));
        if (edit && i > header_end + 3 && f.size() > 1 && !f[1].empty()) edit(f);
        std::string row;
        for (std::size_t k = 0; k < f.size(); ++k) row += (k ? "," : "") + archive_field(f[k]);
        out << row << "\r\n";
    }
}

class ArchiveOfAnImport : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("korvel_archive_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        mdb = (dir / "grid.mdb").string();
        archive = (dir / "grid.ipa").string();
        const CommandRun r = batch({"-q", "-c", kImportData + "survey_dd.iph", mdb, kImportData + "dd_two_lines.dmp",
                                    kImportData + "rejected.dmp", "--export=archive:" + archive});
        ASSERT_EQ(r.status, kBatchOk) << r.err;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string mdb, archive;
};

// korvel-batch over a survey it made: what each run exits with and says.
// Every usage error exits 2 naming the values taken; a missing output
// folder is made; a header file given as a data file is named as one; xyz
// without --variables writes the main variables under one LINE header.
TEST_F(ArchiveOfAnImport, BatchRunsExitAndSayWhatTheyShould) {
    std::string line;
    {
        Database db;
        db.open(mdb);
        line = db.scalar("SELECT Line FROM [Line List Table] ORDER BY ID").as_text();
    }
    const std::string out = (dir / "out").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;     // on the error stream
        std::string written;  // a file that then exists
    };
    const Case cases[] = {
        {{"--export=xyz:" + out + "/a.xyz", "--value=Meen", mdb}, kBatchUsage, "one of Mean, Median", ""},
        {{"--export=xyz:" + out + "/a.xyz", "--variables=FOO", "--lines=" + line, mdb}, kBatchUsage,
         "unknown variable \"FOO\"; this survey takes ", ""},
        {{"--export=ubc:" + out + "/u.obs", "--ip-variable=sideways", "--lines=" + line, mdb}, kBatchUsage,
         "\"sideways\" is not one this output takes: raw or decoupled", ""},
        {{"--export=xyz:" + out + "/new/deeper/b.xyz", "--lines=" + line, mdb}, kBatchOk, "",
         out + "/new/deeper/b.xyz"},
        {{"-q", mdb, kImportData + "survey_dd.iph"}, kBatchFailed, "looks like a survey header file (*.iph)", ""},
    };
    for (const Case& c : cases) {
        const CommandRun r = batch(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << "\n" << r.err;
        if (!c.said.empty()) {
            EXPECT_THAT(r.err, HasSubstr(c.said)) << ::testing::PrintToString(c.args);
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::exists(c.written)) << c.written;
        }
    }
    EXPECT_FALSE(fs::exists(out + "/a.xyz"));
    const auto rows = lines_of(out + "/new/deeper/b.xyz");
    ASSERT_GE(rows.size(), 3u);
    EXPECT_THAT(rows[0], ::testing::StartsWith("/   LocalX    LocalY    RES_Avg "));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& l) { return l.rfind("LINE", 0) == 0; }), 1);
}

// Every table of the rebuilt survey holds what the imported one holds, but
// the data files, which name the archive now, and the failure counts of the
// last threshold application, which the next application counts again.
// Columns the rebuilt file has yet to get from the upgrade on its first
// open are not compared.
TEST_F(ArchiveOfAnImport, RebuiltSurveyHoldsEveryTableAsItWas) {
    const std::string copy = (dir / "copy.mdb").string();
    testing::ScriptedInteraction ui;
    ASSERT_EQ(build_survey_from_archive(archive, copy, ui, "4.01"), 0) << ::testing::PrintToString(ui.texts());
    Database before, after;
    before.open(mdb);
    after.open(copy);
    std::vector<std::string> tables;
    for (const auto& r : before.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
        tables.push_back(r[0].as_text());
    ASSERT_THAT(tables, ::testing::IsSupersetOf({"Readings Block Table", "Header Block Table", "Line List Table",
                                                 "Readings Data Table", "Mask Flag Table", "Survey Data Files"}));
    for (const std::string& t : tables) {
        // The rebuilt survey's log starts with its own history.
        if (t == "Survey Data Files" || t == "Processing Details") continue;
        std::vector<std::string> columns;
        std::set<std::string> rebuilt;
        for (const FieldInfo& f : after.field_info(t)) rebuilt.insert(f.name);
        for (const FieldInfo& f : before.field_info(t))
            if (rebuilt.count(f.name) && f.name.rfind("Failed_", 0) != 0) columns.push_back(f.name);
        ASSERT_FALSE(columns.empty()) << t;
        const auto b = table_rows(before, t, columns), a = table_rows(after, t, columns);
        EXPECT_EQ(b.size(), a.size()) << t;
        for (std::size_t i = 0; i < b.size() && i < a.size(); ++i) {
            if (b[i] == a[i]) continue;
            std::string x, y;
            for (const Value& v : b[i]) x += v.as_text() + "|";
            for (const Value& v : a[i]) y += v.as_text() + "|";
            ADD_FAILURE() << t << " row " << i << "\n  before: " << x << "\n  after:  " << y;
            break;
        }
    }
    EXPECT_GT(before.scalar_long("SELECT COUNT(*) FROM [Readings Block Table]"), 0);
    EXPECT_EQ(after.scalar_long("SELECT COUNT(*) FROM [Readings Block Table] WHERE TransmitterLocation IS NULL"), 0);
    // The line list keeps its order: the lines as the import met them.
    EXPECT_EQ(before.query("SELECT Line FROM [Line List Table] ORDER BY ID"),
              after.query("SELECT Line FROM [Line List Table] ORDER BY ID"));
    const auto files = after.query("SELECT SurveyFile FROM [Survey Data Files]");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0][0].as_text(), archive);
}

// An archive of the named columns only, with the two-digit dates of the
// archive layout: year-month-day, each reading's block its own base
// frequency and place, and no gain, attenuator or filter for time domain.
TEST_F(ArchiveOfAnImport, NamedColumnsOnlyReadTheirDatesAndBlocks) {
    const std::string named = (dir / "named.ipa").string(), copy = (dir / "named.mdb").string();
    const auto l = lines_of(archive);
    const auto end = std::find(l.begin(), l.end(), "! End of Survey Header       !");
    ASSERT_LT(end + 2, l.end());
    const auto names = split_archive_row(*(end + 2));
    const std::size_t date = static_cast<std::size_t>(std::find(names.begin(), names.end(), "Reading Date") - names.begin());
    ASSERT_LT(date + 1, names.size());
    write_named_only(archive, named, [&](std::vector<std::string>& f) {
        if (f.size() > date + 1) {
            f[date] = "05-06-07";
            f[date + 1] = "10-11-12";
        }
    });
    testing::ScriptedInteraction ui;
    ASSERT_EQ(build_survey_from_archive(named, copy, ui, "4.01"), 0) << ::testing::PrintToString(ui.texts());
    Database built, source;
    built.open(copy);
    source.open(mdb);
    const double june_7_2005 = *make_day_number(2005, 6, 7, 10, 11, 12);
    const auto readings = built.query("SELECT ReadingDateTime, Gain, Attenuator, Filter FROM [Readings Data Table]");
    ASSERT_FALSE(readings.empty());
    for (const auto& r : readings) {
        EXPECT_NEAR(r[0].as_double(), june_7_2005, 1e-6);
        EXPECT_EQ(r[1].as_long(), 0);
        EXPECT_FALSE(r[1].is_null());
        EXPECT_EQ(r[2].as_text(), " ");
        EXPECT_EQ(r[3].as_text(), " ");
    }
    // Each block carries its reading's time base and electrodes' places.
    const auto blocks = built.query(
        "SELECT B.BaseFrequency, R.BaseFrequency, B.TransmitterLocation, R.C1, R.C2, B.ReceiverLocation, R.P1, R.P2 "
        "FROM [Readings Block Table] AS B JOIN [Readings Data Table] AS R ON R.HeaderID = B.ID");
    ASSERT_EQ(blocks.size(), readings.size());
    const double time_base = source.scalar("SELECT BaseFrequency FROM [Readings Block Table] ORDER BY ID").as_double();
    for (const auto& b : blocks) {
        EXPECT_EQ(b[0].as_double(), b[1].as_double());
        EXPECT_EQ(b[0].as_double(), time_base);
        EXPECT_EQ(b[2].as_double(), std::min(b[3].as_double(), b[4].as_double()));
        EXPECT_EQ(b[5].as_double(), std::min(b[6].as_double(), b[7].as_double()));
    }
    EXPECT_EQ(built.query("SELECT Line FROM [Line List Table] ORDER BY ID"),
              source.query("SELECT Line FROM [Line List Table] ORDER BY ID"));
}

TEST(ArchiveDates, YearMonthDayWithTheProgramsCenturyRule) {
    struct Case {
        const char* date;
        const char* time;
        int year, month, day, hour, minute, second;
    };
    const Case good[] = {
        {"05-06-07", "10-11-12", 2005, 6, 7, 10, 11, 12},
        {"95-06-07", "", 1995, 6, 7, 0, 0, 0},
        {"29-12-31", "23-59-59", 2029, 12, 31, 23, 59, 59},
        {"30-01-01", "00-00-00", 1930, 1, 1, 0, 0, 0},
        {"2005-06-07", "01-02-03", 2005, 6, 7, 1, 2, 3},  // the four-digit years this program writes
    };
    for (const Case& c : good) {
        const auto t = archive_date_time(c.date, c.time);
        ASSERT_TRUE(t) << c.date;
        EXPECT_NEAR(*t, *make_day_number(c.year, c.month, c.day, c.hour, c.minute, c.second), 1e-9) << c.date;
    }
    for (const char* bad : {"07-06-2005", "05-13-07", "05/06/07", "", "05-06"})
        EXPECT_FALSE(archive_date_time(bad, "")) << bad;
    EXPECT_FALSE(archive_date_time("05-06-07", "10:11:12"));
}

// Esc at the last turn of the event loop while a survey is built from an
// archive: no survey file and no header file are left, the count leaves
// the status bar, and the user is told.
TEST_F(ArchiveOfAnImport, EscWhileTheSurveyIsBuiltLeavesNoSurvey) {
    testing::ScriptedInteraction ui;
    const std::string built = (dir / "built.mdb").string();
    bool stop = false;
    auto build = [&](long long esc_at) {
        const long long before = ui.yields;
        ui.on_yield = [&] {
            if (ui.yields - before >= esc_at) stop = true;
        };
        const int status = build_survey_from_archive(archive, built, ui, "4.01", &stop, std::chrono::milliseconds(0));
        ui.on_yield = nullptr;
        return std::pair{status, ui.yields - before};
    };
    const auto [status, turns] = build(std::numeric_limits<long long>::max());
    ASSERT_EQ(status, 0) << ::testing::PrintToString(ui.texts());
    ASSERT_GT(turns, 0);
    fs::remove(built);
    fs::remove(header_file_path_for(built));

    EXPECT_EQ(build(turns).first, -1);
    EXPECT_FALSE(fs::exists(built));
    EXPECT_FALSE(fs::exists(header_file_path_for(built)));
    EXPECT_THAT(ui.messages().back(), HasSubstr("cancelled (Esc)"));
    ASSERT_FALSE(ui.progress_reports().empty());
    EXPECT_EQ(ui.progress_reports().back().total, 0);
}

// "&Archive File" and --create-from-archive are one command.
TEST_F(ArchiveOfAnImport, ImportCommandChecksTheNameAndKeepsAReplacedSurveyUntilTheNewOneStands) {
    testing::ScriptedInteraction ui;
    auto named = [](std::string path) {
        return [path](const std::string&) { return std::optional<std::string>(path); };
    };
    const std::string text_copy = (dir / "grid.txt").string();
    fs::copy_file(archive, text_copy);
    EXPECT_FALSE(import_archive_file(text_copy, ui, "4.01", named(mdb)));
    EXPECT_FALSE(import_archive_file((dir / "none.ipa").string(), ui, "4.01", named(mdb)));
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"Archive file  name extension must be IPA",
                                                       "The specified archive file does not exist"}));

    // The proposal is the archive's stem; a name without extension gets ".mdb".
    std::string proposed;
    const auto built = import_archive_file(archive, ui, "4.01", [&](const std::string& p) {
        proposed = p;
        return std::optional<std::string>((dir / "fresh").string());
    });
    EXPECT_EQ(proposed, (dir / "grid.mdb").string());
    ASSERT_TRUE(built) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(*built, (dir / "fresh.mdb").string());

    // An existing survey: refused, it stays; a failed build puts it back.
    const auto size_before = fs::file_size(mdb);
    ui.answer(Answer::cancel);
    EXPECT_FALSE(import_archive_file(archive, ui, "4.01", named(mdb)));
    EXPECT_EQ(fs::file_size(mdb), size_before);
    const std::string damaged = (dir / "damaged.ipa").string();
    {
        auto l = lines_of(archive);
        l.back() = "100N,RAW,not a number";
        std::ofstream out(damaged, std::ios::binary);
        for (const auto& x : l) out << x << "\r\n";
    }
    ui.answer(Answer::yes);
    EXPECT_FALSE(import_archive_file(damaged, ui, "4.01", named(mdb)));
    EXPECT_EQ(fs::file_size(mdb), size_before);
    Database kept;
    kept.open(mdb);
    EXPECT_GT(kept.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]"), 0);
    kept.close();

    // korvel-batch asks the same question: refused without --overwrite.
    const CommandRun refused = batch({"-q", "--create-from-archive=" + archive, mdb});
    EXPECT_EQ(refused.status, kBatchFailed);
    EXPECT_THAT(refused.err, HasSubstr("That file already exists, overwrite? refused; give --overwrite"));
    const CommandRun wrong = batch({"-q", "--create-from-archive=" + text_copy, (dir / "other.mdb").string()});
    EXPECT_EQ(wrong.status, kBatchFailed);
    EXPECT_THAT(wrong.err, HasSubstr("Archive file  name extension must be IPA"));
    // A location flag that fails keeps nothing of the run: the survey the
    // archive replaced is back in its place, and a new name is left free.
    const auto failing_locations = [](Database&, Interaction&) { return 1; };
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string survey_before = bytes(mdb), header_before = bytes(header_file_path_for(mdb));
    ASSERT_FALSE(header_before.empty());
    // The same for a receiver file that cannot be imported.
    for (const CommandRun& failed :
         {batch({"-q", "--overwrite", "--create-from-archive=" + archive, mdb}, failing_locations),
          batch({"-q", "--overwrite", "--create-from-archive=" + archive, mdb, kImportData + "bad_vp.dmp"})}) {
        EXPECT_EQ(failed.status, kBatchFailed);
        EXPECT_THAT(failed.err, HasSubstr("nothing of this run was stored"));
        EXPECT_EQ(bytes(mdb), survey_before);
        EXPECT_EQ(bytes(header_file_path_for(mdb)), header_before);
        EXPECT_FALSE(fs::exists(backup_file_path(mdb)));
    }
    const std::string unused = (dir / "unused.mdb").string();
    EXPECT_EQ(batch({"-q", "--create-from-archive=" + archive, unused}, failing_locations).status, kBatchFailed);
    EXPECT_FALSE(fs::exists(unused));
    EXPECT_FALSE(fs::exists(header_file_path_for(unused)));

    const CommandRun replaced = batch({"-q", "--overwrite", "--create-from-archive=" + archive, mdb});
    EXPECT_EQ(replaced.status, kBatchOk) << replaced.err;
    EXPECT_TRUE(fs::exists(backup_file_path(mdb)));
}

}  // namespace
}  // namespace korvel
