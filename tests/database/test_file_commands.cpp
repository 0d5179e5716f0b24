// The File-menu database commands on real survey files in a private folder.

#include "database/file_commands.h"
#include "database/jet_open.h"
#include "database/schema.h"
#include "shell/shell_state.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvel_filecmd_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        reset_run_state(shell_, ui_);
        hooks_.set_working_mode = [this](int mode) {
            calls_.push_back("mode " + std::to_string(mode));
            for (int m = 0; m < kModeCount; ++m) shell_.form[store_frame_name(m)].visible = m == mode;
        };
        hooks_.load_survey = [this] { calls_.push_back("load survey"); };
        hooks_.configure_for_data_type = [this] { calls_.push_back("configure"); };
        hooks_.reset_run_state = [this] {
            calls_.push_back("reset");
            reset_run_state(shell_, ui_);
        };
        hooks_.regenerate_mask = [this] { calls_.push_back("mask"); };
    }
    void TearDown() override {
        sdb_.db.close();
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& f : fs::directory_iterator(dir_, ec))
            fs::permissions(f.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string survey(const std::string& name) {
        const std::string p = path(name);
        create_database_tables(p, "Dipole-Dipole");
        Database db;
        db.open(p);
        add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
        db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, "
                   "SurveyRxModel) VALUES (1, 'V4.01', 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
        db.execute("INSERT INTO [Survey Data Files] (ID, SurveyFile) VALUES (1, 'L100.dmp')");
        return p;
    }

    FileCommandContext context() { return FileCommandContext{shell_, sdb_, ui_, hooks_}; }

    void open(const std::string& p) {
        ui_.files({p});
        auto c = context();
        open_database_command(c);
    }

    fs::path dir_;
    ShellState shell_;
    SurveyDatabase sdb_;
    korvel::testing::ScriptedInteraction ui_;
    FileCommandHooks hooks_;
    std::vector<std::string> calls_;
};

}  // namespace

TEST_F(FileCommands, OpenLoadsTheSurveyAndLeavesABackup) {
    const std::string p = survey("north.mdb");
    open(p);
    const auto& run = shell_.run;
    ASSERT_TRUE(run.database_open);
    EXPECT_TRUE(ui_.messages().empty());
    EXPECT_EQ(ui_.last_file_request().title, "Enter IP Database File");
    EXPECT_EQ(ui_.last_file_request().filter, kDatabaseFilter);
    EXPECT_TRUE(fs::exists(path("north.bak")));
    EXPECT_EQ(run.header_file_path, path("north.iph"));
    EXPECT_FALSE(run.new_database);
    EXPECT_TRUE(run.header_accepted);
    EXPECT_TRUE(run.mask_up_to_date);
    EXPECT_EQ(run.survey_data_type, "Time Domain");
    EXPECT_EQ(calls_, (std::vector<std::string>{"reset", "load survey", "configure", "mode 3"}));
    EXPECT_EQ(shell_.menus.caption, "IP DATABASE " + p);
    EXPECT_FALSE(shell_.form.at("Frame_open").visible);
    EXPECT_EQ(shell_.form.at("Text_filelist").text, "L100.dmp\r\n");
    for (const char* on : {"menu_statistics", "menu_thresholds", "menu_output", "menu_database",
                           "menu_define_survey", "menu_import_ip_data"})
        EXPECT_TRUE(shell_.menus.enabled(on)) << on;
    for (const char* shown : {"menu_close_database", "menu_save_database", "menu_save_database_as",
                              "menu_options", "menu_delete_line"})
        EXPECT_TRUE(shell_.menus.visible(shown)) << shown;
    EXPECT_EQ(shell_.prefs.recent_files[0], p);
    EXPECT_EQ(shell_.menus.group(kGroupRecentFiles).size(), 1u);

    // Close: the opening frame, nothing open, the menus of no database.
    calls_.clear();
    auto c = context();
    close_database_command(c);
    EXPECT_FALSE(shell_.run.database_open);
    EXPECT_FALSE(sdb_.db.is_open());
    EXPECT_EQ(shell_.menus.caption, "IP DATABASE");
    EXPECT_EQ(shell_.form.showing_frame(), "Frame_open");
    EXPECT_FALSE(shell_.menus.enabled("menu_statistics"));
    EXPECT_FALSE(shell_.menus.visible("menu_close_database"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"reset"}));
}

