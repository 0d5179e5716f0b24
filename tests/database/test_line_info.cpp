/*
 * Tests the line-information form in edit mode and import mode, and the table of form fields that
 * each array geometry shows. The fixture creates a fresh survey file and inserts three lines out
 * of order. It then loads them into list_ and header_, and each test builds a LineInfoForm over
 * that list. A ScriptedInteraction supplies yes/no answers and records the messages shown, and the
 * tests check the form, the list and the table afterwards. Edit mode passes the database and
 * header, so moving to another line stores the pending changes. Import mode passes neither and
 * writes the result into list_.current.
 */
#include "database/engine.h"
#include "database/line_info.h"
#include "database/line_store.h"
#include "scripted_interaction.h"
#include "survey_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

class LineInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // fresh_survey_file opens db_ on a new file and returns its path, which TearDown deletes.
        path_ = korvel::testing::fresh_survey_file("korvel_line_info.mdb", db_);
        long long id = 0;
        // The names go in as "20", "10", "A1" with IDs 1 to 3, so any sorted order seen later
        // comes from the list and not from the insert order.
        for (const char* name : {"20", "10", "A1"})
            db_.execute("INSERT INTO [Line List Table] (ID, Line, Operator) VALUES (?, ?, 'Kim')",
                        {Value(++id), Value(name)});
        list_ = load_line_list(db_, header_);
    }
    // The database is closed before its file is removed.
    void TearDown() override {
        db_.close();
        std::filesystem::remove(path_);
    }
    Database db_;
    std::string path_;
    SurveyHeader header_;
    LineList list_;
};

}  // namespace

TEST_F(LineInfo, EditModeStoresBeforeMovingToAnotherLine) {
    LineFormFlags flags;
    flags.edit_mode = true;
    LineInfoForm form(list_, flags, {"Dipole-Dipole", false}, &db_, &header_);
    ScriptedInteraction ui;
    ASSERT_TRUE(form.start(ui));
    // The numeric names come first by value and the lettered name follows, and the first entry
    // becomes the selected line.
    EXPECT_EQ(form.line_names(), (std::vector<std::string>{"10", "20", "A1"}));
    EXPECT_EQ(form.selected_line(), "10");
    EXPECT_EQ(form.fields.operator_name, "Kim");
    // Store stays disabled until field_changed reports an edit.
    EXPECT_FALSE(form.store_enabled());

    // A change to an existing name is refused and keeps the line.
    form.fields.line = "20";
    form.field_changed();
    EXPECT_TRUE(form.store_enabled());
    // Renaming "10" to "20" collides with another existing line, so choose_line returns -1 and the
    // selection stays on "10".
    EXPECT_EQ(form.choose_line("A1", ui), -1);
    EXPECT_EQ(ui.messages().back(), "You cannot use that line number as it already exists in the database");
    EXPECT_EQ(form.selected_line(), "10");

    form.fields.line = "15";
    form.fields.operator_name = "Lee";
    // With a free name, moving to "A1" first stores "15" and operator "Lee" to the table, and the
    // list re-sorts to 15, 20, A1.
    ASSERT_EQ(form.choose_line("A1", ui), 0);
    EXPECT_EQ(form.selected_line(), "A1");
    EXPECT_EQ(list_.names(), (std::vector<std::string>{"15", "20", "A1"}));
    EXPECT_EQ(db_.scalar("SELECT Operator FROM [Line List Table] WHERE Line = '15'").as_text(), "Lee");

    // Done without changes closes without checks.
    EXPECT_TRUE(form.done(ui));
    EXPECT_FALSE(flags.cancelled);
}

// An edit-mode form with no lines has nothing to show, so start returns false.
TEST_F(LineInfo, EditModeWithoutLinesShowsNothing) {
    LineList empty;
    LineFormFlags flags;
    flags.edit_mode = true;
    LineInfoForm form(empty, flags, {"Dipole-Dipole", false}, &db_, &header_);
    ScriptedInteraction ui;
    EXPECT_FALSE(form.start(ui));
}

