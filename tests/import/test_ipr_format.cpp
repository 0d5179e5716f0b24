// The IPR-12 dump: block structure, field rules and the checks of each block,
// without a database.

#include "import/ipr_format.h"
#include "shell/date_time.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace korvel {
namespace {

using testing::ScriptedInteraction;

// Joins a fixture name onto the KORVEL_TEST_DATA directory.
std::string data(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

// Everything a walk over a dump produced: header blocks, data blocks grouped under the header
// before them, the result that ended the walk and the file line the source reported for it.
struct FileBlocks {
    std::vector<IprRawBlock> headers;
    std::vector<std::vector<IprRawBlock>> data;  // per header
    IprBlockSource::Result end = IprBlockSource::Result::end_of_file;
    long error_line = 0;
};

// After each header, data blocks are read until one ends at a marker or at end of file, then the
// next header is asked for. Any result other than block ends the walk and records the source's
// error line; end of file inside the data returns with end left at end_of_file.
FileBlocks read_blocks(const std::string& name) {
    FileBlocks out;
    PrintableLineReader reader;
    EXPECT_TRUE(reader.open(data(name))) << name;
    IprBlockSource source(reader);
    for (;;) {
        IprRawBlock h;
        auto r = source.next_header(h);
        if (r != IprBlockSource::Result::block) {
            out.end = r;
            out.error_line = source.error_line();
            return out;
        }
        out.headers.push_back(h);
        out.data.emplace_back();
        for (;;) {
            IprRawBlock d;
            r = source.next_data(d);
            if (r == IprBlockSource::Result::end_of_file) return out;
            if (r != IprBlockSource::Result::block) {
                out.end = r;
                out.error_line = source.error_line();
                return out;
            }
            // Blocks without lines are not kept, so the counts the tests check are blocks with
            // content.
            if (!d.lines.empty()) out.data.back().push_back(d);
            if (d.ended_at_marker || d.ended_at_eof) break;
        }
    }
}

// a defaults to 25; a test passes 0 to see the spacing taken from the file instead.
IprSurveyContext dd_survey(double a = 25) {
    IprSurveyContext s;
    s.receiver_model = "IPR-12";
    s.array_type = "Dipole-Dipole";
    s.a_spacing = a;
    return s;
}

TEST(IprBlocks, HeaderAndDataBlocksWithFileLineNumbers) {
    const auto f = read_blocks("dd_two_lines.dmp");
    EXPECT_EQ(f.end, IprBlockSource::Result::end_of_file);
    ASSERT_EQ(f.headers.size(), 3u);
    EXPECT_EQ(f.headers[0].lines.size(), 12u);  // terminator not kept
    EXPECT_EQ(f.data[0].size(), 2u);
    EXPECT_EQ(f.data[1].size(), 1u);
    EXPECT_EQ(f.data[2].size(), 1u);
    const auto& first = f.data[0][0];
    // 2 block lines + 6 readings × 3 lines + 1 terminator = 21.
    EXPECT_EQ(first.lines.size(), 21u);  // 2 + 6 readings x 3 + terminator
    EXPECT_TRUE(first.terminated);
    EXPECT_EQ(first.lines.front().file_line, 14);
    // The blank line between the blocks is counted in file line numbers.
    EXPECT_EQ(f.data[0][1].lines.front().file_line, 36);
    EXPECT_EQ(f.headers[1].lines.front().file_line, 57);
}

// A last block with no terminator is still returned, marked unterminated, and LF-only line ends
// split lines as CRLF does.
TEST(IprBlocks, UnterminatedLastBlockWithUnixLineEnds) {
    const auto f = read_blocks("lf_unterminated.dmp");
    ASSERT_EQ(f.data.size(), 1u);
    ASSERT_EQ(f.data[0].size(), 1u);
    EXPECT_FALSE(f.data[0][0].terminated);
    EXPECT_EQ(f.data[0][0].lines.size(), 8u);
}

TEST(IprBlocks, FilesThatAreNotDumps) {
    // The error line is only checked where it is above 0.
    struct Case { const char* file; IprBlockSource::Result end; long line; size_t headers; };
    const Case cases[] = {
        {"not_ipr.dmp", IprBlockSource::Result::not_a_header, 1, 0},
        {"empty.dmp", IprBlockSource::Result::end_of_file, 0, 0},
        {"binary.dmp", IprBlockSource::Result::not_a_header, 0, 0},
        // A marker line of 100,000 characters is one (short) header block.
        {"long_line.dmp", IprBlockSource::Result::end_of_file, 0, 1},
        {"no_header_terminator_long.dmp", IprBlockSource::Result::too_long, 1, 0},
    };
    for (const auto& c : cases) {
        const auto f = read_blocks(c.file);
        EXPECT_EQ(f.end, c.end) << c.file;
        EXPECT_EQ(f.headers.size(), c.headers) << c.file;
        if (c.line > 0) {
            EXPECT_EQ(f.error_line, c.line) << c.file;
        }
    }
}

TEST(IprBlocks, ReaderKeepsOnlyPrintableCharacters) {
    PrintableLineReader reader;
    ASSERT_TRUE(reader.open(data("binary.dmp")));
    std::string line;
    long lines = 0;
    while (reader.next(line)) {
        ++lines;
        // Every character kept is printable ASCII (32 to 126), and line_number() counts exactly
        // the lines next() returned.
        for (char c : line) ASSERT_TRUE(c >= 32 && c <= 126);
    }
    EXPECT_EQ(lines, reader.line_number());
    EXPECT_GT(lines, 1);
}

TEST(IprFields, NumbersAndCoordinates) {
    // Surrounding spaces, a sign, an exponent and a leading point are accepted; empty text,
    // letters, trailing characters, inf, nan and a comma are not.
    EXPECT_EQ(ipr_number(" 12.5 "), 12.5);
    EXPECT_EQ(ipr_number("-1e3"), -1000.0);
    EXPECT_EQ(ipr_number("+.5"), 0.5);
    for (const char* bad : {"", "  ", "abc", "1.2.3", "12a", "inf", "nan", "-", "1,5"})
        EXPECT_FALSE(ipr_number(bad)) << bad;
    struct C { const char* text; double scale; double value; };
    // S and W negate, N and E do not, the letter's case does not matter, and the value is
    // multiplied by the scale: 100W × 0.3048 = -30.48, 12.5e × 2 = 25.
    for (const C c : {C{"100S", 1, -100}, C{"100W", 1, -100}, C{"100N", 1, 100}, C{"100E", 1, 100},
                      C{"100W", 0.3048, -30.48}, C{"100S", 0.3048, -30.48}, C{"12.5e", 2, 25}}) {
        const auto v = ipr_coordinate(c.text, c.scale);
        ASSERT_TRUE(v) << c.text;
        EXPECT_NEAR(*v, c.value, 1e-9) << c.text;
    }
    // A direction letter alone, or a bad number before it, gives no value.
    EXPECT_FALSE(ipr_coordinate("E", 1));
    EXPECT_FALSE(ipr_coordinate("1x0N", 1));
}

// ---------------------------------------------------------------------------

TEST(IprHeader, FieldsOfTheFirstHeader) {
    const auto f = read_blocks("dd_two_lines.dmp");
    auto survey = dd_survey();
    ScriptedInteraction ui;
    IprHeader h;
    std::vector<std::string> confirmed;
    // The confirm callback receives the line name and an empty string accepts it; it is called
    // once, with "100.0N".
    const auto err = decode_ipr_header_block(
        f.headers[0].lines, survey, h, [&](const std::string& l) { confirmed.push_back(l); return std::string(); },
        ui);
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(h.receiver_model, "IPR-12");
    EXPECT_EQ(h.job_number, "2417");
    EXPECT_EQ(h.operator_id, "RJM");
    EXPECT_EQ(h.receiver_serial, "9411");
    EXPECT_EQ(h.line_name, "100.0N");
    EXPECT_EQ(h.array, "Dipole-Dipole");
    EXPECT_EQ(h.date, *make_day_number(1997, 3, 14));
    EXPECT_EQ(h.mx_start, 690);
    EXPECT_EQ(h.mx_end, 1050);
    EXPECT_EQ(confirmed, std::vector<std::string>{"100.0N"});
    // The first header sets header_number to 1 and both survey dates to its own date.
    EXPECT_EQ(survey.header_number, 1);
    EXPECT_EQ(survey.start_date, h.date);
    EXPECT_EQ(survey.finish_date, h.date);
    EXPECT_TRUE(ui.texts().empty());
}

// Each case replaces one line (numbered from 1) of a good 12-line header and expects that line's
// reason.
TEST(IprHeader, EachMissingFieldHasItsReason) {
    const auto f = read_blocks("dd_two_lines.dmp");
    const auto good = f.headers[0].lines;
    struct Case { int line; std::string text; std::string reason; };
    const Case cases[] = {
        {2, "IPR-11  Version 6.20", "The receiver type has changed from IPR-12 to IPR-11"},
        {3, "Job Number : 2417        Dt: 14/03/97", "Could not find date field on line 3 of header block"},
        {3, "Job Number : 2417        Date: 31/02/97", "Survey Date is invalid 31/02/97"},
        {3, "Number : 2417        Date: 14/03/97", "Could not find Job Number on line 3 of header block"},
        {4, "Operator   : RJM         S/N 9411", "Could not find Serial Number on line 4 of header block"},
        {4, "Op         : RJM         Serial # 9411", "Could not find Operator on line 4 of header block"},
        {5, "P-Line     : 100N", "Could not find Units on line 5 of header block"},
        {5, "Line       : 100N      Units: m", "Could not find P-Line on line 5 of header block"},
        {6, "Array      : Dipole-Dipole", "Could not find Mx definition on line 6 of header block"},
        {6, "Array      : Dipole-Dipole   Mx    : abc ms to 1050 ms", "Mx start time is invalid abc ms to 1050 ms"},
        {6, "Array      : Dipole-Dipole   Mx    : 690 ms to", "Mx end time is invalid 690 ms to"},
        {6, "Arr        : Dipole-Dipole   Mx    : 690 ms to 1050 ms", "Could not find Array on line 6 of header block"},
        {6, "Array      : Pole-Dipole     Mx    : 690 ms to 1050 ms",
         "Survey Configuration has changed from Dipole-Dipole to Pole-Dipole"},
    };
    for (const auto& c : cases) {
        auto lines = good;
        lines[static_cast<size_t>(c.line - 1)].text = c.text;
        auto survey = dd_survey();
        ScriptedInteraction ui;
        IprHeader h;
        const auto err = decode_ipr_header_block(lines, survey, h, nullptr, ui);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(*err, c.reason);
    }
    // An 11-line header is too short, but header_number has already become 1.
    auto short_block = good;
    short_block.resize(11);
    auto survey = dd_survey();
    ScriptedInteraction ui;
    IprHeader h;
    EXPECT_EQ(decode_ipr_header_block(short_block, survey, h, nullptr, ui), "Not enough lines in block");
    EXPECT_EQ(survey.header_number, 1);  // counted before the checks
}

// A survey with no array takes the header's and sets header_changed; a matching array passes; a
// different one fails; a confirm callback returning text fails the decode with that text.
TEST(IprHeader, ConfirmationRefusedAndArrayRules) {
    const auto f = read_blocks("grad.dmp");
    ScriptedInteraction ui;
    IprHeader h;
    {
        auto survey = dd_survey();
        survey.array_type = "";
        ASSERT_FALSE(decode_ipr_header_block(f.headers[0].lines, survey, h, nullptr, ui));
        EXPECT_EQ(survey.array_type, "Gradient Array");
        EXPECT_TRUE(survey.header_changed);
    }
    {
        auto survey = dd_survey();
        survey.array_type = "Gradient Array";
        EXPECT_FALSE(decode_ipr_header_block(f.headers[0].lines, survey, h, nullptr, ui));
    }
    {
        auto survey = dd_survey();
        survey.array_type = "Gradient Array";
        auto lines = read_blocks("dd_two_lines.dmp").headers[0].lines;
        EXPECT_EQ(decode_ipr_header_block(lines, survey, h, nullptr, ui),
                  "Survey Configuration has changed from Gradient Array                   to : Dipole-Dipole");
    }
    {
        auto survey = dd_survey();
        survey.array_type = "Gradient Array";
        EXPECT_EQ(decode_ipr_header_block(f.headers[0].lines, survey, h,
                                          [](const std::string&) { return std::string("Storage of this line cancelled by user"); },
                                          ui),
                  "Storage of this line cancelled by user");
    }
}

// The second header's Mx start differs: a message is shown, the decode succeeds and the survey
// keeps 690.
TEST(IprHeader, ChangedMxWindowIsReportedAndImportGoesOn) {
    const auto f = read_blocks("mx_changed.dmp");
    auto survey = dd_survey();
    survey.mx_start = 690;
    survey.mx_end = 1050;
    ScriptedInteraction ui;
    IprHeader h;
    ASSERT_FALSE(decode_ipr_header_block(f.headers[1].lines, survey, h, nullptr, ui));
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"Mx start time has changed from  690 to  700"});
    EXPECT_EQ(survey.mx_start, 690);  // the survey keeps its window
}

