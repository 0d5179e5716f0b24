/*
 * Reads and rewrites the readings ordinate table, where IDs 0 to n-1 are the positions in the
 * vector.
 */
#include "database/window_ordinates.h"

#include "database/engine.h"

namespace korvel {

std::vector<float> load_ordinates(Database& db) {
    std::vector<float> rows;
    Statement s = db.prepare("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID");
    while (s.step()) rows.push_back(s.is_null(0) ? 0.0f : static_cast<float>(s.get_double(0)));
    return rows;
}

void store_window_table(Database& db, const std::vector<float>& ordinates) {
    // Every row goes first, so an empty vector leaves the table empty and earlier IDs never
    // survive.
    db.execute("DELETE FROM [Readings Ordinate Table]");
    Statement insert = db.prepare("INSERT INTO [Readings Ordinate Table] (ID, Ordinate) VALUES (?, ?)");
    for (std::size_t i = 0; i < ordinates.size(); ++i) {
        insert.bind(1, static_cast<long long>(i));
        insert.bind(2, static_cast<double>(ordinates[i]));
        insert.execute();
        // Reset lets the one prepared insert be bound and run again for the next row.
        insert.reset();
    }
}

}  // namespace korvel
