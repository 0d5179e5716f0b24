// Imports (and mask flags made current) on a survey on the test server, stopped part way: by Esc at
// every turn of the event loop, by Esc at every repaint while a statement
// runs on the server (which cancels it there), and by the server refusing
// each write in turn. Each leaves every table exactly as it was, in a survey
// without readings (the first import, which also writes the survey-wide
// rows) and in one with readings. The file engine is tested the same way by
// each reader's own tests (triggers of the file's engine); the server's
// cancel and its statement triggers are its own, hence these.
// Needs KORVEL_TEST_PG_URL (scripts/test.sh starts the throwaway cluster).

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/statement_yield.h"
#include "database/survey_locks.h"
#include "database/survey_header.h"
#include "database/threshold_store.h"
#include "import/import_store.h"
#include "import/ipr_import.h"
#include "import/reading_rows.h"
#include "ipr_dump_writer.h"
#include "processing/chargeability.h"
#include "qc/batch_masks.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedInteraction;

std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Esc pressed at the n-th repaint: what the window shows while a statement
// runs on the server.
struct EscAtRepaint : ScriptedInteraction {
    RunState* run = nullptr;
    long long at = 0;
    void repaint() override {
        ScriptedInteraction::repaint();
        if (repaints == at) run->abort_requested = true;
    }
};

// Esc held from the n-th repaint on: a command that starts by clearing the
// stop flag still sees it at the next repaint.
struct EscFromRepaint : ScriptedInteraction {
    RunState* run = nullptr;
    long long at = 0;
    void repaint() override {
        ScriptedInteraction::repaint();
        if (repaints >= at) run->abort_requested = true;
    }
};

struct NoQuestions : ImportHooks {
    bool line_header_dialog(ImportContext&, LineFormFlags&) override { return true; }
};

// The line header gives one line another name.
struct Renaming : ImportHooks {
    std::string from, to;
    bool line_header_dialog(ImportContext& ctx, LineFormFlags&) override {
        if (ctx.lines.current.line == from) ctx.lines.current.line = to;
        return true;
    }
};

class ServerImport : public ::testing::Test {
protected:
    void SetUp() override {
        const char* url = std::getenv("KORVEL_TEST_PG_URL");
        if (!url) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
        base = url;
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        schema = "i" + std::to_string(::getpid()) + "_";
        for (char c : test) schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        schema = schema.substr(0, 50);
        address = base + (base.find('?') == std::string::npos ? "?" : "&") + "survey=" + schema;
        dir = fs::temp_directory_path() / ("korvel_server_import_" + std::to_string(::getpid()) + "_" + test);
        fs::remove_all(dir);
        fs::create_directories(dir);
        raw = PQconnectdb(base.c_str());
        ASSERT_EQ(PQstatus(raw), CONNECTION_OK) << PQerrorMessage(raw);
        sql("SET client_min_messages = warning");
    }
    void TearDown() override {
        if (raw) {
            sql("DROP SCHEMA IF EXISTS " + fault() + " CASCADE");
            PQfinish(raw);
        }
        if (!address.empty()) {
            db.close();
            try {
                Database::remove_survey(address);
            } catch (const DbError&) {
            }
        }
        fs::remove_all(dir);
    }

    // SQL on a connection of the test's own, past the program's engine.
    std::string sql(const std::string& text) {
        PGresult* r = PQexec(raw, text.c_str());
        const ExecStatusType status = PQresultStatus(r);
        std::string value;
        if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
        const std::string error = PQresultErrorMessage(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) ADD_FAILURE() << text << ": " << error;
        return value;
    }
    std::string fault() const { return "\"" + schema + "_fault\""; }

    void make_survey() {
        db.create(address);
        create_schema(db, "Dipole-Dipole");
        add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
        run.survey_receiver_model = "IPR-12";
        run.survey_data_type = "Time Domain";
        run.survey_array_type = "Dipole-Dipole";
        im.survey_a_spacing = 25;
    }

