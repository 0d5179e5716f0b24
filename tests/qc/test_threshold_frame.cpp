#include "loader_survey.h"

#include "database/threshold_file.h"
#include "database/threshold_store.h"
#include "qc/threshold_frame.h"
#include "shell/form_state.h"
#include "shell/run_state.h"

#include <filesystem>

using namespace korvel;

namespace {

class ThresholdFrame : public LoaderSurvey {
public:
    FormState form;
    RunState run;
    Thresholds t;
    ThresholdState state;

    void SetUp() override {
        make("Time Domain", "Dipole-Dipole");
        run.database_open = true;
        for (long id = 1; id <= 4; ++id)
            add(id, "L1", 100.0 * ((id + 1) / 2), 1,
                {{"TransmitterCurrent", id == 1 ? 0.5 : 3.0}, {"ApparentResistivity", 100}, {"Mx", 10}});
    }
    ThresholdContext context() {
        return ThresholdContext{form, run, t, state, arrays, &db, "IPR-12", survey, {"L1"}, {}, {}, ui};
    }
    void type(int box, const std::string& text) {
        form[threshold_box(box)].text = text;
        auto c = context();
        threshold_edited(c, box);
    }
};

}  // namespace

TEST_F(ThresholdFrame, EditedDefaultSetAppliesWithoutAFileWhenTheUserWants) {
    auto c = context();
    default_thresholds_command(c);
    EXPECT_EQ(form["Label_currentmask"].text, "DEFAULT");
    EXPECT_EQ(form[threshold_box(0)].text, "2");
    EXPECT_EQ(form[threshold_box(5)].text, "");
    ASSERT_EQ(apply_thresholds_command(c), 0);  // an unedited default set applies as it is
    EXPECT_EQ(form["Label_thresholdmask_0"].text, "1");
    EXPECT_EQ(form["Label_thresholdmask_5"].text, "");  // not tested in the time domain
    EXPECT_EQ(form["Label_numpass"].text, "4");
    EXPECT_EQ(form["Label_nummask_0"].text, "1");
    EXPECT_EQ(mask(1, "Mask_A"), "SKPA");

    type(0, "0.4");
    EXPECT_EQ(form["Label_currentmask"].text, "");
    EXPECT_EQ(form["Label_thresholdmask_0"].text, "");
    EXPECT_TRUE(form["Command_cancelchanges"].enabled);
    EXPECT_FALSE(run.mask_up_to_date);
    ui.answer(Answer::cancel);
    EXPECT_EQ(apply_thresholds_command(c), -1);
    EXPECT_EQ(ui.texts().back(), kApplyWithoutFileQuestion);
    EXPECT_EQ(mask(1, "Mask_A"), "SKPA");
    EXPECT_TRUE(run.thresholds_changed);

    // Cancel Changes brings back the stored set and its counts.
    load_thresholds_from_database(c);
    EXPECT_EQ(form[threshold_box(0)].text, "2");
    EXPECT_EQ(form["Label_currentmask"].text, "DEFAULT");
    EXPECT_EQ(form["Label_thresholdmask_0"].text, "1");
    EXPECT_FALSE(form["Command_cancelchanges"].enabled);

    // Yes: the edited set goes to the survey and no file is written; applied
    // again unchanged, it asks nothing.
    type(0, "0.4");
    const auto asked_before = ui.texts().size();
    ui.answer(Answer::yes);
    ASSERT_EQ(apply_thresholds_command(c), 0);
    EXPECT_EQ(mask(1, "Mask_A"), "RAW");  // 0.5 A passes a minimum of 0.4 A
    EXPECT_FALSE(run.thresholds_changed);
    EXPECT_EQ(form["Label_currentmask"].text, "");
    ASSERT_EQ(apply_thresholds_command(c), 0);
    EXPECT_EQ(ui.texts().size(), asked_before + 1);
    EXPECT_TRUE(ui.script_done());
    Thresholds stored;
    ASSERT_TRUE(load_thresholds(db, stored));
    EXPECT_DOUBLE_EQ(stored.values[0], 0.4f);
}