// ---------------------------------------------------------------------------

struct Decoded {
    IprDataOutcome outcome;
    IprDataBlock block;
    IprBlockFailure failure;
    std::vector<std::string> messages;
};

// counter is the block number shown in a failure's box title; it defaults to 2.
Decoded decode(const IprRawBlock& raw, IprSurveyContext& survey, int counter = 2) {
    Decoded d;
    ScriptedInteraction ui;
    d.outcome = decode_ipr_data_block(raw, survey, counter, d.block, d.failure, ui);
    d.messages = ui.messages();
    return d;
}

TEST(IprData, DipoleDipoleBlock) {
    const auto f = read_blocks("dd_two_lines.dmp");
    auto survey = dd_survey();
    survey.header_mx_start = 690;
    survey.header_mx_end = 1050;
    // Positions 50 to 200 in steps of 25 give 7 points and 6 readings; reading k sits at 50 + 25k
    // with N level k + 1.
    auto d = decode(f.data[0][0], survey);
    ASSERT_EQ(d.outcome, IprDataOutcome::decoded) << d.failure.reason;
    const auto& b = d.block;
    EXPECT_EQ(b.p, (std::vector<double>{50, 75, 100, 125, 150, 175, 200}));
    EXPECT_EQ(b.c1, 0);
    EXPECT_EQ(b.c2, 25);
    EXPECT_EQ(b.transmitter_point, 0);
    EXPECT_DOUBLE_EQ(b.current_a, 1.5);
    EXPECT_EQ(b.time_base_ms, 2000);
    // 10:32:15 is a fraction of a day: 37935 s / 86400.
    EXPECT_NEAR(b.time_of_day, (10 * 3600 + 32 * 60 + 15) / 86400.0, 1e-12);
    EXPECT_EQ(survey.time_base_ms, 2000);
    // The first block takes the Mx window from header_mx_start.
    EXPECT_EQ(survey.mx_start, 690);  // taken from the header at the first block
    ASSERT_EQ(b.readings.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const auto& r = b.readings[static_cast<size_t>(k)];
        EXPECT_EQ(r.dipole, k + 1);
        EXPECT_EQ(r.n_level, k + 1);
        EXPECT_EQ(r.receiver_point, 50 + 25 * k);
        EXPECT_FALSE(r.rejected);
    }
    const auto& r = b.readings[0];
    EXPECT_DOUBLE_EQ(r.vp, 125.4);
    EXPECT_DOUBLE_EQ(r.sp, -12.3);
    EXPECT_DOUBLE_EQ(r.mx, 18.25);
    EXPECT_DOUBLE_EQ(r.std_dev, 0.35);
    EXPECT_DOUBLE_EQ(r.contact_resistance, 2.4);
    EXPECT_EQ(r.cycles, 8);
    EXPECT_DOUBLE_EQ(r.apparent_resistivity, 150.2);
    EXPECT_EQ(r.windows_read, 14);
    EXPECT_FLOAT_EQ(r.m[1], 24.0f);
    EXPECT_FLOAT_EQ(r.m[8], 14.44f);
    EXPECT_FLOAT_EQ(r.m[14], 9.34f);
    EXPECT_EQ(r.resolution_bits, 16);
}