TEST_F(FileCommands, RefusalsLeaveNoDatabaseOpen) {
    fs::create_directories(path("folder.mdb"));
    std::ofstream(path("text.mdb")) << "not a database at all, just some text";
    struct Case { std::string path; const char* message; };
    const Case cases[] = {
        {path("north.dat"), "Database filename extension must be MDB"},
        {path("gone.mdb"), "The specified database file no longer exists"},
        {path("folder.mdb"), "The selected file is a directory, please select another file"},
        {path("text.mdb"), "This database does not have the required form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        korvel::testing::ScriptedInteraction ui;
        ui.files({c.path});
        FileCommandContext ctx{shell_, sdb_, ui, hooks_};
        open_database_command(ctx);
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(shell_.run.database_open);
        EXPECT_EQ(shell_.menus.caption, "IP DATABASE");
        EXPECT_TRUE(shell_.form.at("Frame_open").visible);
        EXPECT_FALSE(shell_.menus.enabled("menu_database"));
        EXPECT_FALSE(ui.busy());
    }
    // Cancelling the dialog ends the command quietly.
    ui_.files({});
    auto c = context();
    open_database_command(c);
    EXPECT_TRUE(ui_.texts().size() == 1 && ui_.messages().empty());
}

TEST_F(FileCommands, ReadOnlyFileOpensThroughAWritableCopy) {
    const std::string original = survey("cd.mdb");
    fs::permissions(original, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // No: pick another file.
    ui_.files({original}).answer(Answer::no);
    auto c = context();
    open_database_command(c);
    EXPECT_EQ(ui_.messages(), std::vector<std::string>{"Please selecte another file"});
    EXPECT_FALSE(shell_.run.database_open);

    // Yes, but the copy would be the original itself, or not a database name.
    for (const auto& [copy, message] :
         {std::pair{original, "The selected file name is identical to the original one, please select another file"},
          std::pair{path("copy.txt"), "Database file  name extension must be MDB"}}) {
        korvel::testing::ScriptedInteraction ui;
        ui.files({original}).answer(Answer::yes).files({copy});
        FileCommandContext ctx{shell_, sdb_, ui, hooks_};
        open_database_command(ctx);
        EXPECT_EQ(ui.messages(), std::vector<std::string>{message});
        EXPECT_FALSE(shell_.run.database_open);
    }

    // Yes, an existing copy not to be overwritten.
    std::ofstream(path("old.mdb")) << "x";
    {
        korvel::testing::ScriptedInteraction ui;
        ui.files({original}).answer(Answer::yes).files({path("old.mdb")}).answer(Answer::cancel);
        FileCommandContext ctx{shell_, sdb_, ui, hooks_};
        open_database_command(ctx);
        EXPECT_EQ(ui.texts().back(), "Please selecte another file");
        EXPECT_FALSE(shell_.run.database_open);
    }

    // Yes, a new name: the copy opens and the original is untouched.
    korvel::testing::ScriptedInteraction ui;
    ui.files({original}).answer(Answer::yes).files({path("work.mdb")});
    FileCommandContext ctx{shell_, sdb_, ui, hooks_};
    open_database_command(ctx);
    ASSERT_TRUE(shell_.run.database_open) << (ui.messages().empty() ? "" : ui.messages()[0]);
    EXPECT_EQ(shell_.run.database_path, path("work.mdb"));
    EXPECT_EQ(ui.shown()[1].text,
              "The selected file is a read-only, do you wish to create a non-readonly copy?");
    EXPECT_EQ(ui.shown()[2].text, "Enter Name and location of copy database");
    EXPECT_TRUE(fs::exists(path("work.bak")));
}

TEST_F(FileCommands, RecentFileEntryOpensAndMovesToTheTop) {
    survey("a.mdb");
    const std::string b = survey("b.mdb");
    shell_.prefs.recent_files = {path("x.mdb"), path("y.mdb"), b, path("z.mdb")};
    auto c = context();
    open_recent_file_command(c, 2);
    ASSERT_TRUE(shell_.run.database_open);
    EXPECT_EQ(shell_.run.database_path, b);
    EXPECT_EQ(shell_.prefs.recent_files,
              (std::array<std::string, 4>{b, path("x.mdb"), path("y.mdb"), path("z.mdb")}));
    EXPECT_EQ(shell_.menus.group(kGroupRecentFiles)[0].caption, "&1 " + b);

    // A listed file that has gone: no database open afterwards.
    open_recent_file_command(c, 1);
    EXPECT_EQ(ui_.messages().back(), "The specified database file no longer exists");
    EXPECT_FALSE(shell_.run.database_open);
}

TEST_F(FileCommands, StaleMaskIsRegeneratedBeforeAnotherDatabaseOpens) {
    const std::string a = survey("a.mdb"), b = survey("b.mdb");
    open(a);
    calls_.clear();
    shell_.run.mask_up_to_date = false;
    open(b);
    ASSERT_GE(calls_.size(), 2u);
    EXPECT_EQ(calls_[0], "mask");
    EXPECT_EQ(calls_[1], "reset");
    EXPECT_EQ(shell_.run.database_path, b);
}

TEST_F(FileCommands, SaveAsRefusesTheSameNameAndKeepsAnOverwrittenFileAsBackup) {
    const std::string p = survey("north.mdb");
    open(p);
    fs::create_directories(path("other"));
    const std::string same_name = path("other/north.mdb");
    std::ofstream(same_name) << "older";
    std::ofstream(path("south.mdb")) << "older south";

    ui_.files({same_name}).files({path("south")}).answer(Answer::no).files({path("south.mdb")}).answer(Answer::yes);
    auto c = context();
    save_database_as_command(c);
    EXPECT_TRUE(ui_.script_done());
    const auto texts = ui_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "You must specify a name different from current database name"),
              texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         "That file already exists, do you wish to overwrite?"),
              2);
    for (const auto& shown : ui_.shown())
        if (shown.text.find("overwrite") != std::string::npos) EXPECT_TRUE(shown.default_no) << shown.text;
    ASSERT_TRUE(shell_.run.database_open);
    EXPECT_EQ(shell_.run.database_path, path("south.mdb"));
    EXPECT_EQ(shell_.menus.caption, "IP DATABASE " + path("south.mdb"));
    std::ifstream backup(path("south.bak"));
    std::string old;
    std::getline(backup, old);
    EXPECT_EQ(old, "older south");
    EXPECT_TRUE(fs::exists(p));  // the original stays
}

