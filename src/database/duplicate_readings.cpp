#include "database/duplicate_readings.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "database/transaction.h"
#include "database/walk_progress.h"
#include "shell/interaction.h"

namespace korvel {

using namespace header_text;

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
    // One pass over the readings: every row after the first of its
    // identity (lowest ID first) is a copy. Times are compared to the
    // second, as their text is.
    const std::string identity =
        elrec ? "BlockNumber, SurveyLine, PlotPoint, NumberCycles, PrimaryVoltage, ReadingChannel"
              : "CAST(ROUND(ReadingDateTime * 86400) AS INTEGER), ReadingChannel";
    const std::string present =
        elrec ? "BlockNumber IS NOT NULL AND SurveyLine IS NOT NULL AND PlotPoint IS NOT NULL AND "
                "NumberCycles IS NOT NULL AND PrimaryVoltage IS NOT NULL AND ReadingChannel IS NOT NULL"
              : "ReadingDateTime IS NOT NULL AND ReadingChannel IS NOT NULL";
    Transaction tx(db);
    // Every reading is walked once to find the copies; each copy is then
    // walked twice more, its mask flag and itself.
    WalkProgress walk(db, ui, "Remove Duplicate Records", readings, esc);
    db.execute("DROP TABLE IF EXISTS temp.korvel_duplicates");
    db.execute("CREATE TEMP TABLE korvel_duplicates (ID INTEGER PRIMARY KEY)");
    db.execute("INSERT INTO temp.korvel_duplicates (ID) SELECT ID FROM (SELECT ID, ROW_NUMBER() OVER "
               "(PARTITION BY " + identity + " ORDER BY ID) AS copy_number FROM [Readings Data Table] WHERE "
               "korvel_walked() AND " + present + ") WHERE copy_number > 1");
    const long long deleted = db.scalar_long("SELECT COUNT(*) FROM temp.korvel_duplicates");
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
