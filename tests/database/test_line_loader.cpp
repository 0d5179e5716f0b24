// The line loader gives the hourglass back on every way out.

#include "database/engine.h"
#include "database/line_loader.h"
#include "scripted_interaction.h"
#include "shell/run_state.h"
#include "survey_tables.h"

#include <gtest/gtest.h>

using namespace korvel;
using korvel::testing::ScriptedInteraction;

TEST(LineLoader, BusyIsGivenBackWhenTheLoadFailsOrThrows) {
    Database db;
    const std::string path = korvel::testing::fresh_survey_file("korvel_line_loader.mdb", db);
    LineLoadSurvey survey;
    survey.array_type = "Dipole-Dipole";
    survey.data_type = "Time Domain";
    LineArrays arrays;

    // Refused with its message: no reading names a level yet.
    ScriptedInteraction refused;
    EXPECT_EQ(load_survey_line(db, arrays, survey, "100", "", refused), -1);
    EXPECT_EQ(refused.messages(), std::vector<std::string>{"No N spacing has been defined"});
    EXPECT_FALSE(refused.busy());

    // A query the engine refuses throws to the caller, which reports it.
    db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel) VALUES (1, '100', 0, 1)");
    db.execute("ALTER TABLE [Readings Data Table] RENAME COLUMN NLevel TO Level");
    ScriptedInteraction thrown;
    EXPECT_THROW(load_survey_line(db, arrays, survey, "100", "", thrown), DbError);
    EXPECT_FALSE(thrown.busy());

    db.close();
    std::filesystem::remove(path);
}

// A corrected reading moved its plot point: the line the section shows is
// loaded again (not the short cut of a repeated load) and what is built from
// the readings is out of date.
TEST(LineLoader, AnElectrodeCorrectionMakesTheLoadedLineAndTheMasksStale) {
    Database db;
    const std::string path = korvel::testing::fresh_survey_file("korvel_line_loader_moved.mdb", db);
    for (int id = 1; id <= 2; ++id)
        db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity) "
                   "VALUES (?, '100', ?, 1, 50)",
                   {Value(id), Value(25.0 * id)});
    LineLoadSurvey survey;
    survey.array_type = "Dipole-Dipole";
    survey.data_type = "Time Domain";
    survey.section_shown = true;
    LineArrays arrays;
    ScriptedInteraction ui;
    ASSERT_EQ(load_survey_line(db, arrays, survey, "100", "", ui), 0);
    ASSERT_EQ(arrays.num_plot_points, 2);

    db.execute("UPDATE [Readings Data Table] SET PlotPoint = 100 WHERE ID = 2");
    RunState run;
    run.statistics_current = true;
    run.mask_up_to_date = true;
    run.threshold_display_current = true;
    electrode_correction_saved(run, arrays);
    EXPECT_FALSE(run.statistics_current);
    EXPECT_FALSE(run.mask_up_to_date);
    EXPECT_FALSE(run.threshold_display_current);
    ASSERT_EQ(load_survey_line(db, arrays, survey, "100", "", ui), 0);
    EXPECT_DOUBLE_EQ(arrays.plot_point(arrays.num_plot_points), 100.0);

    db.close();
    std::filesystem::remove(path);
}
