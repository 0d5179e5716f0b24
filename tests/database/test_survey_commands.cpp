/*
 * Tests the survey commands as the shell runs them. These are creating a database, filling the
 * line-list controls and the delete menu, deleting a line, renaming a line through the line form,
 * and showing the accepted header on the working form. The fixture owns the shared state: the
 * shell, the survey database, the header, the thresholds, the lines, the form flags and the
 * scripted interaction. work() builds a SurveyWork from these members for each command, and the
 * assertions then read the same members. files() adds a FileCommandContext whose load_survey hook
 * reloads through a fresh SurveyWork. make_survey creates the database, inserts two lines with
 * their readings and refreshes the list.
 */
#include "database/engine.h"
#include "database/line_info.h"
#include "database/survey_commands.h"
#include "database/threshold_store.h"
#include "scripted_interaction.h"
#include "shell/shell_state.h"
#include "survey_tables.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

class SurveyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id so that separate test processes do not share it.
        // It is removed first in case an earlier run left it behind.
        folder_ = std::filesystem::temp_directory_path() / ("korvel_commands_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // These header values are written into each new survey, and later tests read "Blue Hill"
        // back from the Survey Header table.
        header_.data_type = "Time Domain";
        header_.array_type = "Dipole-Dipole";
        header_.rx_model = "IPR-12";
        header_.survey_name = "Blue Hill";
        header_.a_spacing = 25;
    }
    void TearDown() override {
        sdb_.db.close();
        std::filesystem::remove_all(folder_);
    }
    SurveyWork work() { return SurveyWork{shell_, sdb_, header_, thresholds_, lines_, flags_, ui_}; }
    FileCommandContext files() {
        FileCommandHooks h;
        // File commands reload the survey through this hook, so the reload uses the same fixture
        // state that the test inspects.
        h.load_survey = [this] {
            auto w = work();
            load_survey(w);
        };
        return FileCommandContext{shell_, sdb_, ui_, h};
    }
    // A new survey with lines 10 and 20 and two readings on each.
    void make_survey() {
        auto w = work();
        auto f = files();
        // The arguments are the root name and the folder.
        ASSERT_EQ(create_database_command(w, f, {"hill", folder_.string()}), 0);
        long long id = 0;
        // "20" is inserted before "10", with IDs 1 and 2.
        for (const char* line : {"20", "10"}) {
            ++id;
            sdb_.db.execute("INSERT INTO [Line List Table] (ID, Line) VALUES (?, ?)", {Value(id), Value(line)});
            for (int k = 0; k < 2; ++k) {
                // Reading IDs are 10 and 11 for "20" and 20 and 21 for "10", and the same IDs go
                // into the Mask Flag Table.
                const long long r = id * 10 + k;
                sdb_.db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine) VALUES (?, ?)", {Value(r), Value(line)});
                sdb_.db.execute("INSERT INTO [Mask Flag Table] (ID, SurveyLine) VALUES (?, ?)", {Value(r), Value(line)});
            }
        }
        // Rebuilds lines_ and the line controls from the table.
        refresh_line_list(w);
    }

    std::filesystem::path folder_;
    ShellState shell_;
    SurveyDatabase sdb_;
    SurveyHeader header_;
    Thresholds thresholds_;
    LineList lines_;
    LineFormFlags flags_;
    ScriptedInteraction ui_;
};

}  // namespace