TEST(IprData, RejectedReadings) {
    const auto f = read_blocks("rejected.dmp");
    auto survey = dd_survey();
    // Readings 3, 4 and 5 are rejected for three different markers; a "*x" terminator rejects both
    // readings of its block.
    auto d = decode(f.data[0][0], survey);
    ASSERT_EQ(d.outcome, IprDataOutcome::decoded) << d.failure.reason;
    std::vector<bool> rejected;
    for (const auto& r : d.block.readings) rejected.push_back(r.rejected);
    // "3X", contact resistance 9999, apparent resistivity 9999999.
    EXPECT_EQ(rejected, (std::vector<bool>{false, false, true, true, true, false}));
    EXPECT_EQ(d.block.readings[2].dipole, 3);
    auto t = decode(f.data[0][1], survey);  // terminator "*x"
    ASSERT_EQ(t.outcome, IprDataOutcome::decoded);
    ASSERT_EQ(t.block.readings.size(), 2u);
    EXPECT_TRUE(t.block.readings[0].rejected && t.block.readings[1].rejected);
}

// A value wider than its field (m[2] = -12345.678) does not move the windows after it, which are
// still read at their own columns.
TEST(IprData, WideWindowFieldRunsIntoTheNext) {
    const auto f = read_blocks("wide_field.dmp");
    auto survey = dd_survey();
    auto d = decode(f.data[0][0], survey);
    ASSERT_EQ(d.outcome, IprDataOutcome::decoded) << d.failure.reason;
    const auto& r = d.block.readings[1];
    EXPECT_FLOAT_EQ(r.m[1], 24.0f);
    EXPECT_FLOAT_EQ(r.m[2], -12345.678f);
    EXPECT_FLOAT_EQ(r.m[3], 20.76f);
    EXPECT_FLOAT_EQ(r.m[7], 15.53f);
    EXPECT_FLOAT_EQ(r.m[8], 14.44f);
}