TEST_F(LineInfo, ImportModeDefinesTheCurrentHeader) {
    LineFormFlags flags;
    list_.current = LineHeader{};
    list_.current.line = "30";
    list_.current_line = "30";
    list_.current.rx_model = "IPR-12";
    // Import mode gets no database or header pointer and starts from the preset current header for
    // line "30".
    LineInfoForm form(list_, flags, {"Pole-Dipole", false});
    ScriptedInteraction ui;
    ASSERT_TRUE(form.start(ui));
    EXPECT_EQ(form.fields.line, "30");
    EXPECT_EQ(form.fields.rx_model, "IPR-12");
    EXPECT_FALSE(form.store_enabled());

    // Seventeen characters is one over the 16-character limit, so done refuses and leaves the form
    // open.
    form.fields.line = "12345678901234567";
    form.field_changed();
    EXPECT_FALSE(form.done(ui));
    EXPECT_EQ(ui.messages().back(), "You cannot use a line number with more than 16 characters");

    form.fields.line = "20";
    form.fields.fixed_tx_x = "250W";
    // "20" already exists in the list, so done asks whether to append, and the queued yes sets
    // append_to_existing_line.
    ui.answer(Answer::yes);
    ASSERT_TRUE(form.done(ui));
    EXPECT_TRUE(flags.append_to_existing_line);
    EXPECT_EQ(list_.current.line, "20");
    // "250W" is parsed with its compass letter to -250, and the untouched Y becomes kNullValue.
    EXPECT_EQ(list_.current.fixed_tx_x, -250);
    EXPECT_EQ(list_.current.fixed_tx_y, kNullValue);

    form.cancel();
    EXPECT_TRUE(flags.cancelled);
}

// Which fields each geometry shows, and the gradient array's "Fixed Tx X1".
TEST(LineFormFieldsTest, ShownFieldsAndCaptionsFollowTheGeometry) {
    // These eight controls are shown for every geometry, and the cases list only what is shown
    // after them.
    const std::vector<std::string> common = {"Text_line",     "Text_operator", "Text_jobnumber", "Text_rxmodel",
                                             "Text_rxserial", "Text_txmodel",  "Text_txserial",  "Text_generator"};
    const std::vector<std::string> hole = {"Text_fixedtxz", "Text_fixedtxz2", "Text_collarx", "Text_collary",
                                           "Text_collarz",  "Text_holedip",   "Text_holeazimuth"};
    struct Case {
        LineFormSurvey survey;
        std::vector<std::string> fixed;  // shown beyond the common fields, in form order
        bool hole;
        const char* x_caption;
    };
    // Each case lists the extra controls in form order: none for dipole-dipole, X and Y for
    // pole-dipole, and X, X2 and Y for the gradient array, whose X caption becomes "Fixed Tx X1".
    // A downhole survey adds Y2 and the hole fields, and the padded " Gradient Array " still
    // counts as the gradient array.
    const Case cases[] = {
        {{"Dipole-Dipole", false}, {}, false, "Fixed Tx X"},
        {{"Pole-Dipole", false}, {"Text_fixedtxx", "Text_fixedtxy"}, false, "Fixed Tx X"},
        {{" Gradient Array ", false}, {"Text_fixedtxx", "Text_fixedtxx2", "Text_fixedtxy"}, false, "Fixed Tx X1"},
        {{"Gradient Array", true}, {"Text_fixedtxx", "Text_fixedtxx2", "Text_fixedtxy", "Text_fixedtxy2"}, true,
         "Fixed Tx X1"},
        {{"Pole-Dipole", true}, {"Text_fixedtxx", "Text_fixedtxy"}, true, "Fixed Tx X"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = common;
        expected.insert(expected.end(), c.fixed.begin(), c.fixed.end());
        if (c.hole) expected.insert(expected.end(), hole.begin(), hole.end());
        std::vector<std::string> shown;
        std::string x_caption;
        bool frame_right = true;
        for (const LineFormField& f : line_form_fields(c.survey)) {
            if (f.shown) shown.push_back(f.control);
            if (f.member == &LineFormFields::fixed_tx_x) x_caption = f.caption;
            const std::string name = f.control;
            // A field belongs to the downhole frame exactly when it is Text_fixedtxy2 or one of
            // the hole fields, and every field must agree with that.
            const bool in_frame = name == "Text_fixedtxy2" ||
                                  std::find(hole.begin(), hole.end(), name) != hole.end();
            frame_right = frame_right && f.downhole_frame == in_frame;
        }
        EXPECT_EQ(shown, expected) << c.survey.array_type << " " << c.survey.downhole;
        EXPECT_EQ(x_caption, c.x_caption) << c.survey.array_type;
        EXPECT_TRUE(frame_right) << c.survey.array_type;
    }
}
