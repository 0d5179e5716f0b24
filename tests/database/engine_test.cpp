// The engine adapter: dialect translation, values, cursors, finds, edits,
// transactions and the files it refuses.

#include "database/engine.h"
#include "database/engine/bulk_write.h"
#include "database/engine/engine_impl.h"
#include "database/engine/pg_connection.h"
#include "database/id_series.h"
#include "database/statement_yield.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

fs::path temp_file(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("korvel_db_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path p = dir / name;
    fs::remove(p);
    return p;
}

std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = temp_file(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".mdb");
        db.create(path.string());
        db.execute("CREATE TABLE [Line List Table] (ID LONG,Line TEXT(32),aSpacing SINGLE,Started DATETIME,X DOUBLE)");
        db.execute("CREATE UNIQUE INDEX [Line List Index] ON [Line List Table](ID) WITH PRIMARY");
    }
    void add_line(long id, const std::string& line, double a = 25.0) {
        db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, X) VALUES (?, ?, ?, ?)",
                   {Value(id), Value(line), Value(a), Value(a)});
    }
    fs::path path;
    Database db;
};

// The store's engine tests that run on each engine: a survey file, and a
// survey on the test server that scripts/test.sh starts (its address in
// KORVEL_TEST_PG_URL; without it the server half is skipped).
enum class Engine { file, server };

std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::file ? "File" : "Server";
}

// A survey of its own on the test server, dropped when the test ends.
std::string server_survey(const std::string& name) {
    const char* url = std::getenv("KORVEL_TEST_PG_URL");
    if (!url) return "";
    std::string schema = "t" + std::to_string(::getpid()) + "_";
    for (char c : name) schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    schema = schema.substr(0, 60);
    return std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") + "survey=" + schema;
}

void drop_server_survey(Database& db, const std::string& address) {
    const std::string schema = address.substr(address.rfind("survey=") + 7);
    if (!db.is_open()) db.open(address);
    if (db.in_transaction()) db.rollback();
    db.execute("DROP SCHEMA [" + schema + "] CASCADE");
    db.close();
}

class OnEachEngine : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string name = test.substr(0, test.find('/'));
        if (GetParam() == Engine::server) {
            where = server_survey(name);
            if (where.empty()) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
        } else {
            where = temp_file(name + ".mdb").string();
        }
        db.create(where);
        db.execute("CREATE TABLE [Line List Table] (ID LONG,Line TEXT(32),aSpacing SINGLE,Started DATETIME,X DOUBLE)");
        db.execute("CREATE UNIQUE INDEX [Line List Index] ON [Line List Table](ID) WITH PRIMARY");
    }
    void TearDown() override {
        if (GetParam() == Engine::server && !where.empty()) drop_server_survey(db, where);
    }
    void add_line(long id, const std::string& line, double a = 25.0) {
        db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, X) VALUES (?, ?, ?, ?)",
                   {Value(id), Value(line), Value(a), Value(a)});
    }
    std::string where;
    Database db;
};

INSTANTIATE_TEST_SUITE_P(Engines, OnEachEngine, ::testing::Values(Engine::file, Engine::server), engine_name);

}  // namespace

TEST(Translate, HomeDialectStatements) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"DELETE * FROM [Topo Table]", "DELETE FROM [Topo Table]"},
        {"SELECT Count(ID) AS Num FROM [Mask Flag Table] WHERE Mask_A LIKE 'SKP*'",
         "SELECT Count(ID) AS Num FROM [Mask Flag Table] WHERE Mask_A LIKE 'SKP%'"},
        {"UPDATE [Mask Flag Table] SET Mask_A = 'SKPA' WHERE ID = ANY (SELECT ID FROM T)",
         "UPDATE [Mask Flag Table] SET Mask_A = 'SKPA' WHERE ID IN (SELECT ID FROM T)"},
        {"CREATE UNIQUE INDEX [Topo Index] ON [Topo Table](ID) WITH PRIMARY",
         "CREATE UNIQUE INDEX [Topo Index] ON [Topo Table](ID)"},
        {"SELECT * FROM T WHERE Cstr(ReadingDateTime) = '3/15/2004 10:23:45 AM'",
         "SELECT * FROM T WHERE korvel_date_text(ReadingDateTime) = '3/15/2004 10:23:45 AM'"},
        {"SELECT * FROM T WHERE D > #12/31/1899#", "SELECT * FROM T WHERE D > 1"},
        {"SELECT * FROM T WHERE Name = \"O'Brien\"", "SELECT * FROM T WHERE Name = 'O''Brien'"},
        {"SELECT Line & 'x' FROM T", "SELECT Line || 'x' FROM T"},
        // Text inside quotes is never touched.
        {"INSERT INTO T (A) VALUES ('DELETE * FROM = ANY (SELECT #1/1/2000# & x')",
         "INSERT INTO T (A) VALUES ('DELETE * FROM = ANY (SELECT #1/1/2000# & x')"},
    };
    for (const auto& c : cases) EXPECT_EQ(Database::translate(c.in), c.out) << c.in;
}

TEST(ServerAddresses, SurveyParameterAndRefusedPasswords) {
    const engine::ServerAddress a =
        engine::parse_server_url("postgresql://crew@db.example:5433/surveys?survey=Lake%20North&sslmode=require");
    EXPECT_EQ(a.survey, "Lake North");
    EXPECT_EQ(a.conninfo, "postgresql://crew@db.example:5433/surveys?sslmode=require");
    EXPECT_EQ(engine::parse_server_url("postgresql:///surveys?host=/run/pg&survey=s1").conninfo,
              "postgresql:///surveys?host=/run/pg");
    EXPECT_TRUE(Database::is_server_survey("POSTGRES://x/y?survey=z"));
    EXPECT_FALSE(Database::is_server_survey("/data/postgresql/survey.mdb"));
    for (const char* refused : {"postgresql://crew:secret@db/surveys?survey=s", "postgresql://db/surveys?survey=s&password=x",
                                "postgresql://crew@db/surveys", "postgresql://crew@db/surveys?survey="}) {
        Database db;
        EXPECT_THROW(db.open(refused), DbError) << refused;
        EXPECT_FALSE(db.is_open());
    }
}