// Within a block a blank window repeats the previous reading's value; a new block starts from 0,
// so m[3] is 0 while m[4] is read.
TEST(IprData, BlankWindowKeepsTheBlocksPreviousValue) {
    const auto f = read_blocks("blank_windows.dmp");
    auto survey = dd_survey();
    auto d = decode(f.data[0][0], survey);
    ASSERT_EQ(d.outcome, IprDataOutcome::decoded) << d.failure.reason;
    ASSERT_EQ(d.block.readings.size(), 2u);
    const auto& second = d.block.readings[1];
    EXPECT_FLOAT_EQ(second.m[2], 27.90f);
    EXPECT_FLOAT_EQ(second.m[3], 20.76f);  // the first reading's window 3
    EXPECT_FLOAT_EQ(second.m[4], 24.13f);
    // A new block starts from 0.
    auto next = decode(f.data[0][1], survey);
    ASSERT_EQ(next.outcome, IprDataOutcome::decoded) << next.failure.reason;
    EXPECT_FLOAT_EQ(next.block.readings.at(0).m[3], 0.0f);
    EXPECT_FLOAT_EQ(next.block.readings.at(0).m[4], 24.13f);
}

TEST(IprData, SouthAndWestCoordinatesAndScale) {
    const auto f = read_blocks("south_west.dmp");
    // The a-spacing is scaled with the positions, so N levels stay 1 to 3 in feet too.
    for (double scale : {1.0, 0.3048}) {
        auto survey = dd_survey(25 * scale);
        survey.scale_factor = scale;
        auto d = decode(f.data[0][0], survey);
        ASSERT_EQ(d.outcome, IprDataOutcome::decoded) << d.failure.reason;
        EXPECT_NEAR(d.block.p[0], -100 * scale, 1e-9);
        EXPECT_NEAR(d.block.c1, -150 * scale, 1e-9);
        EXPECT_NEAR(d.block.station, -100 * scale, 1e-9);
        EXPECT_EQ(d.block.readings[0].n_level, 1);
        EXPECT_EQ(d.block.readings[2].n_level, 3);
    }
}

