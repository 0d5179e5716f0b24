// The program's home dialect, read into tokens: what each engine's
// translation starts from.

#include "database/engine/home_dialect.h"

#include "database/engine/engine_impl.h"

#include <cctype>
#include <cstdio>

namespace korvel::engine {

namespace {

// A word may start with a letter, an underscore or any byte from 0x80 up, so UTF-8 names stay
// whole; is_word_char adds digits and '$'.
bool is_word_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool is_word_char(char c) {
    return is_word_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}

}  // namespace

// Splits home-dialect SQL into tokens whose texts, joined in order, give the statement back,
// except string literals, which come out rewritten. Each branch leaves j at the end of its token,
// and i jumps there at the bottom of the loop.
std::vector<Token> lex(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        size_t j = i + 1;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (j < n && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            // A run of blanks stays one token, so join can give back the original spacing.
            out.push_back({Tok::space, std::string(s.substr(i, j - i))});
        } else if (c == '\'' || c == '"') {
            // A string literal; the quote doubled inside stands for itself.
            std::string body;
            // A doubled quote stands for itself. An unclosed literal takes the rest of the text.
            while (j < n) {
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) { body += c; j += 2; continue; }
                    ++j;
                    break;
                }
                body += s[j++];
            }
            // Whichever quote opened the literal, it leaves in single quotes with inner single
            // quotes doubled: "it's" becomes 'it''s', and a double quote inside stays as it is.
            std::string lit = "'";
            for (char b : body) { lit += b; if (b == '\'') lit += '\''; }
            lit += '\'';
            out.push_back({Tok::str, lit});
        } else if (c == '[') {
            while (j < n && s[j] != ']') ++j;
            // An unclosed bracket takes the rest of the text as its name.
            if (j < n) ++j;
            out.push_back({Tok::bracket, std::string(s.substr(i, j - i))});
        } else if (c == '#') {
            size_t k = j;
            while (k < n && s[k] != '#' && s[k] != '\n') ++k;
            // A date literal must close on the same line; otherwise the '#' is a punctuation token
            // and the text after it is lexed as usual.
            if (k < n && s[k] == '#') {
                out.push_back({Tok::date, std::string(s.substr(i, k + 1 - i))});
                j = k + 1;
            } else {
                out.push_back({Tok::punct, "#"});
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && j < n && std::isdigit(static_cast<unsigned char>(s[j])))) {
            // Letters are taken too, and a sign straight after e or E, so "1.5e-3" is one token,
            // and so is "12abc".
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                             ((s[j] == '+' || s[j] == '-') &&
                              (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            out.push_back({Tok::number, std::string(s.substr(i, j - i))});
        } else if (is_word_start(c)) {
            while (j < n && is_word_char(s[j])) ++j;
            out.push_back({Tok::word, std::string(s.substr(i, j - i))});
        } else if (c == '?' || c == ':' || c == '@' || c == '$') {
            // "?" takes only digits ("?3"); ":", "@" and "$" take a whole word (":line").
            if (c == '?') {
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            } else {
                while (j < n && is_word_char(s[j])) ++j;
            }
            out.push_back({Tok::param, std::string(s.substr(i, j - i))});
        } else {
            // Two-character operators are tried first; for them i moves past both characters.
            if (j < n) {
                std::string two{c, s[j]};
                if (two == "<>" || two == "<=" || two == ">=" || two == "||" || two == "==" ||
                    two == "!=") {
                    out.push_back({Tok::punct, two});
                    i = j + 1;
                    continue;
                }
            }
            out.push_back({Tok::punct, std::string(1, c)});
        }
        i = j;
    }
    return out;
}

bool word_is(const Token& t, std::string_view w) {
    return t.kind == Tok::word && ci_equal(t.text, w);
}

// Index of the next token that is not blank, from i on; size() when none.
size_t next_solid(const std::vector<Token>& t, size_t i) {
    while (i < t.size() && t[i].kind == Tok::space) ++i;
    return i;
}

