#include "shell/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel;

namespace {

// Every field next_token takes off the line until the line is empty, plus the
// one empty field a further call on the empty line gives.
std::vector<std::string> all_tokens(std::string line) {
    std::vector<std::string> out;
    while (!line.empty()) out.push_back(next_token(line));
    out.push_back(next_token(line));
    EXPECT_TRUE(line.empty());
    return out;
}

}  // namespace

TEST(NextToken, FieldRules) {
    using V = std::vector<std::string>;
    struct Case { const char* line; V fields; };
    const Case cases[] = {
        // The semicolon after the blank delimits an empty field.
        {"  12.5,,7 ;x", {"12.5", "", "7", "", "x", ""}},
        {"a , b", {"a", "b", ""}},
        {"a ,, b", {"a", "", "b", ""}},
        {"a ,", {"a", "", ""}},
        {"1   2\t3", {"1", "2", "3", ""}},
        {"it's 'quoted text'", {"it", "s", "", "quoted", "text", ""}},
        {"x;y", {"x", "y", ""}},
        {"   ", {"", ""}},  // a blank line still holds one (empty) field
        {"", {""}},
        {"tail,   ", {"tail", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(all_tokens(c.line), c.fields);
    }
}

TEST(NextToken, LineKeepsTheRestTrimmed) {
    std::string line = "  STN  100.5   N=3  ";
    EXPECT_EQ(next_token(line), "STN");
    EXPECT_EQ(line, "100.5   N=3");
}

TEST(SplitTokens, CountsFromOneAndStopsAt32) {
    std::string line;
    for (int i = 1; i <= 40; ++i) line += std::to_string(i) + (i % 3 ? " " : ",");
    const Tokens t = split_tokens(line);
    EXPECT_EQ(t.count, 32);
    EXPECT_EQ(t[1], "1");
    EXPECT_EQ(t[32], "32");
    EXPECT_EQ(t[33], "");
    EXPECT_EQ(t[0], "");

    const Tokens s = split_tokens("Tx 100,,  -2.5e3 ;");
    ASSERT_EQ(s.count, 5);  // the closing ";" delimits a last, empty field
    EXPECT_EQ(s[1], "Tx");
    EXPECT_EQ(s[2], "100");
    EXPECT_EQ(s[3], "");
    EXPECT_EQ(s[4], "-2.5e3");
    EXPECT_EQ(s[5], "");
    EXPECT_EQ(split_tokens("").count, 0);
    EXPECT_EQ(split_tokens("   ").count, 1);
}

TEST(TextRules, BlankSafeFitNulAndAlign) {
    EXPECT_EQ(blank_safe_text("  "), " ");
    EXPECT_EQ(blank_safe_text(""), " ");
    EXPECT_EQ(blank_safe_text("  L100N "), "L100N");

    EXPECT_EQ(fit_text("abc", 5), "abc  ");
    EXPECT_EQ(fit_text("abcdef", 4), "abcd");
    EXPECT_EQ(fit_text("abcd", 4), "abcd");

    EXPECT_EQ(nul_to_blank(std::string("ab\0\0", 4)), "ab");
    EXPECT_EQ(nul_to_blank(std::string("\0a\0b", 4)), "a b");

    EXPECT_EQ(align_right("1.5", 6), "   1.5");
    EXPECT_EQ(align_right("123456789", 6), "123456");
    EXPECT_EQ(align_right_min("123456789", 6), "123456789");
    EXPECT_EQ(align_left("ab", 4), "ab  ");
    EXPECT_EQ(to_upper("mdb.Ipa1"), "MDB.IPA1");
    EXPECT_EQ(trim_left("  a  "), "a  ");
    EXPECT_EQ(trim_right("  a  "), "  a");
    EXPECT_EQ(trim("\ta "), "\ta");  // only blanks are trimmed
}
