// A survey copied between a file and a server: exact both ways, refusing an
// existing target, and leaving nothing half made when stopped or refused.
// The server half needs the test server (KORVEL_TEST_PG_URL, started by
// scripts/test.sh); without it those tests are skipped.

#include "database/engine.h"
#include "database/engine/survey_copy.h"
#include "database/jet_convert.h"
#include "scripted_interaction.h"
#include "survey_dump.h"
#include "survey_tables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvel;
using korvel::testing::exact_file_dump;
using korvel::testing::hex;

namespace {

std::string folder() {
    const fs::path dir = fs::temp_directory_path() / ("korvel_copy_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir.string();
}

std::string file_named(const std::string& name) {
    const std::string path = folder() + "/" + name;
    fs::remove(path);
    return path;
}

std::string server_address(const std::string& survey) {
    const char* url = std::getenv("KORVEL_TEST_PG_URL");
    if (!url) return "";
    return std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") + "survey=c" +
           std::to_string(::getpid()) + "_" + survey;
}

// The schemas of the test server whose name starts with this process's
// prefix (surveys and anything a copy left beside them).
std::vector<std::string> test_schemas() {
    Database db;
    const std::string probe = server_address("probe");
    db.create(probe);
    std::vector<std::string> out;
    for (const auto& row : db.query("SELECT nspname FROM pg_namespace ORDER BY nspname")) {
        const std::string name = row[0].as_text();
        if (name.rfind("c" + std::to_string(::getpid()) + "_", 0) == 0 && name.find("_probe") == std::string::npos)
            out.push_back(name);
    }
    db.execute("DROP SCHEMA [" + probe.substr(probe.rfind('=') + 1) + "] CASCADE");
    return out;
}

void drop_server_survey(const std::string& address) {
    Database db;
    try {
        db.open(address);
    } catch (const DbError&) {
        return;
    }
    db.execute("DROP SCHEMA [" + address.substr(address.rfind('=') + 1) + "] CASCADE");
}

// Every table of a survey on either engine as the program reads it through
// each column's declared type: the same text for a file and its copy on a
// server.
std::string typed_dump(const std::string& where) {
    Database db;
    db.open(where);
    std::map<std::string, std::string> tables;  // by name: the server lists them in another order
    for (const TableEntry& t : db.tables()) {
        if (t.system) continue;
        std::string& out = tables[t.name];
        const std::vector<FieldInfo> fields = db.field_info(t.name);
        std::string columns;
        for (const FieldInfo& f : fields) {
            out += "  " + f.name + " " + f.declared_type + "\n";
            columns += (columns.empty() ? "[" : ", [") + f.name + "]";
        }
        std::vector<std::string> rows;
        Statement st = db.prepare("SELECT " + columns + " FROM [" + t.name + "]");
        while (st.step()) {
            std::string row;
            for (int i = 0; i < st.column_count(); ++i) {
                if (st.is_null(i)) {
                    row += " null";
                    continue;
                }
                switch (fields[static_cast<size_t>(i)].type) {
                    case ColumnType::integer_long:
                    case ColumnType::integer_short: row += " i" + std::to_string(st.get_long(i)); break;
                    case ColumnType::single:
                    case ColumnType::double_:
                    case ColumnType::datetime: {
                        const double d = st.get_double(i);
                        row += " r" + hex(&d, sizeof d);
                        break;
                    }
                    default: {
                        std::string text = st.get_text(i);
                        // A server gives a blob in its hex text form.
                        if (st.holds(i) == Statement::Holds::blob && Database::is_server_survey(where)) {
                            std::string bytes;
                            for (size_t k = 2; k + 1 < text.size(); k += 2)
                                bytes += static_cast<char>(std::stoi(text.substr(k, 2), nullptr, 16));
                            text = bytes;
                        }
                        row += " t" + hex(text.data(), text.size());
                    }
                }
            }
            rows.push_back(row);
        }
        // Rows compared as a set of lines: order is the file's alone.
        std::sort(rows.begin(), rows.end());
        for (const std::string& r : rows) out += r + "\n";
    }
    std::string out;
    for (const auto& [name, text] : tables) out += "TABLE " + name + "\n" + text;
    return out;
}

long long row_total(const std::string& where) {
    Database db;
    db.open(where);
    long long rows = 0;
    for (const TableEntry& t : db.tables())
        if (!t.system) rows += db.scalar_long("SELECT COUNT(*) FROM [" + t.name + "]");
    return rows;
}

std::string all_bytes() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
}

// A survey file holding the program's tables with readings, and a table of
// its own with every kind of value a copy must keep: nulls, whole numbers
// at the edges, doubles that print badly, text of every sort and blobs.
std::string edge_survey(const std::string& name) {
    Database db;
    const std::string path = file_named(name);
    db.create(path);
    korvel::testing::create_survey_tables(db, true);
    db.begin();
    db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, SurveyStart) "
               "VALUES (1, 'Time Domain', 'Gradient Array', ?)",
               {Value(day_number(2004, 7, 1, 13, 45, 10))});
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, DataType) VALUES (1, '100N', 25, 'It''s \"TD\"')");
    for (int i = 1; i <= 700; ++i)
        db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, TransmitterCurrent, "
                   "ReadingDateTime, Mx, FieldMask) VALUES (?, '100N', ?, ?, ?, ?, ?, ?)",
                   {Value(i), Value(i * 12.5), Value(i % 6 + 1), Value(1.1 * i), Value(38000.25 + i / 1440.0),
                    i % 7 ? Value(0.1 * i) : Value(), Value(i % 5 ? "    " : "SKPF")});
    db.execute("CREATE TABLE [Field Notes] ([S/N] TEXT(20), [Checked] YESNO, [Count] LONG, [Small] INTEGER, "
               "[Ratio] DOUBLE, [Gain] SINGLE, [Taken] DATETIME, [Note] TEXT, [Picture] LONGBINARY)");
    sqlite3* h = db.handle();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO \"Field Notes\" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
    const double doubles[] = {0.1, -0.0, 4.9e-324, DBL_MAX, -DBL_MIN, M_PI, 1.0 / 3.0, 123456789.125, 1e22};
    const float singles[] = {0.1f, -0.0f, 1e-45f, FLT_MAX, HUGE_VALF, -HUGE_VALF, 1.0f / 3.0f, 12.5f, -3e38f};
    const long long wholes[] = {0, -1, 9223372036854775807LL, -9223372036854775807LL - 1, 4611686018427387905LL};
    const std::string texts[] = {"", "plain", "quote ' and \" and \\ backslash", "tab\tnew\nline\rend",
                                 "Zürich – 測量 ✓", "  padded  ", "NULL", "-99999"};
    const std::string bytes = all_bytes();
    for (int r = 0; r < 40; ++r) {
        auto bind_or_null = [&](int index, auto bind) {
            if ((r + index) % 9 == 0) sqlite3_bind_null(st, index);
            else bind();
        };
        bind_or_null(1, [&] { sqlite3_bind_text(st, 1, ("SN-" + std::to_string(r)).c_str(), -1, SQLITE_TRANSIENT); });
        bind_or_null(2, [&] { sqlite3_bind_int64(st, 2, r % 2 ? -1 : 0); });
        bind_or_null(3, [&] { sqlite3_bind_int64(st, 3, wholes[r % 5]); });
        bind_or_null(4, [&] { sqlite3_bind_int64(st, 4, r - 20); });
        bind_or_null(5, [&] { sqlite3_bind_double(st, 5, doubles[r % 9] * (r % 3 ? 1 : -1)); });
        bind_or_null(6, [&] { sqlite3_bind_double(st, 6, singles[r % 9]); });
        bind_or_null(7, [&] { sqlite3_bind_double(st, 7, day_number(1899 + r * 3, 1 + r % 12, 1 + r % 28, r % 24, r, 59)); });
        bind_or_null(8, [&] { sqlite3_bind_text(st, 8, texts[r % 8].data(), static_cast<int>(texts[r % 8].size()), SQLITE_TRANSIENT); });
        bind_or_null(9, [&] {
            const std::string blob = bytes.substr(static_cast<size_t>(r * 6), static_cast<size_t>(r * 3));
            sqlite3_bind_blob(st, 9, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        });
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    db.commit();
    return path;
}

class SurveyCopy : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char c : test) name_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        name_ = name_.substr(0, 30);
    }
    void TearDown() override {
        for (const std::string& a : servers_) drop_server_survey(a);
    }
    // A survey of this test's own on the test server; skips the test without one.
    std::string server(const std::string& suffix = "") {
        const std::string a = server_address(name_ + suffix);
        servers_.push_back(a);
        return a;
    }
    bool has_server() const { return std::getenv("KORVEL_TEST_PG_URL") != nullptr; }

    std::string name_;
    std::vector<std::string> servers_;
    korvel::testing::ScriptedInteraction ui_;
};

