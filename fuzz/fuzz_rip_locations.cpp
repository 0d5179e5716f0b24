// The RIP location files: every line parsed as a transmitter and as a
// receiver line, then the input loaded as both files into a fresh survey.

#include "fuzz_survey.h"
#include "fuzz_support.h"

#include "database/engine.h"
#include "database/schema.h"
#include "import/rip_locations.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".txc");
    korvel::Database db;
    korvel::fuzz::open_fresh_survey(db, "RIP");
    korvel::fuzz::QuietInteraction ui;
    for (auto kind : {korvel::RipLocationKind::transmitter, korvel::RipLocationKind::receiver}) {
        korvel::load_rip_location_file(db, kind, path, ui);
        if (db.in_transaction()) std::abort();
    }
    // Every stored ID is a 16-bit whole number.
    if (db.scalar_long("SELECT COUNT(*) FROM [Transmitter Location Table] WHERE ID < -32768 OR ID > 32767") != 0)
        std::abort();
    return 0;
}