// An application that ends early (Esc, a failure) leaves the survey's set as
// it was; the frame, showing the set not applied, keeps Cancel Changes live
// to bring the applied one back with its counts.
TEST_F(ThresholdFrame, AnApplicationThatDidNotFinishLeavesCancelChangesLive) {
    auto c = context();
    default_thresholds_command(c);
    ASSERT_EQ(apply_thresholds_command(c), 0);
    null_thresholds_command(c);  // a set replaced, nothing edited
    EXPECT_FALSE(form["Command_cancelchanges"].enabled);
    db.execute("CREATE TRIGGER no_write BEFORE UPDATE ON [Mask Definition Table] BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_EQ(apply_thresholds_command(c), -1);
    EXPECT_EQ(mask(1, "Mask_A"), "SKPA");
    EXPECT_TRUE(form["Command_cancelchanges"].enabled);
    db.execute("DROP TRIGGER no_write");
    load_thresholds_from_database(c);
    EXPECT_EQ(form["Label_currentmask"].text, "DEFAULT");
    EXPECT_EQ(form[threshold_box(0)].text, "2");
    EXPECT_EQ(form["Label_thresholdmask_0"].text, "1");
}

// A survey whose masks another run made current (korvel-batch) opens with
// its stored failures; shown, the frame counts the readings and points too.
TEST_F(ThresholdFrame, ASurveyOpenedWithCurrentMasksShowsEveryCount) {
    auto c = context();
    default_thresholds_command(c);
    ASSERT_EQ(apply_thresholds_command(c), 0);
    state.counts = MaskCounts{};  // as on opening
    clear_counts(form);
    load_thresholds_from_database(c);
    EXPECT_EQ(form["Label_thresholdmask_0"].text, "1");
    EXPECT_EQ(form["Label_numpass"].text, "");
    run.mask_up_to_date = true;
    refresh_threshold_display(c);
    EXPECT_EQ(form["Label_thresholdmask_0"].text, "1");
    EXPECT_EQ(form["Label_numpass"].text, "4");
    EXPECT_EQ(form["Label_nummask_0"].text, "1");
    EXPECT_TRUE(run.threshold_display_current);
}

TEST_F(ThresholdFrame, ChangedNamedSetIsWrittenToItsFileThenApplied) {
    const std::string path = ::testing::TempDir() + "frame_" + std::to_string(::getpid()) + ".udt";
    auto c = context();
    t.file_name = path;
    t.description = "mine";
    show_threshold_set(form, t);
    type(11, "2");
    type(0, "x");
    EXPECT_EQ(apply_thresholds_command(c), -1);
    EXPECT_EQ(ui.messages().back(), "The type A threshold is invalid for Min Tx current (A)");
    EXPECT_FALSE(std::filesystem::exists(path));
    type(0, "1");
    ASSERT_EQ(apply_thresholds_command(c), 0);
    Thresholds back;
    std::string error;
    ASSERT_EQ(read_threshold_file_at(path, back, error), 0);
    EXPECT_DOUBLE_EQ(back.values[11], 2);
    EXPECT_FALSE(run.thresholds_changed);
    EXPECT_EQ(form["Label_currentmask"].text, std::filesystem::path(path).filename().string());
    EXPECT_EQ(mask(1, "Mask_B"), "SKPA");  // Type A failure carried into Mask_B
    EXPECT_EQ(mask(2, "Mask_B"), "SKPB");  // its station has one used reading left
    EXPECT_EQ(mask(3, "Mask_B"), "RAW");
    std::filesystem::remove(path);
}

// A box that is not a number is named by its label as the frame shows it:
// the time-domain label of box 4, and the frame's own caption before any relabel.
TEST_F(ThresholdFrame, ABadBoxIsNamedByItsLabel) {
    const std::string path = ::testing::TempDir() + "frame_label_" + std::to_string(::getpid()) + ".udt";
    auto c = context();
    t.file_name = path;
    show_threshold_set(form, t);
    type(4, "x");
    EXPECT_EQ(apply_thresholds_command(c), -1);
    EXPECT_EQ(ui.messages().back(), "The type A threshold is invalid for Max SD Mx/Mx (%)");
    form["Label_threshold_4"].text = "Raw Phase Max SD";
    EXPECT_EQ(apply_thresholds_command(c), -1);
    EXPECT_EQ(ui.messages().back(), "The type A threshold is invalid for Raw Phase Max SD");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ThresholdFrame, ClearAsksToSaveAndCancelStops) {
    auto c = context();
    default_thresholds_command(c);
    type(12, "4");
    ui.answer(Answer::cancel);
    clear_thresholds_command(c, true);
    EXPECT_EQ(form[threshold_box(12)].text, "4");
    ui.answer(Answer::no);
    clear_thresholds_command(c, true);
    EXPECT_EQ(form[threshold_box(11)].text, "");
    EXPECT_EQ(form[threshold_box(12)].text, "");
    EXPECT_EQ(form[threshold_box(0)].text, "2");
    EXPECT_TRUE(ui.script_done());
}

TEST_F(ThresholdFrame, DecayLimitsAreCheckedWrittenAppliedAndCounted) {
    const std::string path = ::testing::TempDir() + "frame_decay_" + std::to_string(::getpid()) + ".udt";
    db.execute("UPDATE [Readings Data Table] SET DecayMisfit = 5, DecayDeviation = 5");
    db.execute("UPDATE [Readings Data Table] SET DecayMisfit = 60 WHERE ID = 3");
    auto c = context();
    t.file_name = path;
    show_threshold_set(form, t);
    EXPECT_EQ(form[kDecayMisfitBox].text, "");  // unset by default
    auto type_decay = [&](const char* box, const std::string& text) {
        form[box].text = text;
        threshold_edited(c, kThresholdCount);
    };
    const std::pair<std::string, std::string> refused[] = {
        {"x", "The type A threshold is invalid for Max decay misfit (%)"},
        {"0", "The maximum decay misfit must be positive"},
    };
    for (const auto& [text, message] : refused) {
        type_decay(kDecayMisfitBox, text);
        EXPECT_EQ(apply_thresholds_command(c), -1);
        EXPECT_EQ(ui.messages().back(), message);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    type_decay(kDecayMisfitBox, "25");
    EXPECT_TRUE(run.thresholds_changed);
    ASSERT_EQ(apply_thresholds_command(c), 0);
    EXPECT_EQ(mask(3, "Mask_A"), "SKPA");
    EXPECT_EQ(form["Label_decaymask_0"].text, "1");
    EXPECT_EQ(form["Label_decaymask_1"].text, "");  // not set: not tested
    Thresholds back;
    std::string error;
    ASSERT_EQ(read_threshold_file_at(path, back, error), 0) << error;
    EXPECT_EQ(back.max_decay_misfit, 25);
    // Clearing Type A clears them too.
    clear_thresholds_command(c, false);
    EXPECT_EQ(form[kDecayMisfitBox].text, "");
    EXPECT_EQ(t.max_decay_misfit, kNullValue);
    std::filesystem::remove(path);
}
