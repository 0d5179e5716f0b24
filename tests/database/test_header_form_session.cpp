/*
 * Drives HeaderFormSession, which is bound through attach to a survey's run state, header,
 * thresholds and ordinate list, and keeps its form fields, edit flags, control states, labels and
 * page flow in step with them. Every test except the labels test calls create first, on a session
 * that the Survey helper has already attached. The tests check how fill, clearing, the threshold
 * buttons, and reading and storing header and threshold files move the header_edited,
 * header_unsaved and thresholds_changed flags. They also check which controls a new survey, as
 * opposed to an edit, enables.
 */
#include "database/header_form_session.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <unistd.h>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

// Owns everything the session is attached to. The session is declared last, so it is constructed
// after, and destroyed before, the objects it refers to.
struct Survey {
    RunState run;
    SurveyHeader header;
    Thresholds thresholds;
    std::vector<float> ordinates;
    HeaderFormSession session;

    Survey() { session.attach(run, header, thresholds, &ordinates); }
};

}  // namespace

// fill compares the new fields with the current ones. Any change sets header_edited and
// header_unsaved, and only a threshold box change also sets run.thresholds_changed.
TEST(HeaderFormSession, FillingTheFormSetsTheFlagsOfWhatChanged) {
    Survey s;
    s.session.create();
    EXPECT_FALSE(s.session.state.header_edited);
    EXPECT_FALSE(s.session.state.header_unsaved);
    EXPECT_FALSE(s.run.thresholds_changed);

    // Reading an accepted header back unchanged changes nothing.
    s.session.header_to_form();
    EXPECT_FALSE(s.session.state.header_edited);

    HeaderFormFields next = s.session.fields;
    next.contact = "J Smith";
    // Only a non-threshold field changes here, so thresholds_changed stays false.
    s.session.fill(next);
    EXPECT_TRUE(s.session.state.header_edited);
    EXPECT_TRUE(s.session.state.header_unsaved);
    EXPECT_FALSE(s.run.thresholds_changed);

    next.thresholds[3] = "12";
    s.session.fill(next);
    EXPECT_TRUE(s.run.thresholds_changed);

    // The start page's Cancel forgets the edits but keeps what the form shows.
    s.session.start_cancel();
    EXPECT_FALSE(s.session.state.header_edited);
    EXPECT_FALSE(s.session.state.header_unsaved);
    EXPECT_EQ(s.session.fields.contact, "J Smith");
}

// clear_survey_header empties the header, including topography, and unsets the thresholds. It
// resets the form to the initial defaults, which are not blank for projection and datum. It marks
// the header edited but not unsaved.
TEST(HeaderFormSession, ClearingEmptiesEveryValue) {
    Survey s;
    s.header.survey_name = "Hill";
    s.header.start_date = 40000;
    s.header.topography = {{"1", "2", "3"}};
    s.thresholds.values[0] = 2;
    s.thresholds.description = "Mine";
    s.run.header_accepted = true;
    s.session.create();
    EXPECT_EQ(s.session.fields.project_name, "Hill");
    EXPECT_EQ(s.session.fields.thresholds[0], "2");

    // Before clearing, create has shown the header's values in the form, as checked above.
    s.session.clear_survey_header();
    EXPECT_EQ(s.header.survey_name, "");
    EXPECT_EQ(s.header.start_date, 0);
    EXPECT_TRUE(s.header.topography.empty());
    EXPECT_FALSE(s.thresholds.is_set(0));
    EXPECT_EQ(s.session.fields.project_name, "");
    EXPECT_EQ(s.session.fields.start_date, "");
    EXPECT_EQ(s.session.fields.thresholds[0], "");
    EXPECT_EQ(s.session.fields.map_projection, "AMG");
    EXPECT_EQ(s.session.fields.datum, "WGC84");
    EXPECT_TRUE(s.session.state.header_edited);
    EXPECT_FALSE(s.session.state.header_unsaved);
}

