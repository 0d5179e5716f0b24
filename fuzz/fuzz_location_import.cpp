// The station location file: the input imported into a fresh gradient
// survey with the form's initial settings (Geosoft LINE blocks) and with
// explicit columns, twice each, and previewed. Whatever the file holds, no
// transaction stays open, each point is held once and a second import of
// the same file adds nothing.

#include "fuzz_survey.h"
#include "fuzz_support.h"

#include "database/engine.h"
#include "locations/grid_transform.h"
#include "locations/location_import.h"

#include <cstdlib>

namespace {

long long count(korvel::Database& db, const char* sql) { return db.scalar_long(sql); }

void import_twice(korvel::Database& db, const korvel::LocationImportSettings& s) {
    korvel::fuzz::QuietInteraction ui;
    const long long first = korvel::import_locations(db, s, ui);
    if (db.in_transaction()) std::abort();
    const long long rows = count(db, "SELECT COUNT(*) FROM [Locations Table]");
    if (first >= 0 && rows > first) std::abort();
    const long long second = korvel::import_locations(db, s, ui);
    if (db.in_transaction() || second != first) std::abort();
    if (count(db, "SELECT COUNT(*) FROM [Locations Table]") != rows) std::abort();
    // IDs run on from 1 without a gap.
    if (rows > 0 && count(db, "SELECT MAX(ID) FROM [Locations Table]") != rows) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".xyz");
    korvel::LocationImportSettings geosoft;
    geosoft.file = path;
    korvel::LocationImportSettings columns = geosoft;
    columns.geosoft_line = false;
    columns.local_x = "1", columns.local_y = "2", columns.map_x = "3", columns.map_y = "4";
    columns.elevation = "5";
    for (const auto* s : {&geosoft, &columns}) {
        korvel::Database db;
        korvel::fuzz::open_fresh_survey(db, "Gradient Array");
        import_twice(db, *s);
        korvel::estimate_transform(korvel::load_surveyed_points(db));
    }
    korvel::location_file_preview(path);
    return 0;
}