TEST(Values, ConversionsAndDates) {
    EXPECT_TRUE(Value().is_null());
    EXPECT_EQ(Value(2.5).as_long(), 2);  // halves go to even
    EXPECT_EQ(Value(3.5).as_long(), 4);
    EXPECT_EQ(Value(" 12.25 ").as_double(), 12.25);
    EXPECT_EQ(Value("abc").as_long(), 0);
    EXPECT_EQ(Value(3.0).as_text(), "3");
    EXPECT_EQ(Value(-99999.0).as_text(), "-99999");
    EXPECT_EQ(Value(0.1).as_text(), "0.1");
    EXPECT_EQ(Value().as_long_or(-1), -1);

    EXPECT_EQ(day_number(1899, 12, 30), 0.0);
    EXPECT_EQ(day_number(1900, 1, 1), 2.0);
    EXPECT_EQ(day_number(2004, 3, 15), 38061.0);
    EXPECT_DOUBLE_EQ(day_number(2004, 3, 15, 18), 38061.75);
    auto p = from_day_number(day_number(2004, 3, 15, 10, 23, 45));
    EXPECT_EQ(p.year, 2004); EXPECT_EQ(p.month, 3); EXPECT_EQ(p.day, 15);
    EXPECT_EQ(p.hour, 10); EXPECT_EQ(p.minute, 23); EXPECT_EQ(p.second, 45);
    EXPECT_EQ(date_time_text(day_number(2004, 3, 15, 22, 3, 5)), "15/03/2004 22:03:05");
    EXPECT_EQ(date_time_text(day_number(2004, 3, 15)), "15/03/2004");
}

TEST_P(OnEachEngine, TypesKeepDeclaredNamesAndSingleRoundsThroughFloat) {
    auto info = db.field_info("Line List Table");
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[1].declared_type, "TEXT(32)");
    EXPECT_EQ(info[2].type, ColumnType::single);
    EXPECT_EQ(info[3].type, ColumnType::datetime);

    add_line(1, "L100", 0.1);  // through a bound INSERT
    EXPECT_EQ(db.scalar_double("SELECT aSpacing FROM [Line List Table] WHERE ID = 1"),
              static_cast<double>(0.1f));
    EXPECT_EQ(db.scalar_double("SELECT X FROM [Line List Table] WHERE ID = 1"), 0.1);

    // The same through an UPDATE's parameters and a prepared statement.
    db.execute("UPDATE [Line List Table] SET aSpacing = ?, X = ? WHERE ID = ?", {Value(0.7), Value(0.7), Value(1)});
    EXPECT_EQ(db.scalar_double("SELECT aSpacing FROM [Line List Table] WHERE ID = 1"), static_cast<double>(0.7f));
    EXPECT_EQ(db.scalar_double("SELECT X FROM [Line List Table] WHERE ID = 1"), 0.7);
    Statement st = db.prepare("UPDATE [Line List Table] SET aSpacing = ? WHERE ID = ?");
    st.bind(1, 0.9).bind(2, 1);
    st.execute();
    EXPECT_EQ(db.scalar_double("SELECT aSpacing FROM [Line List Table] WHERE ID = 1"), static_cast<double>(0.9f));
}

TEST_P(OnEachEngine, RecordSetFieldsRoundSinglesAndKeepDates) {
    Recordset rs(db, "Line List Table");
    rs.add_new();
    rs.set("id", 2);  // names without regard to case
    rs.set("aSpacing", 0.3);
    rs.set("Started", day_number(2004, 3, 15, 12));
    rs.update();
    EXPECT_EQ(db.scalar_double("SELECT aSpacing FROM [Line List Table] WHERE ID = 2"),
              static_cast<double>(0.3f));
    EXPECT_TRUE(rs.find_first("ID = 2"));
    EXPECT_EQ(rs.get("Started").as_double(), 38061.5);
    EXPECT_TRUE(rs.get("Line").is_null());
}

TEST_P(OnEachEngine, CursorOnTableQueryAndAggregate) {
    for (long i = 1; i <= 5; ++i) add_line(i, "L" + std::to_string(i * 100));
    Recordset table(db, "[Line List Table]");
    Recordset query(db, "SELECT * FROM [Line List Table] WHERE ID > 1 ORDER BY ID DESC",
                    Recordset::Mode::read_only);
    Recordset rows(db, "SELECT DISTINCT Line FROM [Line List Table] ORDER BY Line DESC",
                   Recordset::Mode::read_only);
    struct Case { Recordset* rs; long long count; std::string first, last; };
    Case cases[] = {{&table, 5, "L100", "L500"}, {&query, 4, "L500", "L200"}, {&rows, 5, "L500", "L100"}};
    for (auto& c : cases) {
        Recordset& rs = *c.rs;
        EXPECT_FALSE(rs.bof());
        EXPECT_EQ(rs.get_text("Line"), c.first);
        EXPECT_EQ(rs.record_count(), c.count);
        EXPECT_EQ(rs.absolute_position(), 0);
        rs.move_last();
        EXPECT_EQ(rs.get_text("Line"), c.last);
        EXPECT_EQ(rs.absolute_position(), c.count - 1);
        rs.move_next();
        EXPECT_TRUE(rs.eof());
        EXPECT_THROW(rs.get("Line"), DbError);
        rs.move_previous();
        EXPECT_EQ(rs.get_text("Line"), c.last);
        rs.set_absolute_position(1);
        EXPECT_EQ(rs.absolute_position(), 1);
        long long n = 0;
        for (rs.move_first(); !rs.eof(); rs.move_next()) ++n;
        EXPECT_EQ(n, c.count);
    }
    EXPECT_THROW(rows.edit(), DbError);
    EXPECT_THROW(query.add_new(), DbError);

    db.execute("DELETE * FROM [Line List Table]");
    Recordset empty(db, "Line List Table");
    EXPECT_TRUE(empty.bof());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.record_count(), 0);
    EXPECT_EQ(empty.absolute_position(), -1);
}

