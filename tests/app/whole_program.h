#pragma once
// The whole program as main composes it, started in a temporary folder, its
// questions answered from a script.

#include "app/application.h"
#include "app/composition.h"
#include "scripted_interaction.h"

#include <QTemporaryDir>

#include <memory>

namespace korvel::testing {

struct WholeProgram {
    QTemporaryDir dir;
    std::unique_ptr<ui::Application> app;
    std::unique_ptr<ScriptedInteraction> script;

    // Once per test case: the preferences go to the temporary folder.
    bool prepare() {
        if (!dir.isValid()) return false;
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        return true;
    }
    void start() {
        app = std::make_unique<ui::Application>();
        ui::connect_commands(*app);
        app->start_up(dir.path().toStdString());
        script = std::make_unique<ScriptedInteraction>();
        app->set_interaction(script.get());
    }
    void stop() {
        app->set_interaction(nullptr);
        app.reset();
    }
};

}  // namespace korvel::testing
