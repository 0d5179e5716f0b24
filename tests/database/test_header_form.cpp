/*
 * Exercises the header form's checks and conversions: the page validation messages, the store
 * checks, the page-by-page flow with its threshold guard, the threshold label sets, the mapping
 * between a header file record and the form's text fields, and the readers and writers for
 * transform, topography and comment files. Most tests start from valid_fields or
 * initial_header_form_fields and change only the value under test, so the message expected is the
 * one that value triggers. ScriptedInteraction stands in for the user: inputs and file picks are
 * queued in advance, and the messages it records are compared afterwards.
 */
#include "database/header_form.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

// A field set that passes the Survey Info page: the initial defaults plus a survey mode, a
// receiver and an a spacing, the three values the cases below show are rejected when blank.
HeaderFormFields valid_fields() {
    HeaderFormFields f = initial_header_form_fields();
    f.survey_mode = "Time Domain";
    f.receiver_model = "IPR-12";
    f.a_spacing = "25";
    return f;
}

}  // namespace

TEST(HeaderForm, SurveyInfoMessagesInOrder) {
    // A plain function pointer is enough because none of the lambdas capture anything. Each case
    // makes one edit, so each expects exactly one message, and an empty message means the page
    // passes.
    struct Case { void (*edit)(HeaderFormFields&); std::string message; };
    const Case cases[] = {
        {[](HeaderFormFields& f) { f.survey_cost = "lots"; }, "Survey Cost must be numeric"},
        {[](HeaderFormFields& f) { f.start_date = "31/02/2024"; }, "Survey Start date is not valid"},
        {[](HeaderFormFields& f) { f.finish_date = "soon"; }, "Survey Finish date is not valid"},
        {[](HeaderFormFields& f) { f.production_rate = "x"; }, "Survey Production Rate must be numeric"},
        {[](HeaderFormFields& f) { f.a_spacing = ""; }, "Survey a Spacing must be numeric"},
        {[](HeaderFormFields& f) { f.a_spacing = "-5"; }, "Survey a Spacing must be positive"},
        {[](HeaderFormFields& f) { f.survey_mode = ""; }, "You must select a survey configuration before continuing"},
        {[](HeaderFormFields& f) { f.receiver_model = ""; }, "You must select a receiver type before continuing"},
        {[](HeaderFormFields& f) { f.receiver_model = "ELREC 6"; f.array_type = "RIP"; },
         "RIP mode is not currently supported for the Elrec receiver"},
        {[](HeaderFormFields& f) { f.receiver_model = "ELREC 6"; f.survey_mode = "Complex Resistivity"; },
         "Only time-domain mode is currently supported for the Elrec receiver"},
        {[](HeaderFormFields& f) { f.survey_mode = "Complex Resistivity"; },
         "Complex Resistivity mode is not currently supported for IPR-12 receivers"},
        {[](HeaderFormFields& f) { f.receiver_model = "HUNTEC MK IV"; f.array_type = "Gradient Array"; },
         "Gradient array operating mode is not currently supported for HUNTEC MK IV receivers"},
        {[](HeaderFormFields& f) { f.start_date = "05/06/2024"; f.receiver_model = "GDP-32";
                                   // A valid start date, with a receiver that accepts the complex
                                   // resistivity mode, passes. This shows that the mode check
                                   // depends on the receiver and does not reject the mode
                                   // outright.
                                   f.survey_mode = "Complex Resistivity"; }, ""},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the expected message, which tells which case broke.
        SCOPED_TRACE(c.message);
        // A fresh copy for each case keeps one case's edit from leaking into the next.
        HeaderFormFields f = valid_fields();
        c.edit(f);
        // The final false means the header is not yet accepted, so the checks run.
        EXPECT_EQ(validate_header_page("Survey Info", f, {}, Thresholds{}, false), c.message);
        // An accepted header is not checked.
        EXPECT_EQ(validate_header_page("Survey Info", f, {}, Thresholds{}, true), "");
    }
}

