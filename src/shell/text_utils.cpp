/*
 * Text helpers for blank-delimited fields and fixed-width text. The string_view next_token does
 * the cutting, and the std::string overload and split_tokens build on it. trim_view supplies the
 * space-only trimming that the other routines share. The padding helpers treat a negative width as
 * zero.
 */
#include "shell/text_utils.h"

#include <algorithm>

namespace korvel {

namespace {

constexpr std::string_view kDelimiters{" ,';\t"};

}  // namespace

std::string_view trim_view(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // Empty text, or text of blanks only, gives an empty view.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string trim_left(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string{} : std::string(text.substr(first));
}

std::string trim_right(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string{} : std::string(text.substr(0, last + 1));
}

std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view next_token(std::string_view& line) {
    // The work text is the line without its leading blanks; an appended blank
    // would end the last field, which is the same as "no delimiter found".
    std::string_view work = line;
    const auto first = work.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        line = {};
        return {};
    }
    work.remove_prefix(first);
    const auto cut = work.find_first_of(kDelimiters);
    if (cut == std::string_view::npos) {
        line = {};
        return work;
    }
    const std::string_view field = work.substr(0, cut);
    // The rest is trimmed here, so "a   b" leaves "b" and the run of blanks counts as one
    // delimiter. After a comma or another non-blank delimiter nothing is removed, so "a,,b" leaves
    // ",b" and the next call returns an empty field.
    std::string_view rest = trim_view(work.substr(cut + 1));
    // "a , b": a blank then a comma is one delimiter, not two. The comma turns
    // into a blank, which the next call skips as a leading blank.
    if (work[cut] == ' ' && !rest.empty() && rest.front() == ',') {
        rest.remove_prefix(1);
        // A lone comma leaves one blank, so a caller still sees a (blank) field to take.
        if (rest.empty()) rest = std::string_view{" "};
    }
    line = rest;
    return field;
}

std::string next_token(std::string& line) {
    std::string_view view = line;
    // The field is copied before line is reassigned, because the view points into line's own
    // characters.
    const std::string field(next_token(view));
    line = std::string(view);
    return field;
}

const std::string& Tokens::operator[](int i) const {
    // The static empty string gives a reference that stays valid after the call for any
    // out-of-range index, 0 included.
    static const std::string empty;
    return (i >= 1 && i <= count) ? field[static_cast<std::size_t>(i)] : empty;
}

Tokens split_tokens(std::string_view line) {
    Tokens tokens;
    // The blank left by a lone trailing comma keeps the loop going once more, so "a ," gives two
    // fields: "a" and an empty one.
    while (!line.empty() && tokens.count < kMaxTokens) {
        ++tokens.count;
        tokens.field[static_cast<std::size_t>(tokens.count)] = std::string(next_token(line));
    }
    return tokens;
}

std::string blank_safe_text(std::string_view text) {
    const std::string_view trimmed = trim_view(text);
    // Example: "   " gives " ", so a stored text is never empty.
    return trimmed.empty() ? std::string(" ") : std::string(trimmed);
}

std::string fit_text(std::string_view text, int length) {
    const auto n = static_cast<std::size_t>(std::max(length, 0));
    // fit_text("abcdef", 4) gives "abcd" and fit_text("ab", 4) gives "ab  "; a negative length
    // gives an empty text.
    std::string out(text.substr(0, n));
    out.resize(n, ' ');
    return out;
}

std::string nul_to_blank(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\0', ' ');
    return trim(out);
}

std::string align_right(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    // The text is cut to its first w characters: align_right("12345", 3) gives "123", where
    // align_right_min gives "12345".
    if (text.size() >= w) return std::string(text.substr(0, w));
    std::string out(w - text.size(), ' ');
    out.append(text);
    return out;
}

std::string align_right_min(std::string_view text, int width) {
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    if (text.size() >= w) return std::string(text);
    std::string out(w - text.size(), ' ');
    out.append(text);
    return out;
}

std::string align_left(std::string_view text, int width) {
    std::string out(text);
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    if (out.size() < w) out.resize(w, ' ');
    return out;
}

}  // namespace korvel