TEST_F(SurveyCommands, CreateDatabaseChecksAndOpensTheNewSurvey) {
    auto w = work();
    auto f = files();
    // A blank root and a blank folder are each refused, and their two messages appear in that
    // order.
    EXPECT_EQ(create_database_command(w, f, {" ", folder_.string()}), -1);
    EXPECT_EQ(create_database_command(w, f, {"hill", ""}), -1);
    EXPECT_EQ(ui_.messages(), (std::vector<std::string>{"The file root name cannot be blank",
                                                         "No file location has been selected"}));
    // The extension is swapped for ".mdb" in the chosen folder, and proposed_database splits a
    // path into its root and its folder, the folder keeping the trailing slash.
    EXPECT_EQ(requested_database_path({"hill.iph", "/data"}), "/data/hill.mdb");
    EXPECT_EQ(proposed_database("/data/surveys/hill.iph").root_name, "hill");
    EXPECT_EQ(proposed_database("/data/surveys/hill.iph").folder, "/data/surveys/");

    // The defaults are set before creating, so the thresholds stored in the new file must read
    // back equal to them.
    set_default_thresholds(thresholds_, "IPR-12");
    ASSERT_EQ(create_database_command(w, f, {"hill", folder_.string()}), 0);
    const std::string path = (folder_ / "hill.mdb").string();
    EXPECT_TRUE(shell_.run.database_open);
    EXPECT_TRUE(shell_.run.new_database);
    EXPECT_EQ(shell_.run.database_path, path);
    EXPECT_EQ(shell_.menus.caption, "IP DATABASE " + path);
    EXPECT_FALSE(shell_.form.at("Frame_open").visible);
    EXPECT_FALSE(shell_.form.at(kDisplayResultsButton).enabled);
    EXPECT_EQ(sdb_.db.scalar("SELECT SurveyName FROM [Survey Header]").as_text(), "Blue Hill");
    EXPECT_EQ(sdb_.db.scalar("SELECT MaskFile FROM [Mask Definition Table]").as_text(), "DEFAULT");
    EXPECT_EQ(sdb_.db.scalar_double("SELECT Repeat_MinReadings FROM [Mask Definition Table]"), 3);
    Thresholds back;
    ASSERT_TRUE(load_thresholds(sdb_.db, back));
    EXPECT_EQ(back.values, thresholds_.values);
    EXPECT_EQ(back.description, "Typical Survey Thresholds");
    EXPECT_EQ(back.file_name, "DEFAULT");
    EXPECT_TRUE(lines_.empty());

    // Again over the same file: No keeps it, Yes keeps it as the backup.
    sdb_.db.close();
    // The database is marked closed so that the next create runs against the existing file.
    shell_.run.database_open = false;
    // The first answer, no, refuses and keeps the file. The second, yes, overwrites it and leaves
    // a backup at backup_file_path.
    ui_.answer(Answer::no).answer(Answer::yes);
    EXPECT_EQ(create_database_command(w, f, {"hill", folder_.string()}), -1);
    EXPECT_EQ(ui_.texts().back(), "That file already exists, do you wish to overwrite?");
    EXPECT_TRUE(ui_.shown().back().default_no);  // Enter keeps the file
    ASSERT_EQ(create_database_command(w, f, {"hill", folder_.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(backup_file_path(path)));
}

TEST_F(SurveyCommands, LineListFillsTheFormAndTheDeleteMenu) {
    make_survey();
    // This combo's entries begin with "ALL", and its selection is the first sorted line, "10".
    const auto& with_all = shell_.form.at("Combo_linelist_2");
    EXPECT_EQ(with_all.entries.front().text, "ALL");
    EXPECT_EQ(with_all.selected_text(), "10");
    EXPECT_EQ(shell_.form.at("Combo_linelist_0").selected_text(), "10");
    // The text box ends every line with CRLF, while the label joins the lines with commas.
    EXPECT_EQ(shell_.form.at("Text_linelist").text, "10\r\n20\r\n");
    EXPECT_EQ(shell_.form.at("Label_surveylines").text, "10,20");
    // The delete menu has one item for each line, in the list's sorted order.
    const auto& items = shell_.menus.group(kGroupDeleteLine);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].caption, "20");
    EXPECT_TRUE(shell_.menus.visible("menu_delete_line"));

    // Loading on open takes the on-time from the lines (the header row has none).
    sdb_.db.execute("UPDATE [Line List Table] SET BaseFrequency = 2000 WHERE Line = '20'");
    // The header is cleared so that load_survey must read every value back from the file.
    header_ = SurveyHeader{};
    auto w = work();
    load_survey(w);
    EXPECT_EQ(header_.survey_name, "Blue Hill");
    EXPECT_EQ(header_.base_frequency, 2000);
    EXPECT_EQ(shell_.run.survey_receiver_model, "IPR-12");
    EXPECT_EQ(shell_.run.mask_channel, 12);  // no channel stored: the receiver's default

    // The channel the masks were last made on is the survey's channel.
    Thresholds t;
    // A null set stored with mask channel 5, followed by resetting the run's channel, shows that
    // load_survey reads the channel from the stored thresholds.
    set_null_thresholds(t);
    t.mask_channel = 5;
    store_thresholds(sdb_.db, t);
    shell_.run.mask_channel = kMaskChannelUnset;
    load_survey(w);
    EXPECT_EQ(shell_.run.mask_channel, 5);
}

