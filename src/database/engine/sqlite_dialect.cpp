// The home dialect of the program's SQL, put into SQLite's in this one
// place. See Database::translate.

#include "database/engine/engine_impl.h"
#include "database/engine/home_dialect.h"
#include "database/engine/sqlite_connection.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvel::engine {
namespace {

std::string translate_one(std::vector<Token> t);

// "DELETE [A].*,[B].* FROM [B] INNER JOIN [A] ON ... WHERE ..." becomes
// deletes keyed by row: the rows of every listed table taking part in the
// join are noted first, then deleted, so the second delete does not depend
// on rows the first one removed.
bool translate_delete(const std::vector<Token>& t, size_t del, std::string& out) {
    HomeDelete d;
    if (!read_delete(t, del, d)) return false;
    const std::vector<std::string>& targets = d.targets;
    const size_t from = d.from;
    const bool join = d.join;
    std::string rest = translate_one(std::vector<Token>(t.begin() + static_cast<long>(from) + 1, t.end()));
    if (!join) {
        out = "DELETE FROM " + trim_copy(rest);
        return true;
    }
    std::string source = trim_copy(rest);
    if (targets.empty()) return false;
    out = "CREATE TEMP TABLE IF NOT EXISTS korvel_delete_keys (t INTEGER, k INTEGER);\n"
          "DELETE FROM temp.korvel_delete_keys;\n";
    for (size_t k = 0; k < targets.size(); ++k)
        out += fmt::format("INSERT INTO temp.korvel_delete_keys SELECT {}, {}.rowid FROM {};\n",
                           k, targets[k], source);
    for (size_t k = 0; k < targets.size(); ++k)
        out += fmt::format(
            "DELETE FROM {} WHERE rowid IN (SELECT k FROM temp.korvel_delete_keys WHERE t = {});\n",
            targets[k], k);
    out += "DELETE FROM temp.korvel_delete_keys";
    return true;
}

std::string translate_one(std::vector<Token> t) {
    size_t first = next_solid(t, 0);
    if (first < t.size() && word_is(t[first], "DELETE")) {
        std::string out;
        if (translate_delete(t, first, out)) return join(t, 0, first) + out;
    }
    const bool create_index = creates_index(t, first);
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        Token& tk = t[i];
        if (create_index && word_is(tk, "WITH")) {
            // Index options of the home dialect (PRIMARY, DISALLOW NULL,
            // IGNORE NULL): the unique index stands for the primary key.
            while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
                out.pop_back();
            break;
        }
        if (tk.kind == Tok::date) {
            double days = 0;
            if (parse_date_literal(tk.text, days)) {
                out += fmt::format("{:.17g}", days);
                continue;
            }
        }
        if (tk.kind == Tok::punct && tk.text == "&") {
            out += "||";
            continue;
        }
        if (size_t p = any_subquery(t, i)) {
            out += "IN ";
            i = p - 1;
            continue;
        }
        if (word_is(tk, "LIKE")) {
            size_t p = next_solid(t, i + 1);
            if (p < t.size() && t[p].kind == Tok::str) {
                bool escape = false;
                out += tk.text;
                out += join(t, i + 1, p);
                out += like_pattern(t[p].text, escape);
                if (escape) out += " ESCAPE '\\'";
                i = p;
                continue;
            }
        }
        if (word_is(tk, "Left") || word_is(tk, "Right")) {
            // Words of SQLite's joins: the functions go by other names.
            size_t p = next_solid(t, i + 1);
            if (p < t.size() && t[p].kind == Tok::punct && t[p].text == "(") {
                out += word_is(tk, "Left") ? "korvel_left" : "korvel_right";
                continue;
            }
        }
        if (word_is(tk, "Cstr")) {
            size_t p = next_solid(t, i + 1);
            if (p < t.size() && t[p].kind == Tok::punct && t[p].text == "(") {
                out += cstr_of_date_time(t, p) ? "korvel_date_text" : "korvel_cstr";
                continue;
            }
        }
        out += tk.text;
    }
    return out;
}

}  // namespace

std::string translate_for_sqlite(std::string_view sql) { return translate_statements(sql, translate_one); }

}  // namespace korvel::engine