// Joins the texts of tokens from..to-1; to is clipped to the token count.
std::string join(const std::vector<Token>& t, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < t.size(); ++i) s += t[i].text;
    return s;
}

// "#3/15/2004#", "#3/15/2004 10:23:45 PM#", "#2004-03-15#" as a day number.
bool parse_date_literal(std::string_view lit, double& days) {
    // The two '#' are dropped from the text that is parsed.
    std::string s(lit.substr(1, lit.size() - 2));
    int a = 0, b = 0, c = 0;
    char sep1 = 0, sep2 = 0;
    int used = 0;
    // For "#3/15/2004 10:23:45 PM#" this gives 3, '/', 15, '/', 2004, and used points at "
    // 10:23:45 PM".
    if (std::sscanf(s.c_str(), " %d%c%d%c%d%n", &a, &sep1, &b, &sep2, &c, &used) < 5)
        return false;
    int year, month, day;
    // A dashed date counts as year-first only when its first number exceeds 31.
    if (sep1 == '-' && sep2 == '-' && a > 31) {
        year = a; month = b; day = c;
    } else if (sep1 == '/' && sep2 == '/') {
        month = a; day = b; year = c;
        // Two-digit years: 04 becomes 2004 and 75 becomes 1975.
        if (year < 30) year += 2000;
        else if (year < 100) year += 1900;
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    int h = 0, m = 0, sec = 0;
    std::string rest = s.substr(static_cast<size_t>(used));
    if (rest.find(':') != std::string::npos) {
        int got = std::sscanf(rest.c_str(), " %d:%d:%d", &h, &m, &sec);
        // A time needs at least hours and minutes; seconds stay 0 when absent.
        if (got < 2) return false;
        std::string up;
        for (char ch : rest) up += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // "10 PM" gives hour 22 and "12 AM" gives hour 0; "12 PM" stays 12.
        if (up.find("PM") != std::string::npos && h < 12) h += 12;
        if (up.find("AM") != std::string::npos && h == 12) h = 0;
    }
    days = day_number(year, month, day, h, m, sec);
    return true;
}

// A LIKE pattern of the home dialect ('*' any run, '?' one character) in
// the engine's form. Sets escape when the pattern holds '%' or '_'.
std::string like_pattern(const std::string& lit, bool& escape) {
    // lit still has its quotes, as lex writes string tokens.
    std::string body = lit.substr(1, lit.size() - 2);
    std::string out = "'";
    escape = false;
    // For example '5%*' becomes '5\%%' with escape set, so the caller knows an escape character is
    // needed.
    for (char c : body) {
        if (c == '*') out += '%';
        else if (c == '?') out += '_';
        else if (c == '%' || c == '_') { out += '\\'; out += c; escape = true; }
        else if (c == '\\') { out += "\\\\"; escape = true; }
        else out += c;
    }
    out += '\'';
    if (!escape) {
        // No escapes needed: drop the doubled backslashes we did not add.
    }
    return out;
}

// Matches any name ending in "DateTime", brackets ignored and case ignored, plus the two fixed
// survey names.
bool names_date_time(std::string name) {
    name = unbracket(name);
    if (name.size() >= 8 && ci_equal(std::string_view(name).substr(name.size() - 8), "DateTime"))
        return true;
    return ci_equal(name, "SurveyStart") || ci_equal(name, "SurveyFinish");
}

// True when the first word after CREATE is INDEX, or when UNIQUE comes before INDEX; blanks and
// non-word tokens are skipped.
bool creates_index(const std::vector<Token>& t, size_t first) {
    if (first >= t.size() || !word_is(t[first], "CREATE")) return false;
    for (size_t k = first + 1; k < t.size(); ++k) {
        if (t[k].kind != Tok::word) continue;
        if (ci_equal(t[k].text, "INDEX")) return true;
        if (!ci_equal(t[k].text, "UNIQUE")) return false;
    }
    return false;
}

// The scan runs from open to the ')' that brings the depth back to zero, or to the end. The result
// follows the last word or bracketed name met.
bool cstr_of_date_time(const std::vector<Token>& t, size_t open) {
    bool date = false;
    int level = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (t[k].kind == Tok::punct && t[k].text == "(") ++level;
        if (t[k].kind == Tok::punct && t[k].text == ")" && --level == 0) break;
        if (t[k].kind == Tok::word || t[k].kind == Tok::bracket) date = names_date_time(t[k].text);
    }
    return date;
}

