// Duplicate removal over a survey of N readings (default 100,000), a
// tenth of them stored twice: prints the time of the removal alone.

#include "database/duplicate_readings.h"
#include "database/engine.h"
#include "scripted_interaction.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>


int main(int argc, char** argv) {
    using namespace korvel;
    // A missing argument gives 100,000 readings; a non-numeric one parses as 0, and then the fill
    // loop adds nothing.
    const long long n = argc > 1 ? std::atoll(argv[1]) : 100000;
    const auto path = (std::filesystem::temp_directory_path() / "korvel_bench_duplicates.mdb").string();
    // Removes any database left by an earlier run so that create() starts from an empty file.
    std::filesystem::remove(path);
    Database db;
    db.create(path);
    db.execute("CREATE TABLE [Readings Data Table] (ID LONG,SurveyLine TEXT(32),ReadingChannel LONG,"
               "ReadingDateTime DATETIME,BlockNumber LONG,PlotPoint DOUBLE,NumberCycles LONG,PrimaryVoltage SINGLE)");
    db.execute("CREATE INDEX [IDIdx] ON [Readings Data Table] (ID)");
    db.execute("CREATE TABLE [Mask Flag Table] (ID LONG,SurveyLine TEXT(32))");
    db.execute("CREATE UNIQUE INDEX [Mask Flag Index] ON [Mask Flag Table](ID) WITH PRIMARY");
    // The whole fill runs in one transaction, committed once after the loop.
    db.begin();
    Statement add = db.prepare("INSERT INTO [Readings Data Table] (ID, SurveyLine, ReadingChannel, ReadingDateTime) "
                               "VALUES (?, '1', ?, ?)");
    Statement mask = db.prepare("INSERT INTO [Mask Flag Table] (ID) VALUES (?)");
    long long id = 0;
    for (int reading = 0; id < n; ++reading) {
        // Every tenth reading is stored twice, five channels each time: reading 0 gives IDs 1 to
        // 10, and reading 1 gives IDs 11 to 15.
        const int times = reading % 10 == 0 ? 2 : 1;
        for (int k = 0; k < times && id < n; ++k)
            for (int channel = 1; channel <= 5 && id < n; ++channel) {
                ++id;
                // Each reading is one minute later (1/1440 of a day), so the two copies share time
                // and channel and differ only in ID.
                add.bind(1, id).bind(2, channel).bind(3, 45000 + reading / 1440.0);
                add.execute();
                add.reset();
                mask.bind(1, id);
                mask.execute();
                mask.reset();
            }
    }
    db.commit();
    korvel::testing::ScriptedInteraction ui;
    // The clock starts after the commit, so the fill is not timed.
    const auto start = std::chrono::steady_clock::now();
    const long long deleted = remove_duplicate_readings(db, "IPR-12", ui);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld readings: %lld copies removed in %.3f s (%s)\n", n, deleted, seconds,
                ui.messages().empty() ? "" : ui.messages().back().c_str());
    db.close();
    std::filesystem::remove(path);
    return 0;
}