    // Every write statement on every table of the survey counts; the one
    // numbered in the plan fails, after its rows are written.
    void arm_faults() {
        sql("DROP SCHEMA IF EXISTS " + fault() + " CASCADE");
        sql("CREATE SCHEMA " + fault());
        sql("CREATE SEQUENCE " + fault() + ".writes");
        sql("CREATE TABLE " + fault() + ".plan (fail_at bigint)");
        sql("INSERT INTO " + fault() + ".plan VALUES (0)");
        sql("CREATE FUNCTION " + fault() +
            ".fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF nextval('" + fault() + ".writes') = (SELECT fail_at FROM " + fault() +
            ".plan) THEN RAISE EXCEPTION 'disk full (injected)'; END IF; RETURN NULL; END $$");
        PGresult* r = PQexecParams(raw,
                                   "SELECT quote_ident(table_name) FROM information_schema.tables "
                                   "WHERE table_schema = $1 AND table_type = 'BASE TABLE'",
                                   1, nullptr, std::vector<const char*>{schema.c_str()}.data(), nullptr, nullptr, 0);
        std::vector<std::string> tables;
        for (int i = 0; i < PQntuples(r); ++i) tables.push_back(PQgetvalue(r, i, 0));
        PQclear(r);
        ASSERT_GT(tables.size(), 10u);
        for (const std::string& t : tables)
            sql("CREATE TRIGGER korvel_fault AFTER INSERT OR UPDATE OR DELETE ON \"" + schema + "\"." + t +
                " FOR EACH STATEMENT EXECUTE FUNCTION " + fault() + ".fail()");
    }
    void fail_at(long long write) {
        sql("UPDATE " + fault() + ".plan SET fail_at = " + std::to_string(write));
        sql("SELECT setval('" + fault() + ".writes', 1, false)");
    }
    long long writes_counted() {
        return std::stoll(sql("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM " + fault() + ".writes"));
    }

    int import(const std::string& file, Interaction& ui) {
        im.import_file_path = file;
        ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
        ctx.yield_interval = std::chrono::milliseconds(0);
        StatementYield alive(db, ui, &run.abort_requested, std::chrono::milliseconds(0));
        return import_ipr_file(ctx);
    }

    // Every row of every table of the survey, in the order they were added.
    std::map<std::string, std::vector<std::vector<Value>>> snapshot() {
        std::map<std::string, std::vector<std::vector<Value>>> s;
        for (const TableEntry& t : db.tables())
            if (!t.system) s[t.name] = db.query("SELECT * FROM [" + t.name + "] ORDER BY rowid");
        return s;
    }

    // What the program holds of the survey in memory besides the tables.
    struct Memory {
        std::vector<std::string> lines;
        std::vector<float> windows;
        double start_date, finish_date;
        bool operator==(const Memory&) const = default;
        friend void PrintTo(const Memory& m, std::ostream* os) {
            *os << "lines " << ::testing::PrintToString(m.lines) << ", windows "
                << ::testing::PrintToString(m.windows) << ", dates " << m.start_date << " to " << m.finish_date;
        }
    };
    // The line list in its own order: a rollback reads it again from the survey.
    Memory memory() const {
        std::vector<std::string> names = lines.names();
        std::sort(names.begin(), names.end());
        return {names, windows.ordinates(), header.start_date, header.finish_date};
    }

    // The survey before each stopped import: without readings, or with the
    // first file's.
    template <class Attempt>
    void from_each_start(Attempt attempt) {
        for (const bool first : {true, false}) {
            SCOPED_TRACE(first ? "the first import" : "an import into a survey with readings");
            db.close();
            try {
                Database::remove_survey(address);
            } catch (const DbError&) {
            }
            header = SurveyHeader{};
            windows = WindowTable{};
            lines = LineList{};
            make_survey();
            if (!first) {
                ScriptedInteraction ui;
                ASSERT_EQ(import(data("dd_two_lines.dmp"), ui), kImportStored) << ::testing::PrintToString(ui.texts());
            }
            attempt();
        }
    }