TEST(IprData, SpacingRules) {
    {
        // Pole-dipole positions 0, 25, 50, 100: the second step equals the first.
        const auto f = read_blocks("pd_positions.dmp");
        // An a of 0 takes 25 from the first step; with Tx at -50, N = (Rx - Tx) / a: (0 + 50) / 25
        // = 2 and (50 + 50) / 25 = 4.
        auto survey = dd_survey(0);
        survey.array_type = "Pole-Dipole";
        auto d = decode(f.data[0][0], survey);
        ASSERT_EQ(d.outcome, IprDataOutcome::decoded) << d.failure.reason;
        EXPECT_EQ(survey.a_spacing, 25);
        EXPECT_EQ(d.block.transmitter_point, -50);
        // Tx -50 before Rx 0, 25, 50: (Rx - Tx) / a.
        EXPECT_EQ(d.block.readings[0].n_level, 2);
        EXPECT_EQ(d.block.readings[2].n_level, 4);
    }
    {
        // A block spaced at 50 in a survey of 25 fails with a reason but no message box;
        // a_spacing_override accepts it.
        const auto f = read_blocks("dd_spacing_50.dmp");
        auto survey = dd_survey(25);
        auto d = decode(f.data[0][0], survey, 2);
        ASSERT_EQ(d.outcome, IprDataOutcome::failed);
        EXPECT_EQ(d.failure.reason, "Survey a Spacing has changed from  25 to :  50");
        EXPECT_FALSE(d.failure.box_text);
        // With the override the block is taken as it is.
        survey.a_spacing_override = true;
        EXPECT_EQ(decode(f.data[0][0], survey).outcome, IprDataOutcome::decoded);
    }
    {
        // C1 = C2: a spacing of zero fails without a message.
        auto f = read_blocks("dd_two_lines.dmp");
        auto raw = f.data[0][0];
        // Writing 0E into C2 makes C1 equal C2.
        raw.lines[1].text.replace(23, 8, "      0E");
        auto survey = dd_survey();
        auto d = decode(raw, survey);
        ASSERT_EQ(d.outcome, IprDataOutcome::failed);
        EXPECT_EQ(d.failure.reason, "");
        EXPECT_FALSE(d.failure.box_text);
    }
}