TEST_F(SurveyCommands, DeleteLineRefusesTheLastLine) {
    make_survey();
    // These counters record whether delete_line_command saved and which working mode it chose.
    int saved = 0, mode = -1;
    SurveyCommandHooks hooks;
    hooks.save_database = [&] { ++saved; };
    hooks.set_working_mode = [&](int m) { mode = m; };
    auto w = work();
    delete_line_command(w, 0, hooks);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(mode, kModeStatistics);
    EXPECT_EQ(lines_.names(), std::vector<std::string>{"20"});
    EXPECT_EQ(sdb_.db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = '10'"), 0);
    EXPECT_EQ(sdb_.db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), 2);
    // With only "20" left the delete is refused and nothing more is saved.
    delete_line_command(w, 0, hooks);
    EXPECT_EQ(ui_.messages().back(), "Cannot delete last line from database");
    EXPECT_EQ(saved, 1);
}

TEST_F(SurveyCommands, LineHeaderCommandRenamesThroughTheForm) {
    make_survey();
    // The callback runs when the command opens the line form. It renames "10" to a name holding a
    // quote, which must survive the SQL that renames the line's readings.
    ui_.line_form([this](LineInfoForm& form) {
        EXPECT_TRUE(form.edit_mode());
        EXPECT_EQ(form.selected_line(), "10");
        form.fields.line = "O'Neil";
        form.field_changed();
        return form.done(ui_);
    });
    auto w = work();
    line_header_command(w);
    EXPECT_EQ(ui_.line_forms, 1);
    // Numeric "20" sorts before the lettered "O'Neil".
    EXPECT_EQ(lines_.names(), (std::vector<std::string>{"20", "O'Neil"}));
    EXPECT_EQ(shell_.menus.group(kGroupDeleteLine)[1].caption, "O'Neil");
    EXPECT_EQ(sdb_.db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = ?", {Value("O'Neil")}), 2);
}

// The accepted header on the working form: the set's name as the label
// shows it, the boxes of the set values only, the array type and a spacing.
TEST_F(SurveyCommands, AcceptedHeaderShowsTheThresholdSetByItsName) {
    // The combo needs entries so that selecting the Pole-Dipole array can be checked as index 1.
    shell_.form["Combo_arraytype"].set_entries({{"Dipole-Dipole", 0}, {"Pole-Dipole", 1}}, 0);
    header_.array_type = "Pole-Dipole";
    header_.a_spacing = 12.5f;
    thresholds_.values[3] = 0.25;
    thresholds_.description = "tight";
    struct Case { std::string set; std::string label; };
    // The label shows the set's file name without its folder, trimmed of spaces. "DEFAULT", "NULL"
    // and an empty name show as they are.
    const Case cases[] = {
        {(folder_ / "sets" / "hill.udt").string(), "hill.udt"},
        {"DEFAULT", "DEFAULT"},
        {"NULL", "NULL"},
        {"", ""},
        {"  DEFAULT ", "DEFAULT"},
    };
    for (const auto& c : cases) {
        thresholds_.file_name = c.set;
        auto w = work();
        show_accepted_header(w);
        EXPECT_EQ(shell_.form["Label_currentmask"].text, c.label) << c.set;
        EXPECT_EQ(threshold_set_caption(thresholds_), c.label) << c.set;
    }
    EXPECT_EQ(shell_.form["Text_maskdescription"].text, "tight");
    EXPECT_EQ(shell_.form["Text_threshold_3"].text, ".25");  // the general number format
    // A threshold value that was never set shows as an empty box.
    EXPECT_EQ(shell_.form["Text_threshold_4"].text, "");
    EXPECT_EQ(shell_.form["Combo_arraytype"].selected, 1);
    EXPECT_EQ(shell_.form["Text_aspacing"].text, "12.5");
}