TEST_P(OnEachEngine, FindFirstNextWithCriteriaAndParameters) {
    const char* lines[] = {"L1", "L2", "L1", "L3", "L1"};
    for (long i = 0; i < 5; ++i) add_line(i + 1, lines[i]);
    Recordset table(db, "Line List Table");
    Recordset query(db, "SELECT ID, Line FROM [Line List Table] ORDER BY ID");
    Recordset rows(db, "SELECT DISTINCT ID, Line FROM [Line List Table] ORDER BY ID");
    for (Recordset* rs : {&table, &query, &rows}) {
        std::vector<long long> ids;
        for (bool f = rs->find_first("Line = ?", {Value("L1")}); f; f = rs->find_next("Line = ?", {Value("L1")}))
            ids.push_back(rs->get_long("ID"));
        EXPECT_EQ(ids, (std::vector<long long>{1, 3, 5}));
        EXPECT_TRUE(rs->no_match());
        EXPECT_EQ(rs->get_long("ID"), 5);  // a failed find leaves the current row
        EXPECT_TRUE(rs->find_last("Line LIKE 'L*' AND ID < 5"));
        EXPECT_EQ(rs->get_long("ID"), 4);
        EXPECT_TRUE(rs->find_previous("Line = 'L2'"));
        EXPECT_EQ(rs->get_long("ID"), 2);
        EXPECT_FALSE(rs->find_first("Line = 'L9'"));
        // Numbered parameters keep their own numbering.
        EXPECT_TRUE(rs->find_first("Line = ?2 AND ID > ?1", {Value(2), Value("L1")}));
        EXPECT_TRUE(rs->find_next("Line = ?2 AND ID > ?1", {Value(2), Value("L1")}));
        EXPECT_EQ(rs->get_long("ID"), 5);
    }
}

TEST_P(OnEachEngine, AddEditDeleteThroughRecordSets) {
    for (long i = 1; i <= 3; ++i) add_line(i, "L" + std::to_string(i));
    Recordset query(db, "SELECT * FROM [Line List Table] WHERE Line <> 'L2'");
    EXPECT_EQ(query.record_count(), 2);
    query.edit();
    query.set("Line", "O'Neil line");  // an apostrophe is data
    query.update();
    EXPECT_EQ(db.scalar("SELECT Line FROM [Line List Table] WHERE ID = 1").as_text(), "O'Neil line");
    query.add_new();
    query.set("ID", 9);
    query.set("Line", "L9");
    query.update();
    EXPECT_EQ(query.get_long("ID"), 1);  // the current row stays
    EXPECT_EQ(query.record_count(), 3);
    query.move_to_last_modified();
    EXPECT_EQ(query.get_text("Line"), "L9");
    query.move_first();
    query.delete_current();
    query.move_next();
    EXPECT_EQ(query.get_long("ID"), 3);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 3);

    Recordset table(db, "Line List Table");
    table.move_last();
    table.delete_current();
    EXPECT_THROW(table.get("ID"), DbError);
    table.move_previous();
    EXPECT_EQ(table.get_long("ID"), 3);
    EXPECT_EQ(table.record_count(), 2);
}

TEST_P(OnEachEngine, RollbackRestoresEverythingAndNestedLevels) {
    add_line(1, "L1");
    db.begin();
    add_line(2, "L2");
    db.begin();
    add_line(3, "L3");
    db.rollback();
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 2);
    db.execute("ALTER TABLE [Line List Table] ADD COLUMN Extra LONG");
    db.rollback();
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 1);
    EXPECT_EQ(db.fields("Line List Table").size(), 5u);
}

TEST_P(OnEachEngine, DeleteOverInnerJoinRemovesTheJoinedRowsOfBothTables) {
    db.execute("CREATE TABLE [Readings Data Table] (ID LONG,SurveyLine TEXT(32))");
    db.execute("CREATE TABLE [Mask Flag Table] (ID LONG,Mask_A TEXT(4))");
    const char* line[] = {"A", "B", "A", "B"};
    for (long i = 1; i <= 4; ++i) {
        db.execute("INSERT INTO [Readings Data Table] VALUES (?, ?)", {Value(i), Value(line[i - 1])});
        db.execute("INSERT INTO [Mask Flag Table] VALUES (?, 'RAWA')", {Value(i)});
    }
    db.execute("DELETE [Mask Flag Table].*,[Readings Data Table].* FROM [Readings Data Table] INNER JOIN "
               "[Mask Flag Table] ON [Mask Flag Table].ID = [Readings Data Table].ID WHERE "
               "[Readings Data Table].SurveyLine = ?",
               {Value("A")});
    auto ids = [&](const char* t) {
        std::vector<long long> out;
        for (auto& r : db.query(std::string("SELECT ID FROM ") + t + " ORDER BY ID")) out.push_back(r[0].as_long());
        return out;
    };
    EXPECT_EQ(ids("[Readings Data Table]"), (std::vector<long long>{2, 4}));
    EXPECT_EQ(ids("[Mask Flag Table]"), (std::vector<long long>{2, 4}));
}

TEST_P(OnEachEngine, StDevCstrAndTableList) {
    db.execute("CREATE TABLE V (X DOUBLE, ReadingDateTime DATETIME)");
    db.begin();
    for (double x : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0})
        db.execute("INSERT INTO V (X, ReadingDateTime) VALUES (?, ?)",
                   {Value(x), Value(day_number(2004, 3, 15, 10, 0, 0))});
    db.commit();
    EXPECT_NEAR(db.scalar_double("SELECT StDev(X) FROM V"), std::sqrt(32.0 / 7.0), 1e-12);
    EXPECT_TRUE(db.scalar("SELECT StDev(X) FROM V WHERE X > 8").is_null());
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM V WHERE Cstr(ReadingDateTime) = ?", {Value("15/03/2004 10:00:00")}), 8);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM V WHERE ReadingDateTime > #3/14/2004# AND ReadingDateTime < #3/16/2004#"), 8);

    bool saw = false;
    for (auto& t : db.tables()) if (t.name == "Line List Table") saw = !t.system;
    EXPECT_TRUE(saw);
    EXPECT_TRUE(db.table_exists(" line list table "));
    EXPECT_FALSE(db.table_exists("Topo Table"));
    EXPECT_TRUE(db.fields("Topo Table").empty());
}

