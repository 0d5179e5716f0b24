// Where the password of a survey server comes from: ~/.pgpass, PGPASSWORD
// or the prompt, never the address. Runs against the test server's one
// password role (scripts/test_server.sh); skipped without it.

#include "database/engine.h"
#include "database/engine/survey_rights.h"
#include "database/server_address.h"
#include "scripted_interaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvel;

namespace {

// Sets an environment variable for the length of a scope (unset: nothing).
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) before_ = was;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~Environment() {
        if (before_) ::setenv(name_, before_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

class ServerPassword : public ::testing::Test {
protected:
    void SetUp() override {
        const char* admin = std::getenv("KORVEL_TEST_PG_URL");
        const char* secret = std::getenv("KORVEL_TEST_PG_PASSWORD_URL");
        if (!admin || !secret || !std::getenv("KORVEL_TEST_PG_PASSWORD"))
            GTEST_SKIP() << "no test server: scripts/test.sh starts one";
        password_ = std::getenv("KORVEL_TEST_PG_PASSWORD");
        schema_ = "pw" + std::to_string(::getpid());
        admin_ = std::string(admin) + "&survey=" + schema_;
        address_ = std::string(secret) + "&survey=" + schema_;
        Database db;
        db.create(admin_);
        grant_survey_rights(db, SurveyRole::office, "korvel_secret");
        // No ~/.pgpass of the machine's own and no PGPASSWORD unless a test sets one.
        no_file_.emplace("PGPASSFILE", (fs::temp_directory_path() / "korvel-no-pgpass").c_str());
        no_password_.emplace("PGPASSWORD", nullptr);
    }
    void TearDown() override {
        Database::set_password_prompt({});
        no_password_.reset();
        no_file_.reset();
        if (admin_.empty()) return;
        Database db;
        db.open(admin_);
        db.execute("DROP SCHEMA [" + schema_ + "] CASCADE");
    }
    // Asks the scripted user, with the window's and korvel-batch's question.
    void prompt_through(korvel::testing::ScriptedInteraction& ui) {
        Database::set_password_prompt([&ui](const std::string& address) {
            return ui.ask_password(server_password_question(address), "Survey Server");
        });
    }

    std::string password_, schema_, admin_, address_;
    std::optional<Environment> no_file_, no_password_;
};

TEST_F(ServerPassword, ComesFromTheEnvironmentOrThePasswordFile) {
    Database::set_password_prompt([](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "asked for a password that was given";
        return std::nullopt;
    });
    {
        Environment given("PGPASSWORD", password_.c_str());
        Database db;
        EXPECT_NO_THROW(db.open(address_));
    }
    const fs::path file = fs::temp_directory_path() / ("korvel-pgpass-" + std::to_string(::getpid()));
    {
        std::ofstream(file) << "*:*:*:korvel_secret:" << password_ << "\n";
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    Environment kept("PGPASSFILE", file.c_str());
    Database db;
    EXPECT_NO_THROW(db.open(address_));
    fs::remove(file);
}

TEST_F(ServerPassword, IsAskedForWhenNothingHoldsIt) {
    korvel::testing::ScriptedInteraction ui;
    prompt_through(ui);
    ui.input(password_);
    Database db;
    ASSERT_NO_THROW(db.open(address_));
    ASSERT_EQ(ui.shown().size(), 1u);
    // Whose password, for which survey where; not the address as typed.
    EXPECT_EQ(ui.shown()[0].text, "Password for korvel_secret, " + survey_display_name(address_) + ":");
    EXPECT_EQ(ui.shown()[0].text.find("postgresql:"), std::string::npos);
    EXPECT_TRUE(ui.script_done());
    db.close();

    // A wrong password and a declined box each fail with the server's reason.
    struct Case {
        std::optional<std::string> answer;
        const char* reason;
    };
    for (const Case& c : {Case{"not it", "password authentication failed"}, Case{std::nullopt, "no password supplied"}}) {
        SCOPED_TRACE(c.reason);
        ui.input(c.answer);
        try {
            db.open(address_);
            ADD_FAILURE() << "connected";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("Could not connect to the survey server"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(db.is_open());
    }
    EXPECT_TRUE(ui.script_done());
}

TEST_F(ServerPassword, AnAddressHoldingOneIsRefusedBeforeConnecting) {
    korvel::testing::ScriptedInteraction ui;
    prompt_through(ui);
    std::string with_password = address_;
    with_password.insert(with_password.find('@'), ":" + password_);
    for (const std::string& a : {with_password, address_ + "&password=" + password_}) {
        Database db;
        try {
            db.open(a);
            ADD_FAILURE() << "opened " << a;
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("~/.pgpass"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(ui.shown().empty());
}

}  // namespace