TEST_F(FileCommands, SaveReopensTheSameFile) {
    const std::string p = survey("north.mdb");
    open(p);
    shell_.run.header_accepted = false;
    auto c = context();
    save_database_command(c);
    EXPECT_TRUE(shell_.run.database_open);
    EXPECT_TRUE(sdb_.db.is_open());
    EXPECT_TRUE(shell_.run.header_accepted);
    EXPECT_TRUE(shell_.menus.enabled("menu_statistics"));
}

// A Jet/ACE file: File > Open says what it is and offers the conversion;
// the converted file goes through the open procedure, and one that is not
// a survey is one question, No by default, removing it unless the user
// keeps it. The original
// (read-only) is opened without the writable-copy question.
TEST_F(FileCommands, AJetFileIsOfferedForConversionAndOpenedByTheNormalProcedure) {
    const fs::path jet = fs::path(KORVEL_JET_DATA) / "nwind.mdb";
    if (!fs::exists(jet)) GTEST_SKIP() << "no Jet test files";
    const std::string converted = path("nwind-survey.mdb");
    {  // Declined: nothing more is asked, nothing is made.
        korvel::testing::ScriptedInteraction ui;
        ui.files({jet.string()}).answer(Answer::no);
        FileCommandContext ctx{shell_, sdb_, ui, hooks_};
        open_database_command(ctx);
        EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Enter IP Database File", jet_conversion_offer_text(jet.string())}));
        EXPECT_FALSE(shell_.run.database_open);
        EXPECT_TRUE(fs::is_empty(dir_));
    }
    for (const Answer keep : {Answer::no, Answer::yes}) {
        korvel::testing::ScriptedInteraction ui;
        ui.files({jet.string()}).answer(Answer::yes).files({converted}).answer(keep);
        FileCommandContext ctx{shell_, sdb_, ui, hooks_};
        open_database_command(ctx);
        ASSERT_EQ(ui.texts().size(), 4u) << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(ui.texts()[3], "The file " + jet.string() + " was converted into " + converted +
                                     ", but it holds no survey: the survey tables are missing. Keep the converted file?");
        EXPECT_TRUE(ui.shown().back().default_no);  // Enter keeps nothing
        EXPECT_FALSE(shell_.run.database_open);
        EXPECT_EQ(shell_.form.showing_frame(), "Frame_open");
        EXPECT_EQ(fs::exists(converted), keep == Answer::yes);
        EXPECT_FALSE(fs::exists(path("nwind-survey.bak")));
        fs::remove(converted);
    }
}