// 3000 ms has no window table (see TablesByTimeBase), so the block is skipped with one message and
// the survey's time base comes from the next block, 2000.
TEST(IprData, TimeBaseOfThreeSecondsSkipsTheBlock) {
    const auto f = read_blocks("ontime_3s.dmp");
    auto survey = dd_survey();
    auto first = decode(f.data[0][0], survey);
    EXPECT_EQ(first.outcome, IprDataOutcome::skipped_time_base);
    EXPECT_EQ(first.messages,
              std::vector<std::string>{"A data block with an invalid time-base has been encountered and will be ignored"});
    auto second = decode(f.data[0][1], survey);
    EXPECT_EQ(second.outcome, IprDataOutcome::decoded);
    EXPECT_EQ(survey.time_base_ms, 2000);
    // An on-time too large for any time base is an invalid one too.
    auto raw = read_blocks("dd_two_lines.dmp").data[0][0];
    // An on-time of 9e99 in a good block is also an invalid time base.
    raw.lines[1].text.replace(39, 8, "    9e99");
    auto fresh = dd_survey();
    EXPECT_EQ(decode(raw, fresh).outcome, IprDataOutcome::skipped_time_base);
}

// A failure carries the reason, the block line (from 1), a box title with the block counter and
// file line, and the offending line's text.
TEST(IprData, BadFieldsGiveTheBlockLineAndTheReason) {
    {
        const auto f = read_blocks("bad_vp.dmp");
        auto survey = dd_survey();
        auto d = decode(f.data[0][0], survey, 2);
        ASSERT_EQ(d.outcome, IprDataOutcome::failed);
        EXPECT_EQ(d.failure.reason, "Vp is not numeric abc");
        ASSERT_TRUE(d.failure.box_text);
        EXPECT_EQ(d.failure.box_title, "An error occurred decoding block  2 on line  6");
        EXPECT_EQ(d.failure.box_text->substr(0, 14), "   2:      abc");
    }
    {
        const auto f = read_blocks("short_block.dmp");
        auto survey = dd_survey();
        EXPECT_EQ(decode(f.data[0][0], survey).failure.reason, "Not enough lines in data block");
    }
    // One bad field at a time in a good block.
    const auto base = read_blocks("dd_two_lines.dmp").data[0][0];
    struct Case { int line; size_t at; std::string put; std::string reason; };
    const Case cases[] = {
        {1, 0, "   ab E|", "Station is not numeric ab E"},
        {1, 16, "     Q5E", "Dipole position is not numeric Q5E"},
        {2, 7, "   1x0N ", "C-Line is not numeric 1x0N"},
        {2, 15, "     ?0E", "C1 position is not numeric ?0E"},
        {2, 23, "    2-5E", "C2 position is not numeric 2-5E"},
        {2, 31, "  15x0.0", "Transmitter Current is invalid 15x0.0"},
        {2, 39, "     two", "Transmitter On-time is invalid two"},
        {2, 47, "  25:32:15", "Survey Time is invalid 25:32:15"},
        {3, 0, "   Z: ", "Dipole number is invalid Z"},
        {3, 0, "   7: ", "Dipole number is invalid 7"},
        {3, 14, "     -x-", "SP is not numeric -x-"},
        {3, 22, "  18,25 ", "Mx is not numeric 18,25"},
        {3, 30, "   0.3.5", "Standard deviation is not numeric 0.3.5"},
        {3, 38, "    --  ", "Contact resistance is not numeric --"},
        {3, 54, "   eight", "Number of cycles is not numeric eight"},
        // Numbers that do not fit their field are not numbers for it.
        {3, 54, "    9e99", "Number of cycles is not numeric 9e99"},
        {3, 54, "  3e9   ", "Number of cycles is not numeric 3e9"},
        {3, 0, "9e99: ", "Dipole number is invalid 9E99"},
        {3, 71, "    rho ", "Apparent resistivity is not numeric rho"},
        {4, 14, "   22.3Z", "Channel data is not numeric 22.3Z"},
        {4, 62, " 3.1.1", "Channel data is not numeric 3.1.1"},
    };
    for (const auto& c : cases) {
        auto raw = base;
        auto& text = raw.lines[static_cast<size_t>(c.line - 1)].text;
        text.replace(c.at, c.put.size(), c.put);
        auto survey = dd_survey();
        auto d = decode(raw, survey, 4);
        ASSERT_EQ(d.outcome, IprDataOutcome::failed) << c.put;
        EXPECT_EQ(d.failure.reason, c.reason);
        EXPECT_EQ(d.failure.line_index, c.line) << c.put;
        EXPECT_EQ(d.failure.box_text, text);
    }
    // A position so far away that the reading's N level does not fit its field.
    auto raw = base;
    raw.lines[0].text.replace(8, 8, "   9e99W");
    auto survey = dd_survey();
    auto d = decode(raw, survey, 4);
    ASSERT_EQ(d.outcome, IprDataOutcome::failed);
    EXPECT_EQ(d.failure.reason, "N level is invalid 3.6E+98");
    EXPECT_EQ(d.failure.line_index, 3);
}