    std::string base, schema, address;
    fs::path dir;
    PGconn* raw = nullptr;
    Database db;
    RunState run;
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    NoQuestions hooks;
};

TEST_F(ServerImport, EscAtEveryTurnOfTheEventLoopLeavesTheSurveyAsItWas) {
    bench::DumpShape shape;
    shape.readings = 300;
    shape.first_line = 5;
    const std::string dump = (dir / "crew.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    from_each_start([&] {
        const auto before = snapshot();
        const Memory held = memory();
        for (long long k = 1;; ++k) {
            ScriptedInteraction ui;
            ui.on_yield = [&] {
                if (ui.yields == k) run.abort_requested = true;
            };
            const int status = import(dump, ui);
            if (status == kImportStored) {
                EXPECT_LT(ui.yields, k) << "Esc at a yield did not stop the import";
                EXPECT_GT(k, 5) << "too few turns of the event loop to test";
                break;
            }
            ASSERT_EQ(status, kImportAbandoned) << k;
            ASSERT_FALSE(ui.messages().empty());
            EXPECT_EQ(ui.messages().back(), "Import cancelled by user") << k;
            EXPECT_EQ(snapshot(), before) << "Esc at yield " << k;
            EXPECT_EQ(memory(), held) << "Esc at yield " << k;
            EXPECT_FALSE(db.in_transaction());
            ASSERT_LT(k, 2000);
        }
    });
}

// Esc seen while a statement runs cancels it on the server. The repaints of
// a long import are too many to stop at each: every one of the first few,
// then ever further apart, until the Esc comes too late to stop it.
TEST_F(ServerImport, EscWhileTheServerRunsAStatementLeavesTheSurveyAsItWas) {
    bench::DumpShape shape;
    shape.readings = 6000;
    shape.first_line = 5;
    const std::string dump = (dir / "crew.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    from_each_start([&] {
        const auto before = snapshot();
        const Memory held = memory();
        int stopped = 0;
        for (long long k = 1;; k = k < 6 ? k + 1 : k * 3 / 2) {
            EscAtRepaint ui;
            ui.run = &run;
            ui.at = k;
            const int status = import(dump, ui);
            // Esc in the last repaints, while the commit runs, comes too
            // late to stop it: the import is stored whole.
            if (status == kImportStored) break;
            ++stopped;
            ASSERT_EQ(status, kImportAbandoned) << k;
            ASSERT_FALSE(ui.messages().empty());
            EXPECT_EQ(ui.messages().back(), "Import cancelled by user") << k;
            EXPECT_EQ(snapshot(), before) << "Esc at repaint " << k;
            EXPECT_EQ(memory(), held) << "Esc at repaint " << k;
            EXPECT_FALSE(db.in_transaction());
            ASSERT_LT(k, 1000000);
        }
        EXPECT_GT(stopped, 3) << "too few repaints to test";
    });
}

TEST_F(ServerImport, AFailureAfterEachWriteLeavesTheSurveyAsItWas) {
    bench::DumpShape shape;
    shape.readings = 24;
    shape.first_line = 5;
    const std::string dump = (dir / "crew.dmp").string();
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    from_each_start([&] {
        arm_faults();
        const auto before = snapshot();
        const Memory held = memory();
        for (long long k = 1;; ++k) {
            fail_at(k);
            ScriptedInteraction ui;
            const int status = import(dump, ui);
            if (status == kImportStored) {
                EXPECT_LT(writes_counted(), k) << "the failure at write " << k << " was not seen";
                EXPECT_GT(k, 5) << "too few writes to test";
                break;
            }
            ASSERT_LT(status, 0) << k;
            bool told = false;
            for (const std::string& m : ui.messages()) told = told || m.find("disk full (injected)") != std::string::npos;
            EXPECT_TRUE(told) << "write " << k << ": " << ::testing::PrintToString(ui.messages());
            EXPECT_EQ(snapshot(), before) << "failure at write " << k;
            EXPECT_EQ(memory(), held) << "failure at write " << k;
            EXPECT_FALSE(db.in_transaction());
            ASSERT_LT(k, 1000);
        }
        sql("DROP SCHEMA " + fault() + " CASCADE");
    });
}

