#pragma once
// The program's home dialect read into tokens, and the pieces of it every
// engine's translation shares. Each engine's dialect (sqlite_dialect.cpp,
// pg_dialect.cpp) turns one statement's tokens into its own SQL.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::engine {

enum class Tok { space, word, number, str, bracket, date, param, punct };

struct Token {
    Tok kind;
    // A string literal is held in single quotes, its quotes doubled,
    // whichever quote the home text used.
    std::string text;
};

std::vector<Token> lex(std::string_view s);
bool word_is(const Token& t, std::string_view w);
// Index of the next token that is not blank, from i on; size() when none.
size_t next_solid(const std::vector<Token>& t, size_t i);
std::string join(const std::vector<Token>& t, size_t from, size_t to);
// "#3/15/2004#", "#3/15/2004 10:23:45 PM#", "#2004-03-15#" as a day number.
bool parse_date_literal(std::string_view lit, double& days);
// A LIKE pattern of the home dialect ('*' any run, '?' one character) in
// the SQL form. Sets escape when the pattern needs "ESCAPE '\'".
std::string like_pattern(const std::string& lit, bool& escape);
// True for a column holding a date-time by the program's naming.
bool names_date_time(std::string name);
// True when the statement starting at token `first` creates an index.
bool creates_index(const std::vector<Token>& t, size_t first);
// For "Cstr(" with its "(" at token open: true when the value is a
// date-time column (the last name inside the brackets decides), which is
// compared with its text form.
bool cstr_of_date_time(const std::vector<Token>& t, size_t open);
// For "= ANY (" or "= SOME (" with the "=" at token i: the index of the
// "("; 0 when the tokens are something else.
size_t any_subquery(const std::vector<Token>& t, size_t i);

// "DELETE [A].*,[B].* FROM source": the tables named before FROM, where
// FROM is, and whether the source joins tables (before any WHERE).
struct HomeDelete {
    std::vector<std::string> targets;
    size_t from = 0;
    bool join = false;
};
// Reads that form from the DELETE at token del; false for any other.
bool read_delete(const std::vector<Token>& t, size_t del, HomeDelete& out);

// Splits a text into statements at ";" and translates each.
std::string translate_statements(std::string_view sql,
                                 const std::function<std::string(std::vector<Token>)>& translate_one);

}  // namespace korvel::engine