// The program's SQL functions give the same results on each engine: the
// survey file's registered ones and the server's created with the schema.
TEST_P(OnEachEngine, FunctionsGiveTheSameResults) {
    db.execute("CREATE TABLE F (T TEXT(32), N LONG, D DOUBLE, ReadingDateTime DATETIME)");
    db.execute("INSERT INTO F (T, N, D, ReadingDateTime) VALUES (?, ?, ?, ?)",
               {Value(" 12.5abc"), Value(2), Value(2.5), Value(day_number(2004, 3, 15, 22, 3, 5))});
    struct Case { const char* expression; const char* text; };
    const Case cases[] = {
        {"Val(T)", "12.5"},        {"Val('abc')", "0"},        {"Left(T, N)", " 1"},
        {"Right(T, 2)", "bc"},     {"Mid(T, 3, N)", "2."},     {"Mid(T, 6)", "abc"},
        {"UCase(T)", " 12.5ABC"},  {"LCase('AbC')", "abc"},    {"CLng(D)", "2"},
        {"CLng(D + 1)", "4"},      {"Int(-D)", "-3"},          {"Sqr(N * 8)", "4"},
        {"CDbl(N) / 4", "0.5"},    {"Cstr(ReadingDateTime)", "15/03/2004 22:03:05"},
        {"Cstr(D)", "2.5"},        {"T & '|' & N", " 12.5abc|2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.scalar(std::string("SELECT ") + c.expression + " FROM F").as_text(), c.text) << c.expression;
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM F WHERE T LIKE ' 12.5*' AND ReadingDateTime > #3/15/2004#"), 1);
    EXPECT_DOUBLE_EQ(db.scalar_double("SELECT StDevP(D) FROM F"), 0.0);
}

TEST_F(EngineTest, ClosingInvalidatesHandles) {
    add_line(1, "L1");
    Recordset rs(db, "Line List Table");
    Statement st = db.prepare("SELECT ID FROM [Line List Table]");
    db.begin();
    add_line(2, "L2");
    db.close();
    EXPECT_FALSE(rs.is_open());
    EXPECT_THROW(rs.move_next(), DbError);
    EXPECT_THROW(st.step(), DbError);
    db.open(path.string());
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 1);  // unfinished work is rolled back
}

// What only a server has: a survey that is not there, and one that is
// there already when it is to be made.
TEST(EngineServer, MissingAndExistingSurveysAreRefused) {
    const std::string address = server_survey("refusals");
    if (address.empty()) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    Database db;
    EXPECT_THROW(db.open(address), DbError);
    db.create(address);
    Database again;
    EXPECT_THROW(again.create(address), DbError);
    again.open(address);  // a second connection to the same survey
    db.execute("CREATE TABLE [Topo Table] (ID LONG)");
    EXPECT_TRUE(again.table_exists("Topo Table"));
    again.close();
    drop_server_survey(db, address);
}

// On a server only, rows go to it while the next are being made, and may
// wait there on another crew's row of the same key: Esc stops them at once
// (the server stops the waiting COPY), and the rollback leaves the table
// as it was.
TEST(EngineServer, EscStopsRowsWaitingOnAnotherCrewsRow) {
    const std::string address = server_survey("esc_waiting_rows");
    if (address.empty()) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    Database db;
    db.create(address);
    db.execute("CREATE TABLE [Notes] (ID LONG, Note TEXT(255))");
    db.execute("CREATE UNIQUE INDEX [Notes ID] ON [Notes](ID)");
    db.execute("INSERT INTO [Notes] (ID, Note) VALUES (0, 'kept')");
    Database crew;
    crew.open(address);
    crew.begin();
    crew.execute("INSERT INTO [Notes] (ID, Note) VALUES (7, 'the other crew')");
    // Were Esc not to reach the waiting COPY, the other crew ends after 30 s.
    std::atomic<bool> done{false};
    std::thread ends([&crew, &done] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        crew.rollback();
    });
    bool stop = false;
    long long asked = 0;
    db.set_progress_handler([&] {
        ++asked;
        return stop;
    });
    const std::string note(200, 'n');
    db.begin();
    Statement add = db.prepare("INSERT INTO [Notes] (ID, Note) VALUES (?, ?)");
    const auto start = std::chrono::steady_clock::now();
    try {
        // Past the rows held at once: the first of them (row 7 among them)
        // are already on their way, waiting.
        for (long long i = 1; i <= 25000; ++i) {
            add.reset();
            add.bind(1, i).bind(2, note);
            add.execute();
        }
        stop = true;
        db.commit();
        ADD_FAILURE() << "the rows were committed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::cancelled) << e.what();
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 15.0);
    EXPECT_GT(asked, 0);
    db.rollback();
    done = true;
    ends.join();
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Notes]"), 1);
    db.set_progress_handler(nullptr);
    drop_server_survey(db, address);
}

TEST(EngineFiles, JetAndForeignFilesAreRefusedAndLeftUntouched) {
    std::string jet(2048, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    std::string ace(2048, '\x01');
    ace.replace(4, 15, "Standard ACE DB");
    std::string text = "Line,Station\n100,200\n";
    struct Case { std::string name, content; DbError::Kind kind; };
    Case cases[] = {{"jet.mdb", jet, DbError::Kind::jet_file},
                    {"ace.mdb", ace, DbError::Kind::jet_file},
                    {"text.mdb", text + std::string(600, 'x'), DbError::Kind::not_a_database}};
    for (auto& c : cases) {
        fs::path p = temp_file(c.name);
        { std::ofstream(p, std::ios::binary) << c.content; }
        Database db;
        try {
            db.open(p.string());
            ADD_FAILURE() << c.name << " was opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            if (c.kind == DbError::Kind::jet_file) {
                EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos);
            }
        }
        EXPECT_FALSE(db.is_open());
        EXPECT_EQ(read_all(p), c.content) << c.name;
        EXPECT_FALSE(fs::exists(p.string() + "-journal"));
    }
    EXPECT_THROW(Database().open(temp_file("missing.mdb").string()), DbError);
}

TEST_P(OnEachEngine, RepeatedTextFollowsSchemaChangesAndErrors) {
    add_line(1, "L1");
    const char* all = "SELECT * FROM [Line List Table]";
    EXPECT_EQ(db.query(all)[0].size(), 5u);
    db.execute("ALTER TABLE [Line List Table] ADD COLUMN Extra LONG");
    EXPECT_EQ(db.query(all)[0].size(), 6u);
    // A statement that fails reports the engine's text and leaves the next call working.
    const char* insert = "INSERT INTO [Line List Table] (ID, Line) VALUES (?, ?)";
    try {
        db.execute(insert, {Value(1), Value("again")});
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const DbError& e) {
        std::string text = e.what();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(text.find("unique"), std::string::npos) << e.what();
    }
    db.execute(insert, {Value(2), Value("L2")});
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 2);
    // A column the survey lacks is named in the same words on each engine.
    try {
        db.query("SELECT ID, BaseLine FROM [Line List Table]");
        ADD_FAILURE() << "a missing column was read";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()), "no such column: BaseLine");
    }
}

