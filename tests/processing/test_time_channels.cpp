#include "processing/time_channels.h"

#include "scripted_interaction.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Widths 20, 40, 80, 160 after a 50 ms delay, Mx 100-300, Mu 85-865, on-time 2 s.
TimeChannelsEditor four_windows(TimeChannelsMode mode = TimeChannelsMode::edit) {
    return TimeChannelsEditor(mode, WindowTable::from_widths({20, 40, 80, 160}, 50, 100, 300, 85, 865),
                              2000);
}

TEST(TimeChannelsEditor, ShowsBoxesAndGridFromTheTable) {
    const TimeChannelsEditor editor = four_windows();
    EXPECT_EQ(editor.on_time_text(), "2");
    EXPECT_EQ(editor.mu_start_text(), "85");
    EXPECT_EQ(editor.mu_end_text(), "865");
    EXPECT_EQ(editor.first_delay_text(), "50");
    EXPECT_FALSE(editor.on_time_enabled());
    EXPECT_TRUE(four_windows(TimeChannelsMode::import).on_time_enabled());
    ASSERT_EQ(editor.row_count(), 4);
    EXPECT_EQ(editor.cell_text(2, 0), "2");
    EXPECT_EQ(editor.cell_text(2, 1), "110");
    EXPECT_EQ(editor.cell_text(2, 2), "190");
    EXPECT_EQ(editor.cell_text(2, 3), "80");
    EXPECT_FALSE(editor.edited());
}

TEST(TimeChannelsEditor, WidthEditsMoveLaterWindowsAndDelayMovesAll) {
    testing::ScriptedInteraction ui;
    TimeChannelsEditor editor = four_windows();
    EXPECT_FALSE(editor.commit_width(ui, 1, "abc"));
    EXPECT_FALSE(editor.commit_width(ui, 1, ""));
    EXPECT_EQ(ui.messages(),
              (std::vector<std::string>{"Window width is invalid", "Window width is invalid"}));
    EXPECT_EQ(editor.width(1), 40);
    EXPECT_FALSE(editor.edited());

    EXPECT_TRUE(editor.commit_width(ui, 1, "60"));
    EXPECT_EQ(editor.start(1), 70);
    EXPECT_EQ(editor.start(2), 130);
    EXPECT_EQ(editor.end(3), 370);
    EXPECT_TRUE(editor.edited());

    editor.set_first_delay_text("0");
    EXPECT_EQ(editor.start(0), 0);
    EXPECT_EQ(editor.start(3), 160);
}

TEST(TimeChannelsEditor, DoneChecksInOrder) {
    struct Case {
        const char *on_time, *first_delay, *mu_start, *mu_end, *message;
    };
    const Case cases[] = {
        {"abc", "50", "85", "865", "The on-time is not valid"},
        {"0", "-1", "x", "x", "The on-time is not valid"},
        {"2", "-1", "x", "x", "The first delay time must be positive"},
        {"2", "0", "x", "x", "The Mu start time is not valid"},
        {"2", "0", "85", "", "The Mu end time is not valid"},
    };
    for (const Case& c : cases) {
        testing::ScriptedInteraction ui;
        TimeChannelsEditor editor = four_windows(TimeChannelsMode::import);
        editor.set_on_time_text(c.on_time);
        editor.set_first_delay_text(c.first_delay);
        editor.set_mu_start_text(c.mu_start);
        editor.set_mu_end_text(c.mu_end);
        EXPECT_FALSE(editor.done(ui));
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.message}) << c.on_time;
        EXPECT_FALSE(editor.accepted());
    }
}

TEST(TimeChannelsEditor, DoneBuildsTheTable) {
    testing::ScriptedInteraction ui;
    // No edits: the table goes back as it came.
    TimeChannelsEditor untouched = four_windows();
    EXPECT_TRUE(untouched.done(ui));
    EXPECT_EQ(untouched.table().ordinates(),
              (std::vector<float>{20, 40, 80, 160, 50, 100, 300, 85, 865}));

    // A first delay of 0 is accepted; a width set to 0 ends the used range
    // before that window and drops the later ones.
    TimeChannelsEditor editor = four_windows(TimeChannelsMode::import);
    editor.set_on_time_text("4");
    editor.set_first_delay_text("0");
    editor.set_mu_start_text("20");
    editor.set_mu_end_text("140");
    EXPECT_TRUE(editor.commit_width(ui, 2, "0"));
    EXPECT_TRUE(editor.done(ui));
    EXPECT_TRUE(editor.accepted());
    EXPECT_EQ(editor.on_time_ms(), 4000);
    EXPECT_EQ(editor.table().ordinates(), (std::vector<float>{20, 40, 0, 100, 300, 20, 140}));
    EXPECT_EQ(editor.table().last(), 1);
    EXPECT_TRUE(ui.messages().empty());
}

}  // namespace
}  // namespace korvel