// An accepted header opens with read disabled and thresholds view-only.
TEST(HeaderFormSession, SetUpForNewSurveyAndForEditing) {
    Survey s;
    s.run.header_accepted = true;
    s.header.rx_model = "GDP-32";
    s.session.create();
    EXPECT_FALSE(s.session.controls.read_enabled);
    EXPECT_TRUE(s.session.controls.thresholds_view_only);

    s.run.thresholds_changed = true;
    // prepare_edit hides read and create, disables design, enables store and clears
    // thresholds_changed. Whether the receiver can be changed depends on the stored receiver
    // model.
    s.session.prepare_edit();
    EXPECT_FALSE(s.session.controls.read_visible);
    EXPECT_FALSE(s.session.controls.create_visible);
    EXPECT_FALSE(s.session.controls.design_enabled);
    EXPECT_FALSE(s.session.controls.receiver_enabled);
    EXPECT_TRUE(s.session.controls.store_enabled);
    EXPECT_FALSE(s.run.thresholds_changed);
    s.header.rx_model = "IPR-12";
    s.session.prepare_edit();
    EXPECT_TRUE(s.session.controls.receiver_enabled);

    // prepare_new_survey re-enables read, edit, design and threshold editing, and withdraws the
    // header's acceptance.
    s.session.prepare_new_survey();
    EXPECT_TRUE(s.session.controls.read_visible && s.session.controls.read_enabled);
    EXPECT_TRUE(s.session.controls.edit_enabled && s.session.controls.design_enabled);
    EXPECT_FALSE(s.session.controls.thresholds_view_only);
    EXPECT_FALSE(s.run.header_accepted);
}

TEST(HeaderFormSession, ThresholdSetsOfTheButtons) {
    Survey s;
    s.session.create();
    s.session.fields.receiver_model = "ELREC 6";
    s.run.thresholds_changed = true;
    // The default set clears thresholds_changed, names its file DEFAULT and fills the boxes for
    // the chosen receiver. For the receiver set just above, box 8 stays blank.
    s.session.set_thresholds_default();
    EXPECT_FALSE(s.run.thresholds_changed);
    EXPECT_EQ(s.thresholds.file_name, "DEFAULT");
    EXPECT_EQ(s.session.fields.mask_description, "Typical Survey Thresholds");
    EXPECT_EQ(s.session.fields.thresholds[1], "20");
    EXPECT_EQ(s.session.fields.thresholds[8], "");  // not set for ELREC receivers
    EXPECT_EQ(s.session.fields.thresholds[16], "2");
    EXPECT_EQ(s.session.fields.thresholds[13], "");

    s.session.fields.receiver_model = "GDP-32";
    s.session.set_thresholds_default();
    EXPECT_EQ(s.thresholds.values[2], 0.001);  // the form's minimum signal for every receiver
    EXPECT_EQ(s.thresholds.values[9], 11);
    // The receiver table itself holds 1 for box 2, unlike the 0.001 the form stores.
    EXPECT_EQ(default_threshold_values("GDP-32")[2], 1);
    EXPECT_EQ(default_threshold_values("IPR-12")[8], 8);

    // The null set blanks every box, unsets the values, names the file NULL and clears
    // thresholds_changed.
    s.session.set_thresholds_null();
    EXPECT_EQ(s.thresholds.file_name, "NULL");
    EXPECT_EQ(s.session.fields.mask_description, "No thresholds to be applied");
    for (const auto& box : s.session.fields.thresholds) EXPECT_EQ(box, "");
    EXPECT_FALSE(s.thresholds.is_set(9));
    EXPECT_FALSE(s.run.thresholds_changed);
}

