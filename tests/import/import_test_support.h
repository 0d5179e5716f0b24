#pragma once
// What the reader tests share: a scratch survey database, the import state
// around it, hooks that play the line header dialog, and a snapshot of
// every table an import writes.

#include "database/engine.h"
#include "database/line_info.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "import/geosoft_definitions.h"
#include "import/import_store.h"
#include "processing/chargeability.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // With no answer queued, a line already in the survey is appended to.
    bool append_to_existing = false;
    // The Geosoft definitions form: how often it was shown, and what the
    // user does on it (nothing: "OK" on the definitions as read).
    int definitions_shown = 0;
    std::function<bool(GeosoftDefinitionsEditor&)> edit_definitions;
    bool line_header_dialog(ImportContext& ctx, LineFormFlags& flags) override {
        asked.push_back(ctx.lines.current.line);
        Dialog a = answers.empty() ? Dialog::done : answers.front();
        if (!answers.empty()) answers.pop_front();
        else if (append_to_existing && ctx.lines.find(trim(ctx.lines.current.line)) >= 0) a = Dialog::append;
        flags.append_to_existing_line = a == Dialog::append;
        flags.cancelled = a == Dialog::cancel;
        return a != Dialog::cancel;
    }
    bool geosoft_definitions(ImportContext&, GeosoftDefinitionsEditor& editor) override {
        ++definitions_shown;
        return edit_definitions ? edit_definitions(editor) : true;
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

    void make_survey(const std::string& receiver, const std::string& array, float a,
                     const std::string& data_type = "Time Domain") {
        db.create((dir / "survey.mdb").string());
        create_schema(db, array);
        add_data_type_columns(db, data_type, array);
        upgrade_structure(db, run);  // as the survey is when opened
        run.survey_receiver_model = receiver;
        run.survey_data_type = data_type;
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

    // Imports path with a reader's entry point.
    int import_with(int (*reader)(ImportContext&), const std::string& path) {
        im.import_file_path = path;
        ImportContext ctx = context();
        return reader(ctx);
    }

    std::string write_file(const std::string& name, const std::string& text) {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // One column of the reading rows in ID order (-99999 for null).
    std::vector<double> column(const std::string& name, const std::string& where = "") {
        std::vector<double> out;
        for (const auto& row : db.query("SELECT " + name + " FROM [Readings Data Table]" +
                                        (where.empty() ? "" : " WHERE " + where) + " ORDER BY ID"))
            out.push_back(row[0].as_double_or(-99999.0));
        return out;
    }

    long long count(const std::string& table, const std::string& where = "") {
        return db.scalar_long("SELECT COUNT(*) FROM [" + table + "]" + (where.empty() ? "" : " WHERE " + where));
    }

    // Every row of every table an import writes, for "exactly as before".
    std::map<std::string, std::vector<std::vector<Value>>> snapshot() {
        std::map<std::string, std::vector<std::vector<Value>>> s;
        for (const char* t : {"Readings Block Table", "Readings Data Table", "Mask Flag Table", "Line List Table",
                              "Readings Ordinate Table", "Header Block Table", "Header Data Table",
                              "Survey Data Files"})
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
