#include "database/duplicate_readings.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "database/transaction.h"
#include "database/walk_progress.h"
#include "shell/interaction.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace korvel {

using namespace header_text;

namespace {

// A field as the engine compares it: numbers by value (3 and 3.0 alike),
// text by its bytes.
void append_field(std::string& key, const Statement& s, int i) {
    if (s.holds(i) == Statement::Holds::number) {
        const double v = s.get_double(i) + 0.0;  // -0 and 0 are one value
        key += 'n';
        key.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else {
        key += 't';
        key += s.text_view(i);
        key += '\0';
    }
}

// A reading time to the second, as the engine's ROUND gives it.
long long whole_second(double days) {
    const double s = days * 86400.0;
    return s >= 0 ? static_cast<long long>(s + 0.5) : -static_cast<long long>(-s + 0.5);
}

}  // namespace

long long remove_duplicate_readings(Database& db, const std::string& receiver_model, Interaction& ui,
                                    EscWatch esc) {
    const bool elrec = trim(receiver_model) == "ELREC 6";
    const long long readings = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    if (readings == 0) {
        ui.message("No data records found");
        return -1;
    }
    if (db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingChannel IS NOT NULL") == 0) {
        ui.message("No reading channels were found");
        return -1;
    }
    // A reading is a copy when a reading of lower ID has its identity: its
    // time to the second and channel (ELREC: its block, line, plot point,
    // cycles, primary voltage and channel). One walk in the order of an
    // index keeps each group of possible copies together (one second; ELREC
    // one station), so the walk never waits on a sort of the whole survey.
    Transaction tx(db);
    // Every reading is walked once to find the copies; each copy is then
    // walked twice more, its mask flag and itself.
    WalkProgress walk(db, ui, "Remove Duplicate Records", readings, esc);
    db.execute("DROP TABLE IF EXISTS temp.korvel_duplicates");
    db.execute("CREATE TEMP TABLE korvel_duplicates (ID INTEGER PRIMARY KEY)");
    long long deleted = 0;
    {
        Statement rows = db.prepare(
            elrec ? "SELECT ID, SurveyLine, PlotPoint, BlockNumber, NumberCycles, PrimaryVoltage, ReadingChannel "
                    "FROM [Readings Data Table] WHERE BlockNumber IS NOT NULL AND SurveyLine IS NOT NULL AND "
                    "PlotPoint IS NOT NULL AND NumberCycles IS NOT NULL AND PrimaryVoltage IS NOT NULL AND "
                    "ReadingChannel IS NOT NULL ORDER BY SurveyLine, PlotPoint"
                  : "SELECT ID, ReadingDateTime, ReadingChannel FROM [Readings Data Table] WHERE "
                    "ReadingDateTime IS NOT NULL AND ReadingChannel IS NOT NULL ORDER BY ReadingDateTime");
        Statement copy = db.prepare("INSERT INTO temp.korvel_duplicates (ID) VALUES (?)");
        std::unordered_map<std::string, long long> lowest;  // identity in the group -> lowest ID so far
        std::string group, next_group, key;
        while (rows.step()) {
            walk.count();
            next_group.clear();
            key.clear();
            if (elrec) {
                append_field(next_group, rows, 1);
                append_field(next_group, rows, 2);
                for (int i = 3; i <= 6; ++i) append_field(key, rows, i);
            } else {
                next_group = std::to_string(whole_second(rows.get_double(1)));
                append_field(key, rows, 2);
            }
            if (next_group != group) {
                lowest.clear();
                group.swap(next_group);
            }
            const long long id = rows.get_long(0);
            const auto [at, first] = lowest.try_emplace(key, id);
            if (first) continue;
            copy.bind(1, std::max(id, at->second));
            copy.execute();
            copy.reset();
            at->second = std::min(id, at->second);
            ++deleted;
        }
    }
    if (deleted > 0) {
        walk.add_total(2 * deleted);
        db.execute("DELETE FROM [Mask Flag Table] WHERE ID IN (SELECT ID FROM temp.korvel_duplicates) AND "
                   "korvel_walked()");
        db.execute("DELETE FROM [Readings Data Table] WHERE ID IN (SELECT ID FROM temp.korvel_duplicates) AND "
                   "korvel_walked()");
    }
    db.execute("DROP TABLE temp.korvel_duplicates");
    tx.commit();
    ui.message("Number of data records deleted : " + format_signed_int(deleted));
    return deleted;
}

}  // namespace korvel
