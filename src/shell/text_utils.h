#pragma once
// Shared text routines: the field rule every reader cuts its lines with, the
// blank rules of stored text, and fixed-width fields of the written files.
//
//   next_token(line)          one field off the front of a line (line is consumed)
//   split_tokens(line)        up to 32 fields, 1-based: fields[1] … fields[fields.count]
//   blank_safe_text(text)     trimmed, or " " when that is empty (every stored text)
//   fit_text(text, n)         padded with blanks / cut to exactly n characters
//   nul_to_blank(text)        NULs become blanks, then trimmed
//   trim / trim_left / trim_right   blanks (spaces) only, as the file layouts mean it
//   to_upper(text)            ASCII upper case
//   align_right(text, w)      "pad w": right-aligned in w, cut to its first w characters
//   align_right_min(text, w)  right-aligned in at least w, never cut
//   align_left(text, w)       left-aligned in at least w, never cut
//
// "Blank" means the space character throughout; tabs are not blanks.

#include <array>
#include <string>
#include <string_view>

namespace korvel {

inline constexpr int kMaxTokens = 32;

// Takes the first field off `line`: leading blanks are skipped; the field ends
// at the first blank, comma, apostrophe, semicolon or tab; the line keeps what
// follows that delimiter, trimmed. Runs of blanks count as one delimiter, ",,"
// gives an empty field, and "a , b" gives "a" then "b".
std::string next_token(std::string& line);
// Same rule on a view; the returned field is a view into the original text.
std::string_view next_token(std::string_view& line);

// The fields of one line, 1-based as the readers count them.
struct Tokens {
    std::array<std::string, kMaxTokens + 1> field;  // field[0] is unused
    int count = 0;
    // Field i (1-based); an empty text for any index beyond the count.
    const std::string& operator[](int i) const;
};

// Repeats next_token while the line is not empty and fewer than 32 fields are
// taken. A line with more than 32 fields keeps the rest unread.
Tokens split_tokens(std::string_view line);

std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
std::string trim_left(std::string_view text);
std::string trim_right(std::string_view text);
std::string to_upper(std::string_view text);

std::string blank_safe_text(std::string_view text);
std::string fit_text(std::string_view text, int length);
std::string nul_to_blank(std::string_view text);

std::string align_right(std::string_view text, int width);
std::string align_right_min(std::string_view text, int width);
std::string align_left(std::string_view text, int width);

// True when `text` begins with `prefix` (exact case).
inline bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace korvel