TEST(HeaderFormSession, ReadingAHeaderFileStartsADesign) {
    Survey s;
    s.session.create();
    s.ordinates = {10, 20, 30};
    s.header.survey_lines = "1,2";
    ScriptedInteraction ui;
    // One queued file pick is consumed by each read_existing call.
    ui.files({"/no/such/file.iph"}).files({KORVEL_TEST_DATA "/old_v102.iph"});
    EXPECT_FALSE(s.session.read_existing(ui));
    EXPECT_EQ(s.session.flow.page, 1);
    EXPECT_EQ(s.ordinates.size(), 3u);  // nothing read, nothing emptied

    // A successful read starts a design on page 2 with previous disabled. It fills both header and
    // form, empties the ordinates and survey lines, and enables store.
    ASSERT_TRUE(s.session.read_existing(ui));
    EXPECT_EQ(s.session.flow.page, 2);
    EXPECT_FALSE(s.session.flow.previous_enabled);
    EXPECT_EQ(s.header.survey_name, "Old Hill");
    EXPECT_EQ(s.session.fields.project_name, "Old Hill");
    EXPECT_EQ(s.session.fields.array_type, "Pole-Dipole");
    EXPECT_TRUE(s.ordinates.empty());
    EXPECT_EQ(s.header.survey_lines, "");
    EXPECT_EQ(s.session.fields.survey_lines, "");
    EXPECT_TRUE(s.session.controls.store_enabled);
    // Filled from the file: edited, but saved as far as the file goes.
    EXPECT_TRUE(s.session.state.header_edited);
    EXPECT_FALSE(s.session.state.header_unsaved);
    EXPECT_FALSE(s.run.thresholds_changed);
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The specified file does not exist"});
}

// A header read from a file and stored after a change of the zone alone
// keeps every other value as the file gave it: the file's datum, spheroid
// and projection (not in the lists), the origins to the last digit. The
// cost and production rate are whole numbers in the survey, and the user
// is told so.
TEST(HeaderFormSession, StoringAfterOneChangeKeepsWhatTheFileGave) {
    Survey s;
    s.session.create();
    ScriptedInteraction ui;
    ui.files({KORVEL_TEST_DATA "/georeferenced.iph"});
    ASSERT_TRUE(s.session.read_existing(ui));
    // Reading rounds cost and production rate to whole numbers, 12500.6 to 12501 and 3.5 to 4, and
    // reports both values in one message.
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"The survey header keeps whole numbers only; read Survey Cost "
                                                      "12500.6 as 12501, Survey Production Rate 3.5 as 4"});
    const HeaderFormFields& shown = s.session.fields;
    EXPECT_EQ(shown.datum, "GDA94");
    EXPECT_EQ(shown.spheroid, "GRS80");
    EXPECT_EQ(shown.map_projection, "MGA");

    HeaderFormFields next = shown;
    next.zone = "55";
    // Only the zone is changed before storing.
    s.session.fill(next);
    // The process id in the folder name keeps parallel runs from sharing files.
    const auto folder = std::filesystem::temp_directory_path() / ("korvel_georeferenced_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ui.files({(folder / "kept.iph").string()});
    ASSERT_EQ(s.session.store_current(HeaderFileContext{}, ui), 0);
    const SurveyHeader& h = s.header;
    EXPECT_EQ(h.map_zone, 55);
    EXPECT_EQ(h.datum, "GDA94");
    EXPECT_EQ(h.spheroid, "GRS80");
    EXPECT_EQ(h.map_projection, "MGA");
    // These exact comparisons show that the origins were not rounded through the one-decimal text
    // the form displays.
    EXPECT_EQ(h.map_x_origin, 612345.67);
    EXPECT_EQ(h.map_y_origin, 6123456.78);
    EXPECT_EQ(h.local_x_origin, 1000.25);
    EXPECT_EQ(h.local_y_origin, 2000.125);
    EXPECT_EQ(h.grid_azimuth, 12.25f);
    EXPECT_EQ(h.cost, 12501);
    EXPECT_EQ(h.production_rate, 4);

    // The file written holds them too, and a datum the user types is kept.
    HeaderFileData back;
    std::string version;
    ASSERT_EQ(read_header_file((folder / "kept.iph").string(), back, version, s.run, ui), 0);
    EXPECT_EQ(back.header.map_x_origin, 612345.67);
    EXPECT_EQ(back.header.datum, "GDA94");
    // A datum typed by the user, even one outside the lists, is stored as typed.
    next.datum = "ITRF2014";
    s.session.fill(next);
    ui.files({(folder / "typed.iph").string()});
    ASSERT_EQ(s.session.store_current(HeaderFileContext{}, ui), 0);
    EXPECT_EQ(s.header.datum, "ITRF2014");
    EXPECT_EQ(s.header.map_x_origin, 612345.67);
    std::filesystem::remove_all(folder);
}

