#include "database/baseline_copy.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "database/line_store.h"
#include "database/store_fields.h"
#include "database/transaction.h"
#include "database/walk_progress.h"
#include "shell/interaction.h"

#include <set>

namespace korvel {

using namespace header_text;

int copy_baseline_to_line(Database& db, const std::string& array_type, Interaction& ui, EscWatch esc) {
    if (trim(array_type) != "Gradient Array") {
        ui.message("This option is only valid for Gradient Array surveys");
        return -1;
    }
    Transaction tx(db);
    // The readings are walked three times (base lines, the move, the new
    // line names) and the mask flags once.
    const long long readings = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    WalkProgress walk(db, ui, "Copy BaseLine to SurveyLine",
                      3 * readings + db.scalar_long("SELECT COUNT(*) FROM [Mask Flag Table]"), esc);
    // The base line becomes the line name as its number text ("100", "-50", "12.5").
    const auto old_lines = read_line_rows(db);
    std::set<std::string> before;
    for (const auto& l : old_lines) before.insert(l.line);
    // The line name of each base line, computed once; then one pass over
    // the readings through the look-up table's key.
    db.execute("DROP TABLE IF EXISTS temp.korvel_base_lines");
    db.execute("CREATE TEMP TABLE korvel_base_lines (BaseLine REAL PRIMARY KEY, Line TEXT)");
    {
        Statement add = db.prepare("INSERT INTO temp.korvel_base_lines (BaseLine, Line) VALUES (?, ?)");
        for (const auto& row :
             db.query("SELECT DISTINCT BaseLine FROM [Readings Data Table] WHERE korvel_walked() AND "
                      "BaseLine IS NOT NULL")) {
            add.bind(1, row[0]).bind(2, general_number(row[0].as_double()));
            add.execute();
            add.reset();
        }
    }
    db.execute("UPDATE [Readings Data Table] SET NLevel = BaseLine, SurveyLine = COALESCE((SELECT b.Line FROM "
               "temp.korvel_base_lines b WHERE b.BaseLine = [Readings Data Table].BaseLine), SurveyLine) "
               "WHERE korvel_walked()");
    db.execute("DROP TABLE temp.korvel_base_lines");
    db.execute("UPDATE [Mask Flag Table] SET SurveyLine = (SELECT r.SurveyLine FROM [Readings Data Table] r "
               "WHERE r.ID = [Mask Flag Table].ID), NLevel = (SELECT r.NLevel FROM [Readings Data Table] r "
               "WHERE r.ID = [Mask Flag Table].ID) WHERE korvel_walked() AND ID IN "
               "(SELECT ID FROM [Readings Data Table])");
    // Block rows go with their readings, so that deleting the old line
    // later leaves the blocks of the moved readings in place.
    db.execute("UPDATE [Readings Block Table] SET SurveyLine = (SELECT r.SurveyLine FROM [Readings Data Table] r "
               "WHERE r.ReadingID = [Readings Block Table].ID LIMIT 1) WHERE ID IN (SELECT ReadingID FROM "
               "[Readings Data Table])");
    // Lines the readings now name get a line header like the line they came from.
    if (!old_lines.empty()) {
        const LineHeader& model = old_lines.front();
        long long id = db.scalar_long("SELECT MAX(ID) FROM [Line List Table]") + 1;
        Statement add = db.prepare(
            "INSERT INTO [Line List Table] (ID, Line, MachineEPROM, aSpacing, BaseFrequency, TxModel, TxSerial, "
            "RxModel, RxSerial, DataType, ArrayType, Generator, Operator, JobNumber, FixedTxX, FixedTxX2, FixedTxY) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        auto num = [](double v) { return v <= kNullValue ? Value() : Value(v); };
        for (const auto& row :
             db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table] WHERE korvel_walked()")) {
            const std::string name = trim(row[0].as_text());
            if (name.empty() || before.count(name)) continue;
            add.bind_all({Value(id++), Value(name), text_value(model.machine_eprom), num(model.a_spacing),
                          num(model.base_frequency), text_value(model.tx_model), text_value(model.tx_serial),
                          text_value(model.rx_model), text_value(model.rx_serial), text_value(model.data_type),
                          text_value(model.array_type), text_value(model.generator),
                          text_value(model.operator_name), text_value(model.job_number), num(model.fixed_tx_x),
                          num(model.fixed_tx_x2), num(model.fixed_tx_y)});
            add.execute();
            add.reset();
        }
    }
    tx.commit();
    return 0;
}

}  // namespace korvel