// The server's row key stands where the program names "rowid"; a subquery
// in a FROM list gets the name the server wants.
TEST(Translate, RowKeyAndSubqueriesOnTheServer) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"SELECT rowid FROM [T] ORDER BY rowid", "SELECT korvel_rowid AS rowid FROM \"t\" ORDER BY korvel_rowid"},
        {"SELECT r.rowid, MIN(rowid) FROM [T] AS r WHERE rowid > ?",
         "SELECT r.korvel_rowid AS rowid, MIN(korvel_rowid) FROM \"t\" AS r WHERE korvel_rowid > $1"},
        {"SELECT [T].rowid AS k FROM [T]", "SELECT \"t\".korvel_rowid AS k FROM \"t\""},
        {"SELECT k FROM (SELECT ID AS k FROM [T]) WHERE k > 1",
         "SELECT k FROM (SELECT ID AS k FROM \"t\") AS korvel_sub1 WHERE k > 1"},
        {"SELECT k FROM (SELECT ID AS k FROM [T]) AS s", "SELECT k FROM (SELECT ID AS k FROM \"t\") AS s"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::translate_for_postgresql(c.in), c.out) << c.in;
    EXPECT_NE(engine::translate_for_postgresql("CREATE TABLE [T] (ID LONG)").find("korvel_rowid bigint GENERATED"),
              std::string::npos);
}

// The program's own calculations inside statements give the same rows on
// both engines (on the server they are computed here, over a cursor), and
// one that asks to stop leaves every row as it was.
TEST_P(OnEachEngine, ProgramFunctionsInUpdatesAndCounts) {
    for (long i = 1; i <= 6; ++i) add_line(i, "L" + std::to_string(i), 10.0 * static_cast<double>(i));
    // Twice the spacing, up to 40; above it the old value stays.
    db.define_function("korvel_twice", 2, [](FunctionCall& call) {
        const double a = call.number(0);
        if (a > 40.0) call.result_argument(1);
        else call.result(2.0 * a);
    });
    long long counted = 0;
    db.define_function("korvel_seen", 1, [&](FunctionCall& call) {
        ++counted;
        call.result_argument(0);
    });
    db.execute("UPDATE [Line List Table] SET X = korvel_twice(aSpacing, X), Line = Line & 'x' "
               "WHERE ID > ? AND korvel_seen(1)",
               {Value(1)});
    EXPECT_EQ(db.changes(), 5);
    std::vector<std::string> rows;
    for (const auto& r : db.query("SELECT ID, X, Line FROM [Line List Table] ORDER BY ID"))
        rows.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text());
    EXPECT_EQ(rows, (std::vector<std::string>{"1 10 L1", "2 40 L2x", "3 60 L3x", "4 80 L4x", "5 50 L5x", "6 60 L6x"}));
    EXPECT_EQ(db.scalar_long("SELECT COUNT(korvel_twice(aSpacing, NULL)) FROM [Line List Table] WHERE ID < ?",
                             {Value(6)}),
              4);
    // A call that asks to stop (Esc): nothing written.
    int calls = 0;
    db.define_function("korvel_twice", 2, [&](FunctionCall& call) {
        if (++calls == 2) db.interrupt();
        call.result(0.0);
    });
    try {
        db.execute("UPDATE [Line List Table] SET X = korvel_twice(aSpacing, X)");
        ADD_FAILURE() << "the update was not stopped";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbError::Kind::cancelled) << e.what();
    }
    EXPECT_EQ(db.scalar_double("SELECT SUM(X) FROM [Line List Table]"), 300.0);
    db.define_function("korvel_twice", 2, {});
    db.define_function("korvel_seen", 1, {});
}

// A negative zero read from a receiver file is stored as a survey file
// keeps it: 0, without a sign that would show as "-0" in the files written.
// Both ways a row is stored: one statement, and many held and sent by COPY.
TEST_P(OnEachEngine, ZeroIsStoredWithoutItsSign) {
    add_line(1, "L1", -0.0);
    db.begin();
    for (long i = 2; i <= 40; ++i) add_line(i, "L" + std::to_string(i), -0.0);
    db.commit();
    for (const auto& r : db.query("SELECT ID, aSpacing, X FROM [Line List Table] ORDER BY ID")) {
        EXPECT_FALSE(std::signbit(r[1].as_double())) << "row " << r[0].as_text();
        EXPECT_EQ(r[2].as_text(), "0") << "row " << r[0].as_text();
    }
}

// The program's calculation fed by the text functions (Left, Mid, the date
// text) and handing back a text: the same rows on both engines.
TEST_P(OnEachEngine, ProgramFunctionsOverTextFunctionsAndTextResults) {
    add_line(1, "100N", 25.0);
    add_line(2, "200S", 50.0);
    add_line(3, "300N", 75.0);
    db.execute("ALTER TABLE [Line List Table] ADD COLUMN ReadingDateTime DATETIME");
    db.execute("UPDATE [Line List Table] SET ReadingDateTime = ? WHERE ID < 3", {Value(day_number(2004, 3, 15, 10, 0, 0))});
    // The line's first letters as a number, or the line's name handed back
    // when they are no number.
    db.define_function("korvel_lead", 2, [](FunctionCall& call) {
        const std::string lead(call.text(0));
        if (lead.find_first_not_of("0123456789") != std::string::npos) call.result_argument(1);
        else call.result(std::stod(lead));
    });
    db.execute("UPDATE [Line List Table] SET X = korvel_lead(Left(Line, 3), X), Line = korvel_lead(Mid(Line, 2), Line) "
               "WHERE Cstr(ReadingDateTime) = ?",
               {Value("15/03/2004 10:00:00")});
    EXPECT_EQ(db.changes(), 2);
    std::vector<std::string> rows;
    for (const auto& r : db.query("SELECT ID, X, Line FROM [Line List Table] ORDER BY ID"))
        rows.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text());
    EXPECT_EQ(rows, (std::vector<std::string>{"1 100 100N", "2 200 200S", "3 75 300N"}));
    EXPECT_EQ(db.scalar_long("SELECT COUNT(korvel_lead(Mid(Line, 1, 3), NULL)) FROM [Line List Table] "
                             "WHERE Cstr(ReadingDateTime) = ?",
                             {Value("15/03/2004 10:00:00")}),
              2);
    db.define_function("korvel_lead", 2, {});
}