// Mask flags made current with a threshold set that fails readings by
// Type A and Type B, on the server: Esc at every turn of the event loop, Esc
// at every repaint while a statement runs there (the held mask rows' COPY
// and UPDATE among them), then the server refusing each write in turn; each
// stop leaves every table as it was.
using ServerMasks = ServerImport;

TEST_F(ServerMasks, EscAtEveryTurnAndAFailureAfterEachWriteLeaveTheSurveyAsItWas) {
    // Enough readings for the event loop to turn several times; fewer for
    // the failures, one run for each write.
    const std::string dump = (dir / "crew.dmp").string(), few = (dir / "few.dmp").string();
    bench::DumpShape shape;
    shape.readings = 4000;
    shape.first_line = 5;
    ASSERT_EQ(bench::write_ipr_dump(dump, shape), shape.readings);
    shape.readings = 240;
    ASSERT_EQ(bench::write_ipr_dump(few, shape), shape.readings);
    make_survey();
    {
        ScriptedInteraction ui;
        ASSERT_EQ(import(dump, ui), kImportStored) << ::testing::PrintToString(ui.texts());
    }
    Thresholds tight;
    if (!load_thresholds(db, tight)) set_null_thresholds(tight);
    tight.values[3] = 50;  // Maximum Vp (mV): the far dipoles pass, the near ones fail
    tight.values[11] = 3;   // Type B: stations of fewer readings,
    tight.values[14] = 50;  // a wide apparent resistivity range,
    tight.values[16] = 2;   // a wide chargeability spread
    auto apply = [&](Interaction& ui) {
        StatementYield alive(db, ui, &run.abort_requested, std::chrono::milliseconds(0));
        BatchMaskRequest request{db, run, header, lines, windows, &tight, ui, {}};
        return apply_batch_masks(request);
    };
    const auto before = snapshot();

    for (long long k = 1;; ++k) {
        ScriptedInteraction ui;
        ui.on_yield = [&] {
            if (ui.yields == k) run.abort_requested = true;
        };
        if (apply(ui) == 0) {
            EXPECT_GT(k, 1) << "the event loop never turned";
            break;
        }
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_EQ(ui.messages().back(), "Applying the thresholds was cancelled; no mask flag was changed") << k;
        EXPECT_EQ(snapshot(), before) << "Esc at yield " << k;
        EXPECT_FALSE(db.in_transaction());
        ASSERT_LT(k, 2000);
    }
    const auto flagged = snapshot();
    EXPECT_NE(flagged.at("Mask Flag Table"), before.at("Mask Flag Table")) << "the set failed no reading";
    EXPECT_GT(std::stoll(sql("SELECT COUNT(*) FROM \"" + schema + "\".\"mask flag table\" WHERE mask_a = 'SKPA'")), 0);
    EXPECT_GT(std::stoll(sql("SELECT COUNT(*) FROM \"" + schema + "\".\"mask flag table\" WHERE mask_b = 'SKPB'")), 0);

    // Made current again, each Type B row is written twice: stopped at
    // every repaint at first, then ever further apart, until the Esc comes
    // too late (in the commit).
    int stopped = 0;
    for (long long k = 1;; k = k < 8 ? k + 1 : k * 3 / 2) {
        EscFromRepaint ui;
        ui.run = &run;
        ui.at = k;
        if (apply(ui) == 0) break;
        ++stopped;
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_EQ(ui.messages().back(), "Applying the thresholds was cancelled; no mask flag was changed") << k;
        EXPECT_EQ(snapshot(), flagged) << "Esc at repaint " << k;
        EXPECT_FALSE(db.in_transaction());
        ASSERT_LT(k, 1000000);
    }
    EXPECT_GT(stopped, 5) << "too few repaints to test";

    // From the flags as they were, failed after each write.
    db.close();
    Database::remove_survey(address);
    header = SurveyHeader{};
    windows = WindowTable{};
    lines = LineList{};
    make_survey();
    {
        ScriptedInteraction ui;
        ASSERT_EQ(import(few, ui), kImportStored);
    }
    arm_faults();
    const auto unflagged = snapshot();
    for (long long k = 1;; ++k) {
        fail_at(k);
        ScriptedInteraction ui;
        if (apply(ui) == 0) {
            EXPECT_LT(writes_counted(), k) << "the failure at write " << k << " was not seen";
            EXPECT_GT(k, 3) << "too few writes to test";
            break;
        }
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_NE(ui.messages().back().find("disk full (injected)"), std::string::npos) << ui.messages().back();
        EXPECT_EQ(snapshot(), unflagged) << "failure at write " << k;
        EXPECT_FALSE(db.in_transaction());
        ASSERT_LT(k, 1000);
    }
    sql("DROP SCHEMA " + fault() + " CASCADE");
}

