#pragma once
// What the reader tests share: a scratch survey database, the import state
// around it, hooks that play the line header dialog, and a snapshot of
// every table an import writes.

#include "database/engine.h"
#include "database/line_info.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "processing/chargeability.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

inline std::string test_data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// The line header dialog as the user answers it.
enum class Dialog { done, append, cancel };

struct ReaderTestHooks : ImportHooks {
    std::deque<Dialog> answers;
    std::vector<std::string> asked;  // the line name each dialog opened on
    int stored = 0, abandoned = 0;
    ReadStats last;
    bool line_header_dialog(ImportContext& ctx, LineFormFlags& flags) override {
        asked.push_back(ctx.lines.current.line);
        const Dialog a = answers.empty() ? Dialog::done : answers.front();
        if (!answers.empty()) answers.pop_front();
        flags.append_to_existing_line = a == Dialog::append;
        flags.cancelled = a == Dialog::cancel;
        return a != Dialog::cancel;
    }
    void stats_changed(const ReadStats& s) override { last = s; }
    void data_stored() override { ++stored; }
    void import_abandoned() override { ++abandoned; }
};

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("korvel_reader_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        db.close();
        std::filesystem::remove_all(dir);
    }

    void make_survey(const std::string& receiver, const std::string& array, float a) {
        db.create((dir / "survey.mdb").string());
        create_schema(db, array);
        add_data_type_columns(db, "Time Domain", array);
        upgrade_structure(db, run);  // as the survey is when opened
        run.survey_receiver_model = receiver;
        run.survey_data_type = "Time Domain";
        run.survey_array_type = array;
        im.survey_a_spacing = a;
    }

    // A second survey in the same test: the database and state start over.
    void fresh_survey() {
        db.close();
        std::filesystem::remove(dir / "survey.mdb");
        header = SurveyHeader{};
        lines = LineList{};
        windows = WindowTable{};
        im = ImportState{};
        run = RunState{};
    }

    ImportContext context() {
        ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
        ctx.yield_interval = std::chrono::milliseconds(0);
        return ctx;
    }

    long long count(const std::string& table, const std::string& where = "") {
        return db.scalar_long("SELECT COUNT(*) FROM [" + table + "]" + (where.empty() ? "" : " WHERE " + where));
    }

    // Every row of every table an import writes, for "exactly as before".
    std::map<std::string, std::vector<std::vector<Value>>> snapshot() {
        std::map<std::string, std::vector<std::vector<Value>>> s;
        for (const char* t : {"Readings Block Table", "Readings Data Table", "Mask Flag Table", "Line List Table",
                              "Readings Ordinate Table", "Header Block Table", "Survey Data Files"})
            s[t] = db.query(std::string("SELECT * FROM [") + t + "] ORDER BY ID");
        return s;
    }

    std::filesystem::path dir;
    Database db;
    RunState run;
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    ImportState im;
    ScriptedInteraction ui;
    ReaderTestHooks hooks;
};

}  // namespace korvel::testing