// A query read in chunks gives every row once, in order, whatever the
// chunk against the rows (a short last chunk, an exact fit, one chunk),
// while other statements run between its rows; read again after a stop it
// starts afresh; and outside a transaction it leaves none open behind it.
TEST_P(OnEachEngine, ChunkedReadGivesEveryRowBetweenOtherStatements) {
    db.begin();
    for (long i = 1; i <= 1000; ++i) add_line(i, "L" + std::to_string(i));
    db.commit();
    engine::Connection& c = *db.impl_for_engine()->db;
    for (bool in_transaction : {false, true}) {
        for (int chunk : {64, 999, 1000, 5000}) {
            SCOPED_TRACE(::testing::Message() << "chunk " << chunk << (in_transaction ? " in a transaction" : ""));
            if (in_transaction) db.begin();
            std::unique_ptr<engine::Cursor> read =
                c.prepare_chunked(c.translate("SELECT ID, Line FROM [Line List Table] WHERE ID > ? ORDER BY ID"), chunk);
            read->bind_long(1, 0);
            long expected = 1;
            while (read->step()) {
                ASSERT_EQ(read->get_long(0), expected);
                ASSERT_EQ(std::string(read->get_text(1)), "L" + std::to_string(expected));
                if (expected % 250 == 0) EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 1000);
                ++expected;
            }
            EXPECT_EQ(expected, 1001);
            // Stopped part way and run again with another value: from its first row.
            read->reset();
            read->bind_long(1, 500);
            for (int k = 0; k < 70; ++k) ASSERT_TRUE(read->step());
            read->reset();
            ASSERT_TRUE(read->step());
            EXPECT_EQ(read->get_long(0), 501);
            read.reset();
            EXPECT_EQ(c.in_transaction(), in_transaction);
            if (in_transaction) db.commit();
        }
    }
    // Only a query is read in chunks.
    EXPECT_THROW(c.prepare_chunked(c.translate("DELETE FROM [Line List Table]"), 10), DbError);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 1000);
}

// A statement that fails inside a transaction leaves the transaction going,
// as on a survey file: what came before it is kept by the commit.
TEST_P(OnEachEngine, FailedStatementInsideATransactionLeavesItGoing) {
    db.begin();
    add_line(1, "L1");
    EXPECT_THROW(db.scalar_long("SELECT COUNT(*) FROM [No Such Table]"), DbError);
    EXPECT_THROW(db.execute("CREATE UNIQUE INDEX [Line List Index] ON [Line List Table](ID)"), DbError);
    EXPECT_THROW(db.prepare("SELECT Nothing FROM [Line List Table]"), DbError);
    add_line(2, "L2");
    db.commit();
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 2);
}

// An import adds rows to several tables by turns: every row is there, in
// the order added, as soon as anything reads; the last row added is the
// last insert; an inner level rolled back takes only its own rows, and a
// rollback of the whole takes them all.
TEST_P(OnEachEngine, InsertsIntoTablesByTurnsKeepEveryRowInOrder) {
    db.execute("CREATE TABLE [Mask Flag Table] (ID LONG, Mask TEXT(4))");
    auto ids = [&](const char* table) {
        std::vector<long long> out;
        for (const auto& row : db.query(std::string("SELECT ID FROM [") + table + "] ORDER BY rowid"))
            out.push_back(row[0].as_long());
        return out;
    };
    db.begin();
    Statement line = db.prepare("INSERT INTO [Line List Table] (ID, Line) VALUES (?, ?)");
    Statement mask = db.prepare("INSERT INTO [Mask Flag Table] (ID, Mask) VALUES (?, ?)");
    std::vector<long long> lines, masks;
    for (long long i = 1; i <= 300; ++i) {
        line.reset();
        line.bind(1, i).bind(2, "L" + std::to_string(i));
        line.execute();
        lines.push_back(i);
        for (long long m : {i, 1000 + i}) {
            mask.reset();
            mask.bind(1, m).bind(2, "RAW");
            mask.execute();
            masks.push_back(m);
        }
        if (i == 150) {
            EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 150);
            EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), 300);
        }
    }
    EXPECT_EQ(db.last_insert_id(), 600);  // the mask table's last row
    db.begin();
    for (long long i = 301; i <= 310; ++i) {
        line.reset();
        line.bind(1, i).bind(2, "X");
        line.execute();
        mask.reset();
        mask.bind(1, i).bind(2, "X");
        mask.execute();
    }
    db.rollback();
    db.commit();
    EXPECT_EQ(ids("Line List Table"), lines);
    EXPECT_EQ(ids("Mask Flag Table"), masks);

    db.begin();
    for (long long i = 401; i <= 420; ++i) {
        line.reset();
        line.bind(1, i).bind(2, "Y");
        line.execute();
        mask.reset();
        mask.bind(1, i).bind(2, "Y");
        mask.execute();
    }
    db.rollback();
    EXPECT_EQ(ids("Line List Table"), lines);
    EXPECT_EQ(ids("Mask Flag Table"), masks);
}

// Rows of an import past the few megabytes the engine holds at once: on a
// server the held rows go to it while the next are being made. A refused
// row is reported before anything commits (by the insert, or at the latest
// by the commit), and the rollback leaves the table as it was; without a
// refusal every row is there, in order, the last one the last insert.
TEST_P(OnEachEngine, ManyRowsAreStoredWholeOrRefusedWhole) {
    db.execute("CREATE TABLE [Notes] (ID LONG, Note TEXT(255))");
    db.execute("CREATE UNIQUE INDEX [Notes ID] ON [Notes](ID)");
    db.execute("INSERT INTO [Notes] (ID, Note) VALUES (0, 'kept')");
    const std::string note(200, 'n');
    constexpr long long kRows = 60000;  // about 13 MB of rows
    for (const long long duplicate_at : {kRows + 1, 10LL, 30000LL}) {
        SCOPED_TRACE("duplicate at " + std::to_string(duplicate_at));
        db.begin();
        Statement add = db.prepare("INSERT INTO [Notes] (ID, Note) VALUES (?, ?)");
        bool refused = false;
        try {
            for (long long i = 1; i <= kRows; ++i) {
                add.reset();
                add.bind(1, i == duplicate_at ? 5 : i).bind(2, note);
                add.execute();
            }
            if (duplicate_at > kRows) {
                EXPECT_EQ(db.last_insert_id(), kRows + 1);  // rowid after the kept row
            }
            db.commit();
        } catch (const DbError& e) {
            refused = true;
            std::string text = e.what();
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_NE(text.find("unique"), std::string::npos) << text;
            db.rollback();
        }
        EXPECT_EQ(refused, duplicate_at <= kRows);
        const long long expected = duplicate_at <= kRows ? 1 : kRows + 1;
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Notes]"), expected);
        if (duplicate_at > kRows) {
            EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Notes] WHERE ID = rowid - 1"), kRows + 1);
            db.execute("DELETE FROM [Notes] WHERE ID > 0");
        }
    }
}