// Threshold messages name the box by its type and column. A type B message carries the mask
// channel label from the Thresholds in time domain mode, and the phase column name in complex
// resistivity mode.
TEST(HeaderForm, ThresholdAndGeographicMessages) {
    HeaderFormFields f = valid_fields();
    Thresholds t;
    t.mask_channel_label = "M7";
    // Box 4 is a type A box. Unreadable text there gives a message naming its row.
    f.thresholds[4] = "abc";
    EXPECT_EQ(validate_header_page("Threshold Info", f, {}, t, false),
              "The type A threshold is invalid for Max SD of M");
    f.thresholds[4] = "";
    // Box 17 is a type B box. Its message uses the label M7 set on t just above.
    f.thresholds[17] = "?";
    EXPECT_EQ(validate_header_page("Threshold Info", f, {}, t, false),
              "The type B M7 threshold is invalid for Max Mean-Median");
    // The same unreadable box, after a mode switch, is named by the phase column instead of the
    // mask label.
    f.survey_mode = "Complex Resistivity";
    EXPECT_EQ(validate_header_page("Threshold Info", f, {}, t, false),
              "The type B Raw Phase threshold is invalid for Max Mean-Median");
    f.thresholds[17] = "";
    // Boxes 0 and 1 both hold 5. No box is unreadable, yet the page still fails, with the general
    // message rather than one naming a box.
    f.thresholds[0] = "5";
    f.thresholds[1] = "5";
    EXPECT_EQ(validate_header_page("Threshold Info", f, {}, t, false), "Thresholds are not valid");

    // Geographic checks run in order: the zone must parse, then lie in range (100 fails, 54
    // passes), and only then is a blank northing origin reported.
    HeaderFormFields g = valid_fields();
    g.zone = "x";
    EXPECT_EQ(validate_header_page("Geographic Info", g, {}, t, false), "Map zone must be a number");
    g.zone = "100";
    EXPECT_EQ(validate_header_page("Geographic Info", g, {}, t, false), "Map zone is invalid");
    g.zone = "54";
    g.map_northing = "";
    EXPECT_EQ(validate_header_page("Geographic Info", g, {}, t, false), "Map grid northing origin must be a number");
}

// store_header_message has its own wording. The receiver and mode clash is phrased from the
// receiver's side, and a blank mode asks for a receiver operating mode.
TEST(HeaderForm, StoreRefusesIprWithComplexResistivity) {
    HeaderFormFields f = valid_fields();
    f.survey_mode = "Complex Resistivity";
    EXPECT_EQ(store_header_message(f, {}, Thresholds{}, false),
              "The IPR-12 does not support the Complex Resistivity operating mode");
    f.receiver_model = "";
    EXPECT_EQ(store_header_message(f, {}, Thresholds{}, false), "You must select a receiver type before continuing");
    f.receiver_model = "GDP-32";
    f.survey_mode = "";
    EXPECT_EQ(store_header_message(f, {}, Thresholds{}, false),
              "You must select a receiver operating mode before continuing");
}

// ask_user_receiver_model keeps prompting until it gets a usable name. It rejects a missing entry
// as blank and 17 characters as too long. It trims the padded 16-character entry and returns it.
TEST(HeaderForm, UserDefinedReceiverAsksUntilValid) {
    ScriptedInteraction ui;
    ui.input(std::nullopt).input("12345678901234567").input(" 1234567890123456 ");
    EXPECT_EQ(ask_user_receiver_model("", ui), "1234567890123456");
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"You cannot use a blank for a model name",
                                                        "You cannot use a model name with more than 16 characters"}));
    EXPECT_EQ(ui.shown().front().title, "Define Receiver Model");

    // With the user-defined receiver chosen, leaving page 2 copies the name held in state into
    // rx_model_label.
    HeaderFormFields f = valid_fields();
    f.receiver_model = header_lists::user_defined;
    HeaderFormState state;
    state.user_receiver_model = "1234567890123456";
    HeaderFormFlow flow;
    flow.page = 2;
    RunState run;
    Thresholds t;
    // nullptr means no threshold labels are wanted on this step.
    ASSERT_TRUE(flow.next(f, state, t, run, ui, nullptr));
    EXPECT_EQ(f.rx_model_label, "1234567890123456");
}

