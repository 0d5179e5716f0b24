/*
 * Tests the pure functions behind the line list and the line form, with no database involved.
 * These are the normalising of numeric line names and the building of the sorted list and its
 * joined summaries. They also cover the parsing of coordinates with compass letters, the order in
 * which check_line refuses input, and the conversions between form text and LineHeader. The rest
 * are the cutting of comments into 255-character rows and the default thresholds for each
 * receiver. ScriptedInteraction records check_line's messages and feeds its yes/no answers in
 * order.
 */
#include "database/line_list.h"
#include "database/survey_header.h"
#include "database/thresholds.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

namespace {

// Builds a LineHeader with only the line name set, so each test states just the fields it checks.
LineHeader row(const std::string& name) {
    LineHeader h;
    h.line = name;
    return h;
}

}  // namespace

TEST(LineNames, IntegralNumericNamesAreNormalised) {
    struct Case { const char* in; std::optional<std::string> out; };
    // Integral numbers lose their leading zeros, a trailing ".0" and surrounding spaces, and "1e3"
    // becomes "1000". Non-integral, lettered or empty names give nullopt, which marks them as
    // non-numeric.
    const Case cases[] = {
        {"0100", "100"}, {"100.0", "100"}, {"007", "7"}, {"7.0", "7"}, {" 12 ", "12"},
        {"-5", "-5"},    {"2.5", std::nullopt}, {"100A", std::nullopt}, {"250W", std::nullopt},
        {"", std::nullopt}, {"1e3", "1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalised_line_name(c.in), c.out);
    }
}

TEST(LineList, NumericNamesFirstByValueThenOthersInTableOrder) {
    SurveyHeader header;
    // Table order is the text order of ORDER BY Line.
    const auto list = build_line_list({row("10"), row("100A"), row("2.5"), row("9")}, header);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"9", "10", "100A", "2.5"}));
    EXPECT_EQ(list.summaries.survey_lines, "9,10,100A,2.5");
    // find trims its argument before matching. "100" is not the text "100A", so it gives -1.
    EXPECT_EQ(list.find(" 100A "), 2);
    EXPECT_EQ(list.find("100"), -1);
}

TEST(LineList, TwoRowsOfOneRenamedLineListOnce) {
    SurveyHeader header;
    // Two rows with the same name give a single list entry.
    const auto list = build_line_list({row("7"), row("7")}, header);
    EXPECT_EQ(list.names(), std::vector<std::string>{"7"});
}

TEST(LineList, SummariesSkipValuesWhoseTextIsAlreadyPresent) {
    SurveyHeader header;
    header.a_spacing = 20;
    header.base_frequency = 0.125f;
    LineHeader a = row("1"), b = row("2"), c = row("3");
    a.a_spacing = 2;      // "2" is inside "20": not added
    b.a_spacing = 25;
    c.a_spacing = kNullValue;
    a.base_frequency = 0.125;
    b.base_frequency = 4;
    a.rx_model = "IPR-12";
    b.rx_model = " IPR-12 ";
    c.rx_model = "GDP-32";
    a.operator_name = " ";
    const auto list = build_line_list({a, b, c}, header);
    // The header's 20 comes first, line a's 2 is skipped as the text "2" occurs in "20", 25 is
    // added, and the null value adds nothing. Entries are joined with " , ".
    EXPECT_EQ(list.summaries.a_spacing, "20 , 25");
    // 0.125 is written as ".125" without the leading zero, so line a's identical text is skipped
    // and only 4 is added.
    EXPECT_EQ(list.summaries.base_frequency, ".125 , 4");
    // " IPR-12 " is trimmed before the check, so it matches the existing "IPR-12".
    EXPECT_EQ(list.summaries.rx_model, "IPR-12 , GDP-32");
    // A blank operator adds nothing, which leaves the summary empty.
    EXPECT_EQ(list.summaries.operator_name, "");
}

