/*
 * Tests the path splitters, which cut a path into folder, name, extension and stem at either / or
 * \. It also tests choose_file, which makes a file request through the interaction and writes the
 * chosen path back.
 */
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(FilePaths, CutsBothSeparators) {
    struct Case { const char* path; const char* folder; const char* name; const char* ext; const char* stem; };
    // The extension is taken after the last dot only, a trailing dot gives an empty extension, and
    // the surrounding spaces of the last case are trimmed from the name.
    const Case cases[] = {
        {"D:\\data\\line10.raw", "D:\\data\\", "line10.raw", "raw", "line10"},
        {"/home/geo/survey/a.b.c", "/home/geo/survey/", "a.b.c", "c", "a.b"},
        {"name.", "", "name.", "", "name"},
        {"noext", "", "noext", "", "noext"},
        {"C:\\mixed/dir\\ file.iph ", "C:\\mixed/dir\\", "file.iph", "iph", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_folder(c.path), c.folder);
        EXPECT_EQ(file_name(c.path), c.name);
        EXPECT_EQ(file_extension(c.path), c.ext);
        EXPECT_EQ(file_stem(c.path), c.stem);
    }
}

TEST(ChooseFile, SeedsTheDialogAndKeepsPathOnCancel) {
    korvel::testing::ScriptedInteraction ui;
    // The first request is answered with no file, as a cancel, and the second with
    // /tmp/chosen.udt.
    ui.files({}).files({"/tmp/chosen.udt"});
    std::string path = "/data/C:odd.udt";
    // A cancel returns -1 and leaves path as it was. The request was seeded with the name's ':'
    // turned into '_', with the path's folder and the udt extension.
    EXPECT_EQ(choose_file(ui, path, "Threshold Files (*.udt)|*.udt", "Pick"), -1);
    EXPECT_EQ(path, "/data/C:odd.udt");
    EXPECT_EQ(ui.last_file_request().file_name, "C_odd.udt");
    EXPECT_EQ(ui.last_file_request().initial_folder, "/data/");
    EXPECT_EQ(ui.last_file_request().default_extension, "udt");
    EXPECT_EQ(choose_file(ui, path, "Threshold Files (*.udt)|*.udt", "Pick"), 0);
    EXPECT_EQ(path, "/tmp/chosen.udt");
    // script_done confirms that both queued answers were used.
    EXPECT_TRUE(ui.script_done());
}