TEST(HeaderFormSession, StoreThenDoneAcceptsTheHeader) {
    Survey s;
    s.session.create();
    // With no receiver chosen, start_done refuses, and refuses again until the header is stored.
    s.session.create_new();
    ScriptedInteraction ui;
    EXPECT_FALSE(s.session.start_done(ui));

    HeaderFormFields f = s.session.fields;
    f.survey_mode = "Time Domain";
    f.receiver_model = "IPR-12";
    f.a_spacing = "20";
    f.project_name = "North Block";
    s.session.fill(f);
    EXPECT_FALSE(s.session.start_done(ui));

    const auto folder = std::filesystem::temp_directory_path() / "korvel_session_store";
    std::filesystem::create_directories(folder);
    ui.files({(folder / "north").string()});
    // The name north gets .iph added for the header. The thresholds are written beside it as .udt,
    // and the header path is recorded in run.
    ASSERT_EQ(s.session.store_current(HeaderFileContext{}, ui), 0);
    EXPECT_EQ(s.header.survey_name, "North Block");
    EXPECT_EQ(s.run.header_file_path, (folder / "north.iph").string());
    EXPECT_EQ(s.thresholds.file_name, (folder / "north.udt").string());
    EXPECT_FALSE(s.session.state.header_unsaved);
    // Once stored, start_done succeeds and marks the header accepted.
    EXPECT_TRUE(s.session.start_done(ui));
    EXPECT_TRUE(s.run.header_accepted);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{"You must select a receiver type before continuing",
                                                        "You must store header file before continuing"}));
}

TEST(HeaderFormSession, LabelsAreSetBeforeTheFirstSurvey) {
    // A form shows the labels of a session it has not yet set up. Built over
    // zeroed memory so that a label left unset reads as hidden, not as luck.
    alignas(HeaderFormSession) unsigned char memory[sizeof(HeaderFormSession)] = {};
    // Placement new over the zeroed buffer means every label value checked below must come from
    // the constructor itself.
    auto* session = new (memory) HeaderFormSession;
    for (int i = 0; i < kTypeACount; ++i) EXPECT_TRUE(session->labels.type_a_visible[i]) << i;
    EXPECT_FALSE(session->labels.wi_in_place_of_5);
    // The destructor has to be called explicitly because placement new does not arrange it.
    session->~HeaderFormSession();
}

TEST(HeaderFormSession, ThresholdsStoredInAFileAndReadBack) {
    Survey s;
    s.session.create();
    ScriptedInteraction ui;
    HeaderFormFields next = s.session.fields;
    next.thresholds[0] = "-1";
    next.mask_description = "Hill set";
    s.session.fill(next);
    // The box is checked before any file is asked for. A negative minimum current returns -1 with
    // its message.
    EXPECT_EQ(s.session.store_thresholds(ui), -1);  // checked first
    EXPECT_EQ(ui.messages().back(), "The minimum current must be positive");

    const std::string path = ::testing::TempDir() + "session_" + std::to_string(::getpid()) + ".udt";
    next.thresholds[0] = "1.5";
    next.thresholds[11] = "4";
    s.session.fill(next);
    ui.files({path});
    // Storing records the chosen path as the thresholds file name and clears thresholds_changed.
    ASSERT_EQ(s.session.store_thresholds(ui), 0);
    EXPECT_EQ(s.thresholds.file_name, path);
    EXPECT_FALSE(s.run.thresholds_changed);

    next.thresholds[0] = "9";
    s.session.fill(next);
    // read_thresholds consumes one No answer and one file pick, and the file's values replace the
    // 9 just filled in. script_done confirms that nothing queued was left over.
    ui.answer(Answer::no).files({path});
    ASSERT_EQ(s.session.read_thresholds(ui), 0);
    EXPECT_EQ(s.session.fields.thresholds[0], "1.5");
    EXPECT_EQ(s.session.fields.thresholds[11], "4");
    EXPECT_EQ(s.session.fields.mask_description, "Hill set");
    EXPECT_TRUE(ui.script_done());
    std::filesystem::remove(path);
}