TEST(LineForm, RemoteCoordinateLetters) {
    // W and S make the value negative, while E or no letter keep it positive. A blank string gives
    // kNullValue, and a bare letter or an unknown letter gives nullopt.
    EXPECT_EQ(parse_remote_coordinate("250W"), -250.0);
    EXPECT_EQ(parse_remote_coordinate("250e"), 250.0);
    EXPECT_EQ(parse_remote_coordinate("250"), 250.0);
    EXPECT_EQ(parse_remote_coordinate("12.5s"), -12.5);
    EXPECT_EQ(parse_remote_coordinate(" "), kNullValue);
    EXPECT_EQ(parse_remote_coordinate("W"), std::nullopt);
    EXPECT_EQ(parse_remote_coordinate("25x"), std::nullopt);
}

TEST(LineForm, CheckLineMessagesInOrder) {
    static const char* const kNotAPath =
        "A line number cannot hold / \\ or : because the line's output files are named after it";
    LineList list = build_line_list({row("10"), row("20")}, SurveyHeader{});
    struct Case {
        const char* array; bool downhole; LineFormFields f; const char* message;
    };
    auto fields = [](std::string name) { LineFormFields f; f.line = std::move(name); return f; };
    // X and X2 are numeric but Y is "abc". The gradient array's message spells "Y" in upper case,
    // while the pole-dipole case below uses lower case.
    LineFormFields grad = fields("30");
    grad.fixed_tx_x = "0"; grad.fixed_tx_x2 = "100"; grad.fixed_tx_y = "abc";
    LineFormFields pd = fields("30");
    pd.fixed_tx_x = "250W"; pd.fixed_tx_y = "1Q";
    // Z, Z2 and collar X are numeric, and the empty collar Y is refused once the survey is
    // downhole.
    LineFormFields hole = fields("30");
    hole.fixed_tx_z = "1"; hole.fixed_tx_z2 = "2"; hole.collar_x = "3"; hole.collar_y = "";
    // Each case expects exactly one message, so check_line stops at the first rule broken. The
    // order is blank, then length, then path characters, then fixed coordinates, then hole
    // coordinates, then an existing name.
    const Case cases[] = {
        {"Dipole-Dipole", false, fields("  "), "You cannot use a blank line number"},
        {"Dipole-Dipole", false, fields("12345678901234567"),
         "You cannot use a line number with more than 16 characters"},
        // A path would turn the line's output file names into folders.
        {"Dipole-Dipole", false, fields("/tmp/100"), kNotAPath},
        {"Dipole-Dipole", false, fields("L100\\2"), kNotAPath},
        {"Dipole-Dipole", false, fields("C:100"), kNotAPath},
        {"Gradient Array", false, grad, "The fixed transmitter Y coordinate must be numeric"},
        {"Pole-Dipole", false, pd, "The fixed transmitter y coordinate must be numeric"},
        {"Dipole-Dipole", true, hole, "The Drillhole Collar Y coordinate must be numeric"},
        {"Dipole-Dipole", false, fields("20"),
         "You cannot use that line number as it already exists in the database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedInteraction ui;
        LineFormFlags flags;
        flags.edit_mode = true;
        // Every case runs in edit mode with "10" as the line being edited.
        EXPECT_EQ(check_line(c.f, {c.array, c.downhole}, list, "10", flags, ui), -1);
        EXPECT_EQ(ui.messages(), std::vector<std::string>{c.message});
    }
    // 16 characters, and the unchanged name while editing, pass.
    ScriptedInteraction ui;
    LineFormFlags flags;
    flags.edit_mode = true;
    // Exactly 16 characters passes. "10" is the line under edit, so it does not count as an
    // existing name.
    EXPECT_EQ(check_line(fields("1234567890123456"), {"Dipole-Dipole", false}, list, "10", flags, ui), 0);
    EXPECT_EQ(check_line(fields("10"), {"Dipole-Dipole", false}, list, "10", flags, ui), 0);
    EXPECT_TRUE(ui.texts().empty());
}

TEST(LineForm, ImportingOntoAnExistingLineAsksToAppend) {
    LineList list = build_line_list({row("10")}, SurveyHeader{});
    LineFormFields f;
    f.line = "10";
    ScriptedInteraction ui;
    // With no current line (import mode), the first call gets no and returns -1 with the flag
    // still false. The second call gets yes, returns 0 and sets append_to_existing_line.
    ui.answer(Answer::no).answer(Answer::yes);
    LineFormFlags flags;
    EXPECT_EQ(check_line(f, {"Dipole-Dipole", false}, list, "", flags, ui), -1);
    EXPECT_FALSE(flags.append_to_existing_line);
    EXPECT_EQ(check_line(f, {"Dipole-Dipole", false}, list, "", flags, ui), 0);
    EXPECT_TRUE(flags.append_to_existing_line);
    EXPECT_EQ(ui.texts().at(0),
              "That line number already exists in the database, do you wish to append data to this line?");
}

TEST(LineForm, FieldsToHeaderFollowsTheGeometry) {
    LineFormFields f;
    f.line = "L1";
    f.fixed_tx_x = "250W";
    f.fixed_tx_y = "100n";
    f.fixed_tx_x2 = "999";
    LineHeader base;
    base.fixed_tx_x2 = 5;
    // Pole-dipole reads only X and Y, with "100n" as north giving +100. X2 is therefore kept from
    // base as 5 instead of the typed 999.
    const auto pd = fields_to_line_header(f, {"Pole-Dipole", false}, base);
    EXPECT_EQ(pd.fixed_tx_x, -250);
    EXPECT_EQ(pd.fixed_tx_y, 100);
    EXPECT_EQ(pd.fixed_tx_x2, 5);  // not a pole-dipole field
    f.fixed_tx_x = "";
    // The gradient array reads X2 from the text as 999, and the blank X becomes kNullValue.
    const auto grad = fields_to_line_header(f, {"Gradient Array", false}, base);
    EXPECT_EQ(grad.fixed_tx_x, kNullValue);
    EXPECT_EQ(grad.fixed_tx_x2, 999);
    // Back to text, -250 shows as "-250.0" and the unset Z shows as an empty string.
    const auto shown = line_header_to_fields(pd);
    EXPECT_EQ(shown.fixed_tx_x, "-250.0");
    EXPECT_EQ(shown.fixed_tx_z, "");
}

TEST(SurveyHeader, CommentsAreCutInto255CharacterRows) {
    // An empty comment gives no rows, 255 characters fit one row, and the 256th character starts a
    // second row.
    EXPECT_TRUE(comment_rows("").empty());
    EXPECT_EQ(comment_rows(std::string(255, 'a')).size(), 1u);
    const auto two = comment_rows(std::string(256, 'a'));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], "a");
    // A two-byte character counts once and is never split.
    std::string text(254, 'a');
    text += "\u03A9\u03A9";
    const auto rows = comment_rows(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "\u03A9");
}

TEST(Thresholds, DefaultSetsByReceiver) {
    const auto ipr = default_threshold_values("IPR-12");
    const auto elrec = default_threshold_values("ELREC 6");
    const auto gdp = default_threshold_values("GDP-32");
    EXPECT_EQ(ipr[8], 8);
    // The ELREC set leaves index 8 null where the IPR set has 8, and both default sets pass the
    // range check with an empty message.
    EXPECT_EQ(elrec[8], kNullValue);
    EXPECT_EQ(gdp[1], 28);
    EXPECT_EQ(gdp[9], 11);
    EXPECT_EQ(ipr[2], 0.001);
    EXPECT_EQ(gdp[13], kNullValue);
    EXPECT_EQ(gdp[20], 2);
    EXPECT_TRUE(threshold_range_message(gdp).empty());
    EXPECT_TRUE(threshold_range_message(ipr).empty());
}
