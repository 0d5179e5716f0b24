// A file the engine refuses to store part way is rolled back with the
// engine's own reason in the message, whichever reader read it.

#include "import/elrec_import.h"
#include "import/geoterrex_import.h"
#include "import/huntec_import.h"
#include "import/import_store.h"
#include "import/ipr_import.h"
#include "import_test_support.h"

namespace korvel {
namespace {

using testing::ReaderTest;
using testing::test_data;

int elrec_store(ImportContext& ctx) { return import_elrec_file(ctx, ElrecMode::store); }

class ImportErrors : public ReaderTest {};

TEST(ReadErrorText, NamesTheLineAndTheCause) {
    EXPECT_EQ(read_error_text(0, "table T has no column named C"),
              "An error occurred reading data file\ntable T has no column named C");
    EXPECT_EQ(read_error_text(12, " disk I/O error "), "An error occurred reading line :  12\ndisk I/O error");
    EXPECT_EQ(read_error_text(3, ""), "An error occurred reading line :  3");
}

// The readings table lacks a column every reader writes (as a survey did
// whose data-type columns were never added): the message says which.
TEST_F(ImportErrors, EveryReaderShowsTheEnginesReason) {
    struct Case {
        const char* receiver;
        const char* file;
        int (*reader)(ImportContext&);
    };
    const Case cases[] = {
        {"IPR-12", "dd_two_lines.dmp", &import_ipr_file},
        {"HUNTEC MK IV", "huntec_dd.dat", &import_huntec_file},
        {"ELREC 6", "elrec_lines.asc", &elrec_store},
        {"IPR-12", "dd.gtx", &import_geoterrex_file},
    };
    for (const auto& c : cases) {
        fresh_survey();
        ui = testing::ScriptedInteraction{};
        make_survey(c.receiver, "Dipole-Dipole", 25);
        db.execute("ALTER TABLE [Readings Data Table] DROP COLUMN TotalChargeability");
        EXPECT_LT(import_with(c.reader, test_data(c.file)), 0) << c.file;
        ASSERT_FALSE(ui.messages().empty()) << c.file;
        const std::string shown = ui.messages().back();
        EXPECT_EQ(shown.rfind("An error occurred reading ", 0), 0u) << shown;
        EXPECT_NE(shown.find("TotalChargeability"), std::string::npos) << c.file << ": " << shown;
        EXPECT_EQ(count("Readings Data Table"), 0) << c.file;
        EXPECT_EQ(count("Survey Data Files"), 0) << c.file;
        EXPECT_FALSE(ui.busy()) << c.file;
    }
}

}  // namespace
}  // namespace korvel