// Returns the index of the "(" after "= ANY" or "= SOME", or 0 for no match. Index 0 cannot be
// that paren, since "=" comes before it.
size_t any_subquery(const std::vector<Token>& t, size_t i) {
    if (i >= t.size() || t[i].kind != Tok::punct || t[i].text != "=") return 0;
    size_t a = next_solid(t, i + 1);
    if (a >= t.size() || !(word_is(t[a], "ANY") || word_is(t[a], "SOME"))) return 0;
    size_t p = next_solid(t, a + 1);
    return p < t.size() && t[p].kind == Tok::punct && t[p].text == "(" ? p : 0;
}

// Reads "DELETE targets FROM ...". Each target is the last name before a comma, so "t.*" gives t
// and sets star.
bool read_delete(const std::vector<Token>& t, size_t del, HomeDelete& out) {
    size_t i = next_solid(t, del + 1);
    if (i >= t.size()) return false;
    out = HomeDelete{};
    out.from = t.size();
    for (size_t k = i; k < t.size(); ++k)
        if (word_is(t[k], "FROM")) { out.from = k; break; }
    // Without a FROM this is not read as a DELETE.
    if (out.from == t.size()) return false;
    bool star = false;
    std::string current;
    for (size_t k = i; k < out.from; ++k) {
        const Token& tk = t[k];
        if (tk.kind == Tok::space) continue;
        if (tk.kind == Tok::punct && tk.text == "*") {
            star = true;
            continue;
        }
        if (tk.kind == Tok::punct && tk.text == ",") {
            if (!current.empty()) out.targets.push_back(current);
            current.clear();
            continue;
        }
        if (tk.kind == Tok::punct && tk.text == ".") continue;
        current = tk.text;
    }
    if (!current.empty()) out.targets.push_back(current);
    // For a bare "DELETE FROM t", i is already the FROM, so there are no targets and no star, and
    // the result is false.
    if (out.targets.empty() && !star) return false;
    // join is looked for only between FROM and WHERE.
    for (size_t k = out.from + 1; k < t.size(); ++k) {
        if (word_is(t[k], "JOIN")) out.join = true;
        if (word_is(t[k], "WHERE")) break;
    }
    return true;
}

// Splits the text at ';' tokens and translates each statement with translate_one. A ';' inside a
// string or a bracketed name belongs to that token, so it never splits a statement.
std::string translate_statements(std::string_view sql,
                                 const std::function<std::string(std::vector<Token>)>& translate_one) {
    std::vector<Token> all = lex(sql);
    // Statement by statement.
    std::string out;
    std::vector<Token> one;
    // A non-blank statement is translated and gets its ';' back. A blank stretch after earlier
    // output adds only its blanks, and its ';' is dropped. For example, "a; ;b" gives T(a) + ";" +
    // " " + T(b).
    auto flush = [&](bool semicolon) {
        bool blank = true;
        for (auto& tk : one) if (tk.kind != Tok::space) blank = false;
        if (!blank) {
            out += translate_one(one);
            if (semicolon) out += ";";
        } else if (semicolon && !out.empty()) {
            out += join(one, 0, one.size());
        }
        one.clear();
    };
    for (auto& tk : all) {
        if (tk.kind == Tok::punct && tk.text == ";") {
            flush(true);
            continue;
        }
        one.push_back(std::move(tk));
    }
    // The last statement gets no ';'. A blank tail adds nothing.
    flush(false);
    return out;
}

}  // namespace korvel::engine