TEST(HeaderForm, NavigationChecksAndThresholdGuard) {
    ScriptedInteraction ui;
    HeaderFormFields f = valid_fields();
    HeaderFormState state;
    Thresholds t;
    RunState run;
    HeaderFormFlow flow;
    flow.page = 2;
    f.a_spacing = "x";
    // A failing page makes next return false and stay put, and its message goes to the user.
    EXPECT_FALSE(flow.next(f, state, t, run, ui, nullptr));
    EXPECT_EQ(flow.page, 2);
    f.a_spacing = "10";
    ASSERT_TRUE(flow.next(f, state, t, run, ui, nullptr));  // 3
    EXPECT_TRUE(flow.previous_enabled);
    ASSERT_TRUE(flow.next(f, state, t, run, ui, nullptr));  // 4
    ASSERT_TRUE(flow.next(f, state, t, run, ui, nullptr));  // 5
    ThresholdPageLabels labels;
    // The step from page 5 to 6 fills the labels and sets t.mask_channel to 12 for the receiver
    // from valid_fields, which heads type B column 1 as M12.
    ASSERT_TRUE(flow.next(f, state, t, run, ui, &labels));  // 6
    EXPECT_EQ(labels.type_b_heads[1], "M12");
    EXPECT_TRUE(labels.wi_in_place_of_5);
    EXPECT_EQ(t.mask_channel, 12);
    // While thresholds are changed and unsaved, next, previous and done all refuse. next and
    // previous ask for a write, and done asks for a store.
    run.thresholds_changed = true;
    EXPECT_FALSE(flow.next(f, state, t, run, ui, nullptr));
    EXPECT_FALSE(flow.previous(f, state, t, run, ui));
    EXPECT_FALSE(flow.done(f, state, t, run, ui));
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"Survey a Spacing must be numeric",
                                                        "You must write thresholds before continuing",
                                                        "You must write thresholds before continuing",
                                                        "You must store thresholds before continuing"}));
    run.thresholds_changed = false;
    ASSERT_TRUE(flow.next(f, state, t, run, ui, nullptr));
    // Page 7 is the last one: next is disabled there, previous re-enables it, and done returns to
    // page 1 with previous disabled.
    EXPECT_EQ(flow.page, 7);
    EXPECT_FALSE(flow.next_enabled);
    ASSERT_TRUE(flow.previous(f, state, t, run, ui));
    EXPECT_TRUE(flow.next_enabled);
    ASSERT_TRUE(flow.done(f, state, t, run, ui));
    EXPECT_EQ(flow.page, 1);
    EXPECT_FALSE(flow.previous_enabled);
}

// Labels follow mode and receiver. One receiver heads the mask column M8 and hides type A box 8,
// and a user mask label replaces the receiver's. Complex resistivity uses three fixed heads and
// shows box 10.
TEST(HeaderForm, ThresholdPagesFollowModeAndReceiver) {
    Thresholds t;
    auto huntec = threshold_page_labels("Time Domain", "HUNTEC MK IV", t);
    EXPECT_EQ(huntec.type_b_heads[1], "M8");
    EXPECT_FALSE(huntec.type_a_visible[8]);
    EXPECT_EQ(huntec.type_a[2], "Minimum Vp (mV)");
    Thresholds u;
    u.mask_channel_label = "Mu";
    EXPECT_EQ(threshold_page_labels("Time Domain", "GDP-32", u).type_b_heads[1], "Mu");
    Thresholds c;
    auto complex = threshold_page_labels("Complex Resistivity", "GDP-32", c);
    EXPECT_EQ(complex.type_b_heads, (std::array<std::string, 3>{"Apparent Resistivity", "Raw Phase", "Decoupled Phase"}));
    EXPECT_EQ(complex.type_a[9], "Min Rx Volts (V)");
    EXPECT_TRUE(complex.type_a_visible[10]);
}

TEST(HeaderForm, HeaderAndFormRoundTrip) {
    HeaderFileData d;
    // The padded name should come back trimmed. An unknown receiver model should become USER
    // DEFINED with the model kept in state. The frequency domain data type should map to complex
    // resistivity, and the unknown array type to Dipole-Dipole.
    d.header.survey_name = "  Hill ";
    d.header.rx_model = "MYRX-9";
    d.header.data_type = "Frequency Domain";
    d.header.array_type = "Odd";
    d.header.map_projection = "LCC";
    d.header.datum = "WGS99";
    // An a spacing of 0 is shown as a blank box.
    d.header.a_spacing = 0;
    d.header.map_x_origin = 512345.25;
    d.header.grid_azimuth = 12.5f;
    d.header.cost = 1500;
    d.thresholds.values[2] = to_single(0.001);  // as a single column gives it back
    HeaderFormState state;
    HeaderFormFields f = header_to_form(d, "1,2", state);
    EXPECT_EQ(f.project_name, "Hill");
    EXPECT_EQ(f.receiver_model, "USER DEFINED");
    EXPECT_EQ(state.user_receiver_model, "MYRX-9");
    EXPECT_EQ(f.survey_mode, "Complex Resistivity");
    EXPECT_EQ(f.array_type, "Dipole-Dipole");
    // Map values the lists do not offer are shown as they are.
    EXPECT_EQ(f.map_projection, "LCC");
    EXPECT_EQ(f.datum, "WGS99");
    EXPECT_EQ(f.a_spacing, "");
    // The easting is shown with one decimal (512345.25 becomes 512345.3) and the azimuth with two
    // (12.5 becomes 12.50). The threshold is shown without a leading zero, and an unset threshold
    // is blank.
    EXPECT_EQ(f.map_easting, "512345.3");
    EXPECT_EQ(f.azimuth, "12.50");
    EXPECT_EQ(f.thresholds[2], ".001");
    EXPECT_EQ(f.thresholds[3], "");
    EXPECT_EQ(f.survey_lines, "1,2");

    // form_to_header writes back the user's model and the trimmed name. A blank threshold box is
    // stored as kNullValue.
    f.start_date = "05/06/2024";
    f.thresholds[3] = "7";
    HeaderFileData back;
    form_to_header(f, state, back);
    EXPECT_EQ(back.header.rx_model, "MYRX-9");
    EXPECT_EQ(back.header.survey_name, "Hill");
    EXPECT_EQ(back.header.cost, 1500);
    EXPECT_EQ(back.header.map_projection, "LCC");
    // The comparison is in float because the value went through single precision on the way in.
    EXPECT_EQ(static_cast<float>(back.thresholds.values[2]), 0.001f);
    EXPECT_EQ(back.thresholds.values[3], 7);
    EXPECT_EQ(back.thresholds.values[4], kNullValue);
    // The date typed into the form survives the trip through the header record and back.
    EXPECT_EQ(header_to_form(back, "", state).start_date, "05/06/2024");
}