// Statements between a reader's lines while its rows are held: one that
// touches other tables may run before the held rows reach a server, yet
// every row ends as if each ran in turn: a failed statement takes back no
// held row, an inner level rolled back takes only what came after it, and
// a count of the held rows' table sees them all.
TEST_P(OnEachEngine, StatementsBetweenHeldRowsLeaveThemAsRunInTurn) {
    db.execute("CREATE TABLE [Notes] (ID LONG, Note TEXT(255))");
    const std::string note(200, 'n');
    db.begin();
    Statement add = db.prepare("INSERT INTO [Notes] (ID, Note) VALUES (?, ?)");
    long long id = 0;
    for (int line = 1; line <= 3; ++line) {
        for (int k = 0; k < 8000; ++k) {
            add.reset();
            add.bind(1, ++id).bind(2, note);
            add.execute();
        }
        add_line(line, "L" + std::to_string(line));
        EXPECT_THROW(db.scalar_long("SELECT COUNT(*) FROM [No Such Table]"), DbError);
        db.begin();
        add_line(100 + line, "inner");
        db.rollback();
        if (line == 2) {
            EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Notes]"), id);
        }
    }
    db.commit();
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Notes]"), id);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Notes] WHERE ID = rowid"), id);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 3);
}

// A write run for many rows ends each row as the last run for it left it,
// as one statement per row would: a key written twice, a key on two rows,
// a key on none, a SINGLE rounded through float. Anything that reads
// between the runs sees them; rows added before and after are written in
// their turn; a rollback takes the rows not yet written; the survey's
// count of changed rows is exact once finished; and outside a transaction
// each row is written, for everyone, as it runs.
TEST_P(OnEachEngine, BulkWriteEndsEachRowAsItsLastRunLeftIt) {
    db.execute("CREATE TABLE [Mask Flag Table] (ID LONG, Mask_A TEXT(4), Mask_B TEXT(4), Level SINGLE)");
    Statement add = db.prepare("INSERT INTO [Mask Flag Table] (ID, Mask_A, Mask_B, Level) VALUES (?, 'RAW', 'RAW', 0)");
    for (long long id : {1, 2, 3, 3, 4}) {
        add.reset();
        add.bind(1, id);
        add.execute();
    }
    auto rows = [&] {
        std::vector<std::string> out;
        for (const auto& r : db.query("SELECT ID, Mask_A, Mask_B, Level FROM [Mask Flag Table] ORDER BY rowid"))
            out.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text() + " " + r[3].as_text());
        return out;
    };
    const long long changed_before = db.total_changes();
    db.begin();
    {
        BulkWrite by_row(db, "UPDATE [Mask Flag Table] SET Mask_A = ?, Level = ? WHERE rowid = ?");
        by_row.bind(1, "SKPA").bind(2, 0.1).bind(3, 1LL).execute();
        by_row.bind(1, "SKPF").bind(2, Value(2.5)).bind(3, 2LL).execute();
        by_row.bind(1, "SKP").bind(2, 1.5).bind(3, 1LL).execute();  // row 1 again: this run stands
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_A = 'SKPF'"), 1);
        by_row.finish();
        BulkWrite by_id(db, "UPDATE [Mask Flag Table] SET Mask_B = ? WHERE ID = ?");
        by_id.bind(1, "SKPB").bind(2, 3LL).execute();  // two rows
        by_id.bind(1, "SKPB").bind(2, Value()).execute();  // none
        by_id.bind(1, "SKPB").bind(2, 99LL).execute();     // none
        // A row added between runs is written in its turn: the next run finds it.
        add.reset();
        add.bind(1, 5LL);
        add.execute();
        by_id.bind(1, "SKPC").bind(2, 5LL).execute();
        by_id.finish();
    }
    db.commit();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 SKP RAW 1.5", "2 SKPF RAW 2.5", "3 RAW SKPB 0", "3 RAW SKPB 0",
                                                "4 RAW RAW 0", "5 RAW SKPC 0"}));
    // Three runs by row, two rows of ID 3 and one of ID 5; the row added.
    EXPECT_EQ(db.total_changes() - changed_before, 7);
    const std::vector<std::string> committed = rows();

    // A SINGLE column keeps the float's value, and a rollback takes held rows.
    db.begin();
    {
        BulkWrite write(db, "UPDATE [Mask Flag Table] SET Level = ? WHERE ID = ?");
        write.bind(1, 0.1).bind(2, 4LL).execute();
        EXPECT_EQ(db.scalar_double("SELECT Level FROM [Mask Flag Table] WHERE ID = 4"), static_cast<double>(0.1f));
        write.bind(1, 9.0).bind(2, 1LL).execute();
    }
    db.rollback();
    EXPECT_EQ(rows(), committed);

    // Outside a transaction another connection sees each row at once.
    Database other;
    other.open(where);
    BulkWrite write(db, "UPDATE [Mask Flag Table] SET Mask_A = ? WHERE ID = ?");
    write.bind(1, "SKPU").bind(2, 4LL).execute();
    EXPECT_EQ(other.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table] WHERE Mask_A = 'SKPU'"), 1);
    other.close();
}

TEST(HeldUpdateForm, OnlyAssignmentsOfParametersByOneKey) {
    const auto form = engine::held_update_form(
        "UPDATE \"mask flag table\" SET mask_a = $1, \"Mask B\" = $3/*:b*/ WHERE korvel_rowid = $2");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->table, "\"mask flag table\"");
    EXPECT_EQ(form->key, "korvel_rowid");
    EXPECT_EQ(form->columns, (std::vector<std::string>{"mask_a", "\"Mask B\""}));
    EXPECT_EQ(form->parameters, (std::vector<int>{2, 1, 3}));
    // Anything else is written row by row.
    for (const char* other : {
             "UPDATE t SET a = $1 WHERE k = $2 AND j = $3",
             "UPDATE t SET a = a + $1 WHERE k = $2",
             "UPDATE t SET a = 'x' WHERE k = $1",
             "UPDATE t SET a = $1",
             "UPDATE t AS x SET a = $1 WHERE k = $2",
             "UPDATE t SET a = $1 WHERE k > $2",
             "DELETE FROM t WHERE k = $1",
         })
        EXPECT_FALSE(engine::held_update_form(other)) << other;
}

