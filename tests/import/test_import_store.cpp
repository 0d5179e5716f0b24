// The store services every reader writes through: the window table a
// file's readings are computed with, and the block a replaced reading is
// stored under.

#include "import/gdp_import.h"
#include "import/geosoft_import.h"
#include "import/geoterrex_import.h"
#include "import/huntec_import.h"
#include "import/ipr_import.h"
#include "import/reading_rows.h"
#include "import_test_support.h"

#include <functional>

namespace korvel {
namespace {

class ImportStoreTest : public testing::ReaderTest {};

TEST_F(ImportStoreTest, AFileMustStateTheSurveysWindows) {
    const WindowTable stored = WindowTable::from_widths({0, 20, 40, 80}, 40, 450, 1540, 0, 0);
    struct Case {
        std::vector<float> widths;
        float delay;
        std::string message;
    };
    const Case cases[] = {
        {{0, 20, 40, 80}, 40, ""},
        {{0, 20, 40, 80, 0, 0}, 40, ""},  // unused windows past the last
        {{0, 20, 40, 80}, 45, "First channel delay has changed from 40 to 45"},
        {{0, 20, 40, 90}, 40, "Delay time  3 has changed from 80 to 90"},
        {{20, 40, 80}, 40, "Delay time  0 has changed from 0 to 20"},  // the same times a window earlier
        {{0, 20, 40, 80, 160}, 40, "Delay time  4 has changed from 0 to 160"},
        {{0, 20, 40}, 40, "Delay time  3 has changed from 80 to 0"},
    };
    windows = stored;
    ImportContext ctx = context();
    for (const Case& c : cases) {
        WindowTable used;
        const auto message = windows_for_file(ctx, WindowTable::from_widths(c.widths, c.delay, 0, 0, 0, 0), used);
        EXPECT_EQ(message.value_or(""), c.message);
        // Accepted: the survey's own table, with its receiver windows.
        if (!message) EXPECT_EQ(used.ordinates(), stored.ordinates());
        else EXPECT_TRUE(used.empty());
    }
    // A survey without windows takes the file's.
    windows = WindowTable{};
    WindowTable used;
    const WindowTable file = WindowTable::from_widths({0, 147.9f, 147.9f}, 58.35f, 0, 0, 0, 0);
    EXPECT_FALSE(windows_for_file(ctx, file, used));
    EXPECT_EQ(used.ordinates(), file.ordinates());
}

// Every reader asks the store, and refuses such a file before it stores
// anything.
TEST_F(ImportStoreTest, EveryReaderRefusesWindowsOtherThanTheSurveys) {
    GdpScanSession session;
    auto gdp = [this, &session](ImportContext& ctx) {
        EXPECT_EQ(load_gdp_session(session, ctx.import.import_file_path, 0, ui), 0);
        return gdp_import_command(ctx, session);
    };
    const struct {
        const char* receiver;
        const char* file;
        std::function<int(ImportContext&)> read;
    } cases[] = {
        {"IPR-12", "dd_two_lines.dmp", import_ipr_file},   {"HUNTEC MK IV", "huntec_dd.dat", import_huntec_file},
        {"IPR-12", "dd.gtx", import_geoterrex_file},       {"IPR-12", "own_dd_windows_12_14.dat", import_geosoft_files},
        {"GDP-16", "dd_td.raw", gdp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fresh_survey();
        make_survey(c.receiver, "Dipole-Dipole", 25);
        windows = WindowTable::from_widths({0, 10, 10}, 5, 0, 0, 0, 0);
        const auto before = snapshot();
        im.import_file_path = testing::test_data(c.file);
        ImportContext ctx = context();
        EXPECT_LT(c.read(ctx), 0);
        EXPECT_EQ(ui.messages().back().rfind("First channel delay has changed from 5 to ", 0), 0u)
            << ::testing::PrintToString(ui.texts());
        EXPECT_EQ(snapshot(), before);
    }
}

// A replaced reading keeps its block only when no other reading names it.
TEST_F(ImportStoreTest, AReplacedReadingKeepsOnlyABlockOfItsOwn) {
    make_survey("IPR-12", "Dipole-Dipole", 25);
    db.begin();
    ImportContext ctx = context();
    ReadingRowWriter rows(ctx, 1, 14, false);
    auto reading = [&](long long id, long long block) {
        StoredReading s;
        s.id = id;
        s.block.id = s.block.header_id = block;
        s.block.line = "100N";
        s.plot_point = 10.0 * static_cast<double>(id);
        s.n_level = 1;
        s.block.current = 2;
        rows.insert_reading(s);
        return s;
    };
    rows.insert_block(reading(rows.new_reading_id(), rows.new_block_id()).block);  // reading 1, block 1
    const long long shared = rows.new_block_id();
    rows.insert_block(reading(rows.new_reading_id(), shared).block);  // readings 2 and 3 share block 2
    reading(rows.new_reading_id(), shared);

    // Reading 3 replaced: block 2 stays as it is, the replacement has a new block.
    EXPECT_EQ(rows.replace_reading(3, shared), 3);
    EXPECT_EQ(count("Readings Block Table", "ID = 2"), 1);
    EXPECT_EQ(count("Readings Data Table", "ID = 3"), 0);
    EXPECT_EQ(count("Mask Flag Table", "ID = 3"), 0);
    // Reading 1 replaced: its own block goes, to be written again under its ID.
    EXPECT_EQ(rows.replace_reading(1), 1);
    EXPECT_EQ(count("Readings Block Table", "ID = 1"), 0);
    EXPECT_EQ(rows.new_block_id(), 4);
    db.commit();
}

}  // namespace
}  // namespace korvel