#define NEEDS_SERVER() \
    if (!has_server()) GTEST_SKIP() << "no test server: scripts/test.sh starts one"

TEST_F(SurveyCopy, FileToServerAndBackKeepsEveryTableAndValue) {
    NEEDS_SERVER();
    const std::string file = edge_survey("edge.mdb");
    const std::string on_server = server();
    const SurveyCopyResult there = copy_survey(file, on_server, false, ui_);
    ASSERT_EQ(there.status, SurveyCopyResult::Status::done) << there.error;
    EXPECT_EQ(there.rows, row_total(file));
    EXPECT_GE(there.rows, 742);
    // The server holds what the program reads from the file, column by column.
    EXPECT_EQ(typed_dump(on_server), typed_dump(file));

    const std::string back = file_named("back.mdb");
    const SurveyCopyResult home = copy_survey(on_server, back, false, ui_);
    ASSERT_EQ(home.status, SurveyCopyResult::Status::done) << home.error;
    EXPECT_EQ(home.tables, there.tables);
    EXPECT_EQ(home.rows, there.rows);
    EXPECT_EQ(exact_file_dump(back), exact_file_dump(file));
    EXPECT_FALSE(fs::exists(back + ".partial"));

    // Progress named each table, "k of K", and counted its rows.
    bool named = false;
    for (const auto& p : ui_.progress_reports()) named = named || p.total > 0;
    EXPECT_TRUE(named);
}