// IDs for new rows: on a file one above the largest stored; on a server two
// series drawn at once (two connections, as two crews) never share an ID.
TEST_P(OnEachEngine, IdSeriesNeverShareAnId) {
    Database second;
    if (GetParam() == Engine::server) second.open(where);
    {
        IdSeries a(db, "korvel_ids_reading", 10);
        EXPECT_EQ(a.next(), 11);
        EXPECT_EQ(a.next(), 12);
        if (GetParam() == Engine::file) return;
        IdSeries b(second, "korvel_ids_reading", 10);
        std::set<long long> ids{11, 12};
        for (int k = 0; k < 200; ++k) {
            EXPECT_TRUE(ids.insert(a.next()).second);
            EXPECT_TRUE(ids.insert(b.next()).second);
        }
    }
    // Runs not used are given back when no later run was drawn.
    long long last = 0;
    {
        IdSeries c(db, "korvel_ids_reading", 0);
        last = c.next();
    }
    IdSeries d(db, "korvel_ids_reading", 0);
    EXPECT_EQ(d.next(), last + 1);
    second.close();
}

TEST_F(EngineTest, PositionsAndCountsFollowWritesMadeElsewhere) {
    db.begin();
    for (long i = 1; i <= 10; ++i) add_line(i, "L" + std::to_string(i));
    db.commit();
    Recordset rs(db, "Line List Table");
    Recordset other(db, "Line List Table");
    long long expected = 0;
    for (rs.move_first(); !rs.eof(); rs.move_next()) EXPECT_EQ(rs.absolute_position(), expected++);
    rs.set_absolute_position(5);  // ID 6
    EXPECT_EQ(rs.record_count(), 10);
    db.execute("DELETE FROM [Line List Table] WHERE ID = 2");
    EXPECT_EQ(rs.absolute_position(), 4);
    EXPECT_EQ(rs.record_count(), 9);
    other.add_new();
    other.set("ID", 11);
    other.update();
    EXPECT_EQ(rs.record_count(), 10);
    rs.move_next();
    EXPECT_EQ(rs.get_long("ID"), 7);
    EXPECT_EQ(rs.absolute_position(), 5);
    rs.delete_current();
    rs.move_next();
    EXPECT_EQ(rs.get_long("ID"), 8);
    EXPECT_EQ(rs.absolute_position(), 5);
    EXPECT_EQ(rs.record_count(), 9);
    db.begin();
    db.execute("DELETE FROM [Line List Table] WHERE ID < 5");
    EXPECT_EQ(rs.absolute_position(), 2);
    db.rollback();
    EXPECT_EQ(rs.absolute_position(), 5);
    EXPECT_EQ(other.record_count(), 9);
    rs.move_previous();
    EXPECT_EQ(rs.get_long("ID"), 6);
    EXPECT_EQ(rs.absolute_position(), 4);
}

namespace korvel {
namespace {

// A statement long enough to cross several yield intervals on any machine.
constexpr const char* kLongCount =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT COUNT(*) FROM n";

TEST_P(OnEachEngine, StatementYieldRepaintsAndStopsOnlyWhereNothingIsHalfWritten) {
    testing::ScriptedInteraction ui;
    bool stop = false;
    {
        // A long statement lets the window repaint while it runs (input
        // waits: no yield that could start a command), and runs to its end.
        StatementYield alive(db, ui, &stop, std::chrono::milliseconds(0));
        EXPECT_EQ(db.scalar_long(kLongCount), 3000000);
        EXPECT_GT(ui.repaints, 10);
        EXPECT_EQ(ui.yields, 0);

        // Esc seen inside a transaction stops the statement; the rollback restores the rows.
        add_line(1, "100N");
        db.begin();
        add_line(2, "200N");
        stop = true;
        try {
            db.scalar_long(kLongCount);
            ADD_FAILURE() << "the statement ran to its end";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbError::Kind::cancelled);
            EXPECT_STREQ(e.what(), "cancelled by the user (Esc)");
        }
        db.rollback();
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 1);
    }
    {
        // After a write outside a transaction, stopping would leave the
        // command half done: the statement goes on to its end.
        stop = false;
        StatementYield alive(db, ui, &stop, std::chrono::milliseconds(0));
        add_line(3, "300N");
        stop = true;
        EXPECT_EQ(db.scalar_long(kLongCount), 3000000);
    }
    // Gone with its scope: Esc no longer reaches the connection.
    const long long repaints = ui.repaints;
    EXPECT_EQ(db.scalar_long(kLongCount), 3000000);
    EXPECT_EQ(ui.repaints, repaints);
}

// The commit or rollback that ends a command is one engine call: it runs
// away from the window's thread, the window repaints only on its own, and
// what it commits or rolls back comes out as it would in place.
TEST_P(OnEachEngine, StatementYieldEndsTheTransactionOffTheWindowThread) {
    struct ThreadsSeen : testing::ScriptedInteraction {
        std::set<std::thread::id> repaint_threads;
        void repaint() override {
            repaint_threads.insert(std::this_thread::get_id());
            ScriptedInteraction::repaint();
        }
    } ui;
    bool stop = false;
    StatementYield alive(db, ui, &stop, std::chrono::milliseconds(0));
    std::vector<std::thread::id> call_threads;
    auto yield_runner = db.set_one_piece_runner({});
    db.set_one_piece_runner([&](const std::function<void()>& call) {
        yield_runner([&] {
            call_threads.push_back(std::this_thread::get_id());
            call();
        });
    });
    db.begin();
    add_line(1, "100N");
    db.begin();  // a savepoint is released in place
    add_line(2, "200N");
    db.commit();
    EXPECT_TRUE(call_threads.empty());
    EXPECT_EQ(db.scalar_long(kLongCount), 3000000);
    db.commit();
    db.begin();
    add_line(3, "300N");
    db.rollback();
    ASSERT_EQ(call_threads.size(), 2u);
    for (const auto& id : call_threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(ui.repaint_threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Line List Table]"), 2);
    EXPECT_FALSE(db.in_transaction());
    db.set_one_piece_runner(std::move(yield_runner));
}

}  // namespace
}  // namespace korvel
