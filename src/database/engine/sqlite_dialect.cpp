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
    size_t i = next_solid(t, del + 1);
    if (i >= t.size()) return false;
    size_t from = t.size();
    for (size_t k = i; k < t.size(); ++k)
        if (word_is(t[k], "FROM")) { from = k; break; }
    if (from == t.size()) return false;
    // Targets between DELETE and FROM.
    std::vector<std::string> targets;
    bool star = false;
    std::string current;
    for (size_t k = i; k < from; ++k) {
        const Token& tk = t[k];
        if (tk.kind == Tok::space) continue;
        if (tk.kind == Tok::punct && tk.text == "*") {
            star = true;
            continue;
        }
        if (tk.kind == Tok::punct && tk.text == ",") {
            if (!current.empty()) targets.push_back(current);
            current.clear();
            continue;
        }
        if (tk.kind == Tok::punct && tk.text == ".") continue;
        current = tk.text;
    }
    if (!current.empty()) targets.push_back(current);
    if (targets.empty() && !star) return false;

    size_t where = t.size();
    bool join = false;
    for (size_t k = from + 1; k < t.size(); ++k) {
        if (word_is(t[k], "JOIN")) join = true;
        if (word_is(t[k], "WHERE")) { where = k; break; }
    }
    std::string rest = translate_one(std::vector<Token>(t.begin() + static_cast<long>(from) + 1, t.end()));
    if (!join) {
        out = "DELETE FROM " + trim_copy(rest);
        return true;
    }
    std::string source = trim_copy(rest);
    if (targets.empty()) return false;
    (void)where;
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
    bool create_index = false;
    if (first < t.size() && word_is(t[first], "CREATE")) {
        for (size_t k = first + 1; k < t.size(); ++k) {
            if (t[k].kind != Tok::word) continue;
            if (ci_equal(t[k].text, "INDEX")) { create_index = true; break; }
            if (!ci_equal(t[k].text, "UNIQUE")) break;
        }
    }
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
        if (tk.kind == Tok::punct && tk.text == "=") {
            size_t a = next_solid(t, i + 1);
            if (a < t.size() && (word_is(t[a], "ANY") || word_is(t[a], "SOME"))) {
                size_t p = next_solid(t, a + 1);
                if (p < t.size() && t[p].kind == Tok::punct && t[p].text == "(") {
                    out += "IN ";
                    i = p - 1;
                    continue;
                }
            }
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
                // The last name inside the brackets decides: a date-time
                // column is compared with its text form.
                bool date = false;
                int level = 0;
                for (size_t k = p; k < t.size(); ++k) {
                    if (t[k].kind == Tok::punct && t[k].text == "(") ++level;
                    if (t[k].kind == Tok::punct && t[k].text == ")" && --level == 0) break;
                    if (t[k].kind == Tok::word || t[k].kind == Tok::bracket)
                        date = names_date_time(t[k].text);
                }
                out += date ? "korvel_date_text" : "korvel_cstr";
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