// The real databases of the home platform, converted, go to the server
// and back unchanged.
TEST_F(SurveyCopy, ConvertedJetDatabasesMakeTheRoundTripExactly) {
    NEEDS_SERVER();
    for (const char* jet : {"nwind.mdb", "DateTestDatabase.mdb"}) {
        SCOPED_TRACE(jet);
        const std::string file = file_named(std::string("converted_") + jet);
        const ConversionResult c = convert_jet_database(std::string(KORVEL_JET_DATA) + "/" + jet, file, ui_);
        ASSERT_EQ(c.status, ConversionResult::Status::converted) << c.message;
        const std::string on_server = server(jet[0] == 'n' ? "_n" : "_d");
        const SurveyCopyResult there = copy_survey(file, on_server, false, ui_);
        ASSERT_EQ(there.status, SurveyCopyResult::Status::done) << there.error;
        EXPECT_EQ(there.tables, c.tables);
        EXPECT_EQ(there.rows, c.rows);
        const std::string back = file_named(std::string("back_") + jet);
        ASSERT_EQ(copy_survey(on_server, back, false, ui_).status, SurveyCopyResult::Status::done);
        EXPECT_EQ(exact_file_dump(back), exact_file_dump(file));
    }
}

TEST_F(SurveyCopy, AnExistingTargetIsReplacedOnlyWhenAsked) {
    NEEDS_SERVER();
    const std::string file = edge_survey("first.mdb");
    const std::string on_server = server();
    ASSERT_EQ(copy_survey(file, on_server, false, ui_).status, SurveyCopyResult::Status::done);

    // A second survey, smaller, is refused on the server's survey and on a file.
    Database other;
    const std::string small = file_named("small.mdb");
    other.create(small);
    other.execute("CREATE TABLE [Only] (ID LONG)");
    other.execute("INSERT INTO [Only] (ID) VALUES (7)");
    other.close();
    const std::string before = typed_dump(on_server);
    const SurveyCopyResult refused = copy_survey(small, on_server, false, ui_);
    EXPECT_EQ(refused.status, SurveyCopyResult::Status::target_exists);
    EXPECT_EQ(typed_dump(on_server), before);
    const std::string small_before = exact_file_dump(small);
    EXPECT_EQ(copy_survey(on_server, small, false, ui_).status, SurveyCopyResult::Status::target_exists);
    EXPECT_EQ(exact_file_dump(small), small_before);

    // With overwrite, each target becomes the copy.
    ASSERT_EQ(copy_survey(small, on_server, true, ui_).status, SurveyCopyResult::Status::done);
    EXPECT_EQ(typed_dump(on_server), typed_dump(small));
    ASSERT_EQ(copy_survey(on_server, file, true, ui_).status, SurveyCopyResult::Status::done);
    EXPECT_EQ(exact_file_dump(file), exact_file_dump(small));
    // Nothing is left beside the survey on the server.
    EXPECT_EQ(test_schemas(), std::vector<std::string>{on_server.substr(on_server.rfind('=') + 1)});
}

