/*
 * Tests reading and writing threshold sets: the text layout of a set, round trips through save and
 * read, older layouts and survey header files read as sources, damaged input rejected without
 * touching the set, and the interactive write and read commands driven by ScriptedInteraction.
 * Saving goes through a temporary file named path + ".writing" beside the target, so a failed save
 * leaves the old file. The form checks, check_threshold_boxes and the caption functions, are
 * tested on their own. Each test writes its files to the test temp folder and removes them before
 * it ends.
 */
#include "database/header_file.h"
#include "database/threshold_file.h"
#include "scripted_interaction.h"
#include "shell/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace korvel;

namespace {

std::string temp_path(const std::string& name) {
    // The process ID in the name keeps test processes that run at the same time from sharing a
    // file.
    return ::testing::TempDir() + "udt_" + std::to_string(::getpid()) + "_" + name;
}

std::string read_file(const std::string& path) {
    // Read in binary so CR LF line ends survive a byte-for-byte comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ThresholdFile, DefaultSetLayout) {
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    const std::string text = threshold_file_text(t);
    // The first line is the description. Each value then fills a 12-character field ahead of "!
    // label": " 2" plus ten blanks, "Null" plus eight. Positive values get a leading blank, and
    // every line ends in CR LF.
    EXPECT_EQ(text.substr(0, text.find("! Maximum Current")),
              "Typical Survey Thresholds\r\n 2          ! Minimum Current\r\n 20         ");
    // An unset value is written as the word Null.
    EXPECT_NE(text.find("\r\nNull        ! Raw Phase SEM\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n 0.001      ! Minimum Signal\r\n"), std::string::npos);
}

TEST(ThresholdFile, WrittenAndReadBackGivesTheSameSet) {
    Thresholds t;
    set_default_thresholds(t, "GDP-32");
    t.values[15] = 0.3;
    t.values[23] = -7.25;           // negative values keep their sign
    // 123456789 is wider than the 12-character field; it overflows the field instead of being cut,
    // with one blank kept before the label.
    t.values[19] = 123456789.0;     // longer than the field: a blank still separates the label
    t.description = "Round trip";
    const std::string path = temp_path("round.udt");
    std::string error;
    ASSERT_TRUE(save_threshold_file(path, t, error)) << error;
    Thresholds back;
    ASSERT_EQ(read_threshold_file_at(path, back, error), 0) << error;
    for (int i = 0; i < kThresholdCount; ++i)
        EXPECT_EQ(static_cast<float>(back.values[i]), static_cast<float>(t.values[i])) << i;
    EXPECT_EQ(back.description, "Round trip");
    // Reading a set records the path it came from as its file name.
    EXPECT_EQ(back.file_name, path);
    std::filesystem::remove(path);
}

TEST(ThresholdFile, DescriptionsThatLookLikeAnotherLayoutStillReadBack) {
    // Found by fuzzing: a description holding a dash run was read back as a
    // survey header file's threshold report, and refused.
    const std::pair<std::string, std::string> cases[] = {
        {"!----2 !--------------------------", "!----2 !--------------------------"},
        {"!--------------------------!", "--------------------------!"},
        {"! Survey Name", "Survey Name"},
    };
    for (const auto& [description, read_back] : cases) {
        Thresholds t;
        set_default_thresholds(t, "IPR-12");
        t.description = description;
        const std::string path = temp_path("described.udt");
        std::string error;
        ASSERT_TRUE(save_threshold_file(path, t, error)) << error;
        Thresholds back;
        ASSERT_EQ(read_threshold_file_at(path, back, error), 0) << description << ": " << error;
        EXPECT_EQ(back.description, read_back);
        EXPECT_EQ(back.values[0], t.values[0]);
        std::filesystem::remove(path);
    }
}

TEST(ThresholdFile, AValueBelowTheNullMarkReadsAsNoThreshold) {
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    std::string text = threshold_file_text(t);
    const std::string label = "! Minimum Instrument Battery Voltage";
    const std::size_t at = text.find(label);
    // Replaces everything from the start of the battery voltage line (index 9) up to its label
    // with a value below the null mark.
    text.replace(text.rfind('\n', at) + 1, at - text.rfind('\n', at) - 1, "-1319520337 ");
    const std::string path = temp_path("below_null.udt");
    std::ofstream(path, std::ios::binary) << text;
    std::string error;
    ASSERT_EQ(read_threshold_file_at(path, t, error), 0) << error;
    // Such a value reads as unset, so the set writes it back as Null.
    EXPECT_FALSE(t.is_set(9));
    EXPECT_EQ(t.values[9], kNullValue);  // written back as "Null", read again the same
    std::filesystem::remove(path);
}

TEST(ThresholdFile, OlderLayoutHasNoStandardErrors) {
    Thresholds t;
    std::string error;
    // KORVEL_TEST_DATA names the folder of test input files. Indices 5, 15, 19 and 23 read as
    // unset, while their neighbours keep the file's values.
    ASSERT_EQ(read_threshold_file_at(std::string(KORVEL_TEST_DATA) + "/older_layout.udt", t, error), 0) << error;
    EXPECT_EQ(t.description, "Older set");
    EXPECT_DOUBLE_EQ(t.values[2], 0.001);
    EXPECT_FALSE(t.is_set(5));
    EXPECT_DOUBLE_EQ(t.values[14], 12);
    EXPECT_FALSE(t.is_set(15));
    EXPECT_DOUBLE_EQ(t.values[16], 2);
    EXPECT_DOUBLE_EQ(t.values[18], 4);
    EXPECT_FALSE(t.is_set(19));
    EXPECT_DOUBLE_EQ(t.values[20], 5);
    EXPECT_DOUBLE_EQ(t.values[22], 7);
    EXPECT_FALSE(t.is_set(23));
}

TEST(ThresholdFile, SurveyHeaderFilesGiveAnUnnamedSet) {
    Thresholds t;
    t.file_name = "before.udt";
    std::string error;
    // A survey header file also reads as a threshold set, but the set's previous file name is
    // cleared rather than kept or replaced.
    ASSERT_EQ(read_threshold_file_at(std::string(KORVEL_TEST_DATA) + "/old_v102.iph", t, error), 0) << error;
    EXPECT_EQ(t.description, "Old thresholds");
    EXPECT_EQ(t.file_name, "");
    EXPECT_DOUBLE_EQ(t.values[0], 0.5);
    EXPECT_FALSE(t.is_set(3));
    EXPECT_DOUBLE_EQ(t.values[11], 2);
    EXPECT_FALSE(t.is_set(15));
    EXPECT_DOUBLE_EQ(t.values[16], 16);
    EXPECT_DOUBLE_EQ(t.values[22], 22);

    // The header file this program writes reads back the same way.
    HeaderFileData data;
    data.header.data_type = "Time Domain";
    data.header.rx_model = "IPR-12";
    set_default_thresholds(data.thresholds, "IPR-12");
    data.thresholds.values[19] = 9;
    // The header text this program writes is parsed directly. It must give the same values and
    // report the set as not named.
    const auto set = parse_threshold_file(header_file_text(data, HeaderFileContext{}), error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->description, "Typical Survey Thresholds");
    EXPECT_FALSE(set->named);
    for (int i = 0; i < kThresholdCount; ++i)
        EXPECT_FLOAT_EQ(static_cast<float>(set->values[i]), static_cast<float>(data.thresholds.values[i])) << i;
}

TEST(ThresholdFile, DamagedFilesChangeNothing) {
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    const Thresholds before = t;
    std::string error;
    const std::string full = threshold_file_text(t);
    // Each damaged text must return -1 and leave the values and file name exactly as before, so
    // parsing finishes before anything is copied into the set.
    for (const std::string& text : {full.substr(0, full.size() / 2),            // cut short
                                    std::string("desc\r\n 2 x\r\n\x01\x02garbage\r\n"),  // not a number
                                    // beyond single precision: it would be written back as infinity
                                    std::string("\r\r\r\r\r\r\r\r\r") + std::string(64, '2') + std::string(22, '\r') + "n",
                                    std::string("----------------------------\r\nno sections\r\n")}) {
        const std::string path = temp_path("damaged.udt");
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(read_threshold_file_at(path, t, error), -1) << text;
        EXPECT_EQ(t.values, before.values);
        EXPECT_EQ(t.file_name, before.file_name);
        std::filesystem::remove(path);
    }
    korvel::testing::ScriptedInteraction ui;
    const std::string path = temp_path("damaged_ui.udt");
    // The first 40 characters of a valid file are cut short, and the user picks that file through
    // the interface.
    std::ofstream(path, std::ios::binary) << full.substr(0, 40);
    ui.files({path});
    EXPECT_EQ(read_threshold_file(t, false, ui), -1);
    // rfind with start position 0 tests that the first message begins with this text.
    EXPECT_EQ(ui.messages().at(0).rfind("Could not read threshold data from file", 0), 0u);
    EXPECT_EQ(t.values, before.values);
    std::filesystem::remove(path);
}

TEST(ThresholdFile, AFailedWriteLeavesTheOldFile) {
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    const std::string path = temp_path("keep.udt");
    std::string error;
    ASSERT_TRUE(save_threshold_file(path, t, error));
    const std::string before = read_file(path);
    // The temporary file beside it cannot be made: a folder stands in its way.
    std::filesystem::create_directory(path + ".writing");
    // The set is changed so that any write that did happen would show in the file.
    set_null_thresholds(t);
    EXPECT_FALSE(save_threshold_file(path, t, error));
    EXPECT_EQ(read_file(path), before);
    std::filesystem::remove(path + ".writing");
    std::filesystem::remove(path);
}

TEST(ThresholdFile, WriteCommandAsksForTheNameAndConfirmsOverwrite) {
    korvel::testing::ScriptedInteraction ui;
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    const std::string path = temp_path("cmd");
    // Removing any leftover file first makes sure the first write does not meet an overwrite
    // prompt.
    std::filesystem::remove(path + ".udt");
    ui.files({path});
    ASSERT_EQ(write_threshold_file(t, true, ui), 0);
    // A name given without an extension gets ".udt", and the set takes the full name.
    EXPECT_EQ(t.file_name, path + ".udt");  // the extension added
    EXPECT_EQ(ui.last_file_request().title, "Enter Name of Threshold File to Write");
    // Another set asked to write over it.
    Thresholds other;
    other.file_name = "elsewhere.udt";
    // The user picks the existing file and answers no to the overwrite prompt: the write returns
    // -1 and the set keeps its own name.
    ui.files({path + ".udt"}).answer(Answer::no);
    EXPECT_EQ(write_threshold_file(other, true, ui), -1);
    EXPECT_EQ(ui.texts().back(), "The specified file already exists, overwrite?");
    EXPECT_EQ(other.file_name, "elsewhere.udt");
    std::filesystem::remove(path + ".udt");
}

// A threshold file that cannot be written says which file and why; the
// set keeps the name it had.
TEST(ThresholdFile, WriteFailureNamesTheFileAndTheReason) {
    korvel::testing::ScriptedInteraction ui;
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    t.file_name = "kept.udt";
    // The folder "nofolder" is never made, so opening the file fails. The message gives the path
    // and the system's reason.
    const std::string path = temp_path("nofolder/set.udt");
    ui.files({path});
    EXPECT_EQ(write_threshold_file(t, true, ui), -1);
    EXPECT_EQ(ui.messages(),
              std::vector<std::string>{"Failed to write threshold data to file " + path + ": No such file or directory"});
    EXPECT_EQ(t.file_name, "kept.udt");
}

// The thresholds frame's own captions; the survey header form words two of
// its boxes otherwise.
TEST(ThresholdBoxes, CaptionsOfTheFrameAndOfTheHeaderForm) {
    struct Case { int index; const char* data_type; const char* frame; const char* header_form; };
    // Captions can depend on index, data type and model. Only index 9 under Complex Resistivity
    // and index 4 under Time Domain are worded differently on the header form.
    const Case cases[] = {
        {9, "Complex Resistivity", "Min Rx volt  (V)", "Min Rx Volts (V)"},
        {4, "Time Domain", "Max SD Mx/Mx (%)", "Max SD of M"},
        {4, "Complex Resistivity", "Raw Phase Max SD", "Raw Phase Max SD"},
        {6, "Time Domain", "Max Rx Res (K\u03A9)", "Max Rx Res (K\u03A9)"},
        {8, "Time Domain", "Min Number of Windows", "Min Number of Windows"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(type_a_threshold_caption(c.index, c.data_type, "IPR-12"), c.frame) << c.index;
        EXPECT_EQ(header_form_type_a_caption(c.index, c.data_type, "IPR-12"), c.header_form) << c.index;
    }
}

TEST(ThresholdBoxes, ChecksInPageOrder) {
    struct Case { std::vector<std::pair<int, std::string>> boxes; std::string message; };
    // check_threshold_boxes returns only the first failure, or an empty string when all boxes
    // pass. A bad number in box 3 is reported ahead of a negative box 0. Type A messages use the
    // captions passed in; type B messages use their own names.
    const Case cases[] = {
        {{{0, "5"}, {1, "5"}}, "The maximum current must be larger than the minimum current"},
        {{{8, "17"}}, "The minimum resolution bits must be <=16"},
        {{{3, "abc"}, {0, "-1"}}, "The type A threshold is invalid for Maximum Vp (mV)"},
        {{{0, "-1"}, {12, "x"}}, "The minimum current must be positive"},
        {{{11, "0"}}, "The Minimum Number of Repeats must be positive"},
        {{{14, "x"}, {16, "-2"}}, "The type B threshold is invalid for Max Data Range"},
        {{{17, "-2"}}, "The type B threshold is negative for Max Mean-Median"},
        {{{22, "1e39"}}, "The type B threshold is invalid for Max Data Range"},
        {{{0, " 2 "}, {1, "28"}, {23, "1e2"}}, ""},
    };
    for (const Case& c : cases) {
        ThresholdBoxes b;
        for (const auto& [i, text] : c.boxes) b.texts[i] = text;
        std::array<double, kThresholdCount> values;
        // Every value starts at 1, so each value the check writes is visible, including Null for
        // an empty box.
        values.fill(1);
        std::array<std::string, kTypeACount> captions;
        for (int i = 0; i < kTypeACount; ++i) captions[i] = type_a_threshold_caption(i, "Time Domain", "IPR-12");
        EXPECT_EQ(check_threshold_boxes(b, captions, values), c.message);
        if (c.message.empty()) {
            EXPECT_DOUBLE_EQ(values[0], 2);
            EXPECT_DOUBLE_EQ(values[23], 100);
            EXPECT_DOUBLE_EQ(values[5], kNullValue);
        }
    }
}

TEST(ThresholdFile, DecayThresholdsAreExtraLinesThatOlderFilesLack) {
    Thresholds t;
    set_default_thresholds(t, "IPR-12");
    const std::string without = threshold_file_text(t);
    // A set with both decay values unset writes 25 lines, the same as a file without decay lines.
    EXPECT_EQ(std::count(without.begin(), without.end(), '\n'), 25);  // a set without them: as always
    std::string error;
    auto set = parse_threshold_file(without, error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->max_decay_misfit, kNullValue);
    EXPECT_EQ(set->max_decay_deviation, kNullValue);

    t.max_decay_deviation = 42.5;
    const std::string with = threshold_file_text(t);
    // Setting one decay value appends both decay lines, the unset one as Null, after the usual
    // lines.
    EXPECT_EQ(with, without + "Null        ! Maximum Decay Misfit (%)\r\n 42.5       ! Maximum Decay Deviation (%)\r\n");
    const std::string path = temp_path("decay.udt");
    ASSERT_TRUE(save_threshold_file(path, t, error)) << error;
    Thresholds back;
    // A value already in the set must be overwritten by the file's Null, not kept.
    back.max_decay_misfit = 3;  // replaced by the file's unset value
    ASSERT_EQ(read_threshold_file_at(path, back, error), 0) << error;
    EXPECT_EQ(back.max_decay_misfit, kNullValue);
    EXPECT_EQ(back.max_decay_deviation, 42.5);
    EXPECT_EQ(threshold_file_text(back), with);  // the program's own file reads back exactly
    std::filesystem::remove(path);

    // A decay line that is not a number is damage, like any other value.
    std::string damaged = with;
    // Replaces " 42.5" with a word, making the decay value unreadable; the whole parse then fails,
    // as for any other value.
    damaged.replace(damaged.find(" 42.5"), 5, "forty");
    EXPECT_FALSE(parse_threshold_file(damaged, error));
}