// A line given, in the line header, the name of one another crew is storing
// was not among the lines held in order before the file's first was stored:
// waiting for it could close a circle of crews each waiting on another. The
// import ends at once, saying why, and leaves the survey as it was; with the
// line free the same import stores it.
TEST_F(ServerImport, ALineRenamedToOneAnotherCrewIsStoringIsNotWaitedFor) {
    make_survey();
    Renaming renaming;
    renaming.from = "100N";
    renaming.to = "700N";
    auto import_renamed = [&](Interaction& ui) {
        im.import_file_path = data("dd_two_lines.dmp");
        ImportContext ctx{db, run, header, lines, windows, im, ui, renaming};
        ctx.yield_interval = std::chrono::milliseconds(0);
        return import_ipr_file(ctx);
    };
    const auto before = snapshot();
    {
        Database other;
        other.open(address);
        other.begin();
        ASSERT_TRUE(hold_survey_line(other, "700N"));
        // Were the import to wait, the other crew ends after a while and the
        // import would store the line instead of ending.
        std::atomic<bool> done{false};
        std::thread other_crew([&] {
            for (int k = 0; k < 1000 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            other.rollback();
        });
        ScriptedInteraction ui;
        const int status = import_renamed(ui);
        done = true;
        other_crew.join();
        EXPECT_EQ(status, kImportAbandoned);
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_EQ(ui.messages().back(),
                  "Line 700N is being stored by another import into this survey; import this file again once that "
                  "import has ended");
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(db.in_transaction());
    }
    ScriptedInteraction ui;
    ASSERT_EQ(import_renamed(ui), kImportStored) << ::testing::PrintToString(ui.texts());
    EXPECT_GT(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '700N'"), 0);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '100N'"), 0);
}

// Header rows (and a GDP header's channel rows) of crews importing at the
// same moment: each draws its IDs from the survey's series, so the second
// neither takes the first's ID nor waits on its uncommitted row.
TEST_F(ServerImport, HeaderRowsOfCrewsImportingAtOnceTakeIDsOfTheirOwn) {
    make_survey();
    Database other;
    other.open(address);
    // A crew that would wait on the other's row fails instead of hanging.
    other.execute("SET lock_timeout = '5s'");
    db.begin();
    other.begin();
    HeaderRowWriter first(db, 1), second(other, 1);
    for (int k = 0; k < 3; ++k) {
        for (HeaderRowWriter* w : {&first, &second}) {
            HeaderRow h;
            h.id = w->new_id();
            ASSERT_NO_THROW(w->insert(h));
            HeaderChannelRow c;
            c.header_id = h.id;
            ASSERT_NO_THROW(w->insert_channel(c));
        }
    }
    db.commit();
    other.commit();
    for (const char* table : {"Header Block Table", "Header Data Table"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(db.scalar_long(std::string("SELECT COUNT(*) FROM [") + table + "]"), 6);
        EXPECT_EQ(db.scalar_long(std::string("SELECT COUNT(DISTINCT ID) FROM [") + table + "]"), 6);
    }
}

}  // namespace
}  // namespace korvel