// A value the server cannot keep in the column (text in a whole-number
// column, which a survey file lets through) fails the copy at that table;
// whichever table it is in, nothing is left on the server and a survey
// that was there stays as it was.
TEST_F(SurveyCopy, ARefusedRowLeavesTheServerAsItWas) {
    NEEDS_SERVER();
    const std::string on_server = server();
    const std::string kept = edge_survey("kept.mdb");
    ASSERT_EQ(copy_survey(kept, on_server, false, ui_).status, SurveyCopyResult::Status::done);
    const std::string before = typed_dump(on_server);
    for (const char* table : {"Survey Header", "Readings Data Table", "Field Notes"}) {
        SCOPED_TRACE(table);
        const std::string bad = edge_survey("bad.mdb");
        {
            Database db;
            db.open(bad);
            const std::string column = std::string(table) == "Field Notes" ? "Count" : "ID";
            db.execute("UPDATE [" + std::string(table) + "] SET [" + column + "] = 'not a number' WHERE rowid = "
                       "(SELECT MAX(rowid) FROM [" + std::string(table) + "])");
        }
        for (bool overwrite : {false, true}) {
            const std::string fresh = server("_fresh");
            const SurveyCopyResult r = copy_survey(bad, overwrite ? on_server : fresh, overwrite, ui_);
            EXPECT_EQ(r.status, SurveyCopyResult::Status::failed);
            EXPECT_NE(r.error.find("The table " + std::string(table) + " could not be copied"), std::string::npos)
                << r.error;
            EXPECT_EQ(typed_dump(on_server), before);
            EXPECT_EQ(test_schemas(), std::vector<std::string>{on_server.substr(on_server.rfind('=') + 1)});
        }
    }
}

// Esc at each turn of the event loop stops the copy there: the target is
// as before (absent, or the survey already there).
// A survey read from a server is stopped there too, in a read or between
// two.
TEST_F(SurveyCopy, EscAtEveryTurnLeavesTheTargetAsItWas) {
    const std::string file = edge_survey("esc.mdb");
    std::vector<std::pair<std::string, std::string>> copies = {{file, file_named("esc_copy.mdb")}};
    if (has_server()) {
        const std::string on_server = server();
        copies.emplace_back(file, on_server);
        copies.emplace_back(on_server, file_named("esc_from_server.mdb"));
    }
    for (const auto& [source, target] : copies) {
        SCOPED_TRACE(source + " to " + target);
        korvel::testing::ScriptedInteraction first;
        ASSERT_EQ(copy_survey(source, target, false, first).status, SurveyCopyResult::Status::done);
        const std::string kept = typed_dump(target);
        // Esc at turn 1, 2, ... until a copy has fewer turns than that and
        // ends (the turns follow the clock, so their number varies a little).
        auto stop_at_each_turn = [&](const std::function<void(long long)>& as_before) {
            long long at = 1;
            for (;; ++at) {
                korvel::testing::ScriptedInteraction ui;
                bool stop = false;
                ui.on_yield = [&] { stop = stop || ui.yields >= at; };
                const SurveyCopyResult r = copy_survey(source, target, true, ui, &stop);
                if (r.status == SurveyCopyResult::Status::done) break;
                ASSERT_EQ(r.status, SurveyCopyResult::Status::stopped) << "turn " << at << ": " << r.error;
                EXPECT_FALSE(fs::exists(target + ".partial"));
                as_before(at);
            }
            EXPECT_GT(at, 3);
        };
        // Over the survey that was there.
        stop_at_each_turn([&](long long at) { EXPECT_EQ(typed_dump(target), kept) << "turn " << at; });
        // Where there was none.
        if (Database::is_server_survey(target)) drop_server_survey(target);
        else fs::remove(target);
        stop_at_each_turn([&](long long at) {
            if (Database::is_server_survey(target)) EXPECT_TRUE(test_schemas().empty()) << "turn " << at;
            else EXPECT_FALSE(fs::exists(target)) << "turn " << at;
        });
    }
}