// Time bases of 1000, 2000 and 32000 ms have tables; 0, 500, 3000 and 64000 are refused.
TEST(IprWindows, TablesByTimeBase) {
    const auto t2 = set_ipr_time_windows(2000);
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->first_used, 4);
    EXPECT_EQ(t2->delay, 50);
    EXPECT_EQ(t2->widths[4], 20);
    EXPECT_EQ(t2->widths[14], 360);
    const auto t1 = set_ipr_time_windows(1000);
    ASSERT_TRUE(t1);
    EXPECT_EQ(t1->widths[11], 110);
    EXPECT_EQ(t1->widths[12], 120);
    EXPECT_EQ(set_ipr_time_windows(32000)->widths[14], 5760);
    for (int bad : {0, 3000, 500, 64000}) EXPECT_FALSE(set_ipr_time_windows(bad)) << bad;
}

// The highest dipole number in the file: 6 for the dipole-dipole dump, 4 for the gradient one; a
// missing file returns -1 with one message.
TEST(IprChannels, HighestDipoleInTheFile) {
    ScriptedInteraction ui;
    int highest = -1;
    EXPECT_EQ(scan_ipr_channels(data("dd_two_lines.dmp"), highest, ui), 0);
    EXPECT_EQ(highest, 6);
    EXPECT_EQ(scan_ipr_channels(data("grad.dmp"), highest, ui), 0);
    EXPECT_EQ(highest, 4);
    EXPECT_EQ(scan_ipr_channels(data("no_such_file.dmp"), highest, ui), -1);
    EXPECT_EQ(ui.messages().size(), 1u);
}

}  // namespace
}  // namespace korvel