TEST(HeaderForm, TransformFileBothLayouts) {
    ScriptedInteraction ui;
    HeaderFormFields f = initial_header_form_fields();
    SurveyHeader h;
    h.hemisphere = "Northern";
    h.datum = "WGC84";
    h.spheroid = "ANS";
    // A file in the older layout fills projection, azimuth, zone and map sheets. Hemisphere and
    // datum end up matching the values preset in h.
    ASSERT_EQ(read_transform_file(KORVEL_TEST_DATA "/old_layout.rot", f, h, ui), 0);
    EXPECT_EQ(f.map_projection, "AMG");
    EXPECT_EQ(f.azimuth, "12.5");
    EXPECT_EQ(f.zone, "54");
    EXPECT_EQ(f.map_sheets, "SH54-1");
    EXPECT_EQ(f.hemisphere, "Northern");
    EXPECT_EQ(f.datum, "WGC84");

    const auto path = (std::filesystem::temp_directory_path() / "korvel_transform.rot").string();
    f.map_projection = "UTM";
    // The file is written and then read into fresh objects. The projection reaches both the form
    // and the header, and the local northing comes back as 2000.
    ASSERT_EQ(write_transform_file(path, f, ui), 0);
    HeaderFormFields g = initial_header_form_fields();
    SurveyHeader h2;
    ASSERT_EQ(read_transform_file(path, g, h2, ui), 0);
    EXPECT_EQ(g.map_projection, "UTM");
    EXPECT_EQ(h2.map_projection, "UTM");
    EXPECT_EQ(g.hemisphere, "Northern");
    EXPECT_EQ(g.local_northing, "2000");
    std::filesystem::remove(path);
    // No text prompt was shown during either read or the write.
    EXPECT_TRUE(ui.texts().empty());
}

TEST(HeaderForm, TopographyFile) {
    ScriptedInteraction ui;
    std::vector<TopoPoint> points;
    ASSERT_EQ(read_topography_file(KORVEL_TEST_DATA "/points.xyz", points, ui), 0);
    // Each row is split into three strings. A LINE row with one number leaves the third string
    // empty.
    EXPECT_EQ(points, (std::vector<TopoPoint>{{"100", "200", "300"}, {"LINE", "1000", ""}, {"110", "210.5", "301"}}));
    // A bad line number makes the reader return -1, empty the list and report the row number.
    EXPECT_EQ(read_topography_file(KORVEL_TEST_DATA "/bad_line.xyz", points, ui), -1);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Error decoding line number on line  2"});
}

TEST(HeaderForm, CommentFileKeepsLines) {
    ScriptedInteraction ui;
    std::string comments = "old";
    ui.files({"/no/such.txt"}).files({KORVEL_TEST_DATA "/letter.txt"});
    // A file that does not exist returns -2 and leaves the old text untouched.
    EXPECT_EQ(choose_and_read_comments(comments, ui), -2);
    EXPECT_EQ(comments, "old");
    ASSERT_EQ(choose_and_read_comments(comments, ui), 0);
    // A successful read replaces the whole text and keeps the file's CRLF line ends.
    EXPECT_EQ(comments, "Dear Sir,\r\nPlease find the survey results attached.\r\nRegards\r\n");
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The specified file does not exist"});
}