// A survey on a server is copied as it stood when the copy began, though a
// crew commits changes to it while the copy runs; a table longer than one
// read from the server arrives whole and in its stored order.
TEST_F(SurveyCopy, AServerSurveyIsCopiedAsItStoodWhenTheCopyBegan) {
    NEEDS_SERVER();
    const std::string file = edge_survey("snapshot.mdb");
    {
        Database db;
        db.open(file);
        db.begin();
        db.execute("CREATE TABLE [Long Table] (ID LONG, Ratio DOUBLE, Note TEXT(20))");
        Statement add = db.prepare("INSERT INTO [Long Table] (ID, Ratio, Note) VALUES (?, ?, ?)");
        // IDs out of order: the copy keeps the order the rows were stored in.
        for (long long i = 1; i <= 10000; ++i) {
            add.reset(true);
            add.bind(1, i * 7919 % 10007).bind(2, 1.0 / static_cast<double>(i)).bind(3, "n" + std::to_string(i));
            add.execute();
        }
        db.commit();
    }
    const std::string on_server = server();
    ASSERT_EQ(copy_survey(file, on_server, false, ui_).status, SurveyCopyResult::Status::done);

    korvel::testing::ScriptedInteraction ui;
    bool crew_committed = false;
    long long deleted = 0;
    ui.on_yield = [&] {
        if (crew_committed) return;
        crew_committed = true;
        Database crew;
        crew.open(on_server);
        crew.begin();
        crew.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine) VALUES (99999, '200N')");
        crew.execute("DELETE FROM [Long Table] WHERE ID < 5000");
        deleted = crew.changes();
        crew.execute("UPDATE [Field Notes] SET [Note] = 'changed'");
        crew.commit();
    };
    const std::string back = file_named("snapshot_back.mdb");
    const SurveyCopyResult r = copy_survey(on_server, back, false, ui);
    ASSERT_EQ(r.status, SurveyCopyResult::Status::done) << r.error;
    ASSERT_TRUE(crew_committed);
    EXPECT_EQ(exact_file_dump(back), exact_file_dump(file));
    Database now;
    now.open(on_server);
    EXPECT_GT(deleted, 0);
    EXPECT_EQ(now.scalar_long("SELECT COUNT(*) FROM [Long Table]"), 10000 - deleted);
}

TEST_F(SurveyCopy, RefusesMissingSourcesAndItself) {
    const std::string missing = file_named("missing.mdb");
    const std::string target = file_named("target.mdb");
    SurveyCopyResult r = copy_survey(missing, target, false, ui_);
    EXPECT_EQ(r.status, SurveyCopyResult::Status::failed);
    EXPECT_NE(r.error.find("could not be opened"), std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(target));
    const std::string file = edge_survey("self.mdb");
    const std::string before = exact_file_dump(file);
    r = copy_survey(file, file, true, ui_);
    EXPECT_EQ(r.status, SurveyCopyResult::Status::failed);
    EXPECT_EQ(exact_file_dump(file), before);
}

}  // namespace
