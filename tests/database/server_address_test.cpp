// The address File > Open Server Survey makes from its fields, the fields
// it offers again from an address, and addresses kept without passwords.

#include "database/engine/pg_connection.h"
#include "database/server_address.h"
#include "shell/text_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvel;

namespace {

TEST(ServerAddressFields, MakeAnAddressTheEngineReadsBack) {
    struct Case {
        ServerSurveyFields fields;
        const char* url;
    };
    const Case cases[] = {
        {{"db.example.org", "5433", "surveys", "north pit", "crew1"},
         "postgresql://crew1@db.example.org:5433/surveys?survey=north%20pit"},
        {{"/run/postgresql", "", "surveys", "s1", "office"},
         "postgresql://office@/surveys?host=/run/postgresql&survey=s1"},
        {{"", "", "", "s1", ""}, "postgresql:///?survey=s1"},
        {{"::1", "5432", "db", "a&b=c", "o'neil"}, "postgresql://o%27neil@[::1]:5432/db?survey=a%26b%3Dc"},
        {{" host ", " 5432 ", " db ", " s ", " u "}, "postgresql://u@host:5432/db?survey=s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(server_survey_fields_problem(c.fields), "");
        const std::string url = server_survey_url(c.fields);
        EXPECT_EQ(url, c.url);
        // The engine finds the same survey in it, and the dialog the same fields.
        EXPECT_EQ(engine::parse_server_url(url).survey, trim(c.fields.survey));
        const ServerSurveyFields back = server_survey_fields(url);
        EXPECT_EQ(back.host, trim(c.fields.host));
        EXPECT_EQ(back.port, trim(c.fields.port));
        EXPECT_EQ(back.database, trim(c.fields.database));
        EXPECT_EQ(back.survey, trim(c.fields.survey));
        EXPECT_EQ(back.user, trim(c.fields.user));
    }
}

TEST(ServerAddressFields, ProblemsAreNamed) {
    EXPECT_NE(server_survey_fields_problem({"h", "", "d", " ", "u"}), "");
    for (const char* port : {"0", "65536", "54x", "-1", "123456"})
        EXPECT_NE(server_survey_fields_problem({"h", port, "d", "s", "u"}).find("port"), std::string::npos) << port;
    for (const char* host : {"a b", "h?x", "u@h"})
        EXPECT_NE(server_survey_fields_problem({host, "", "d", "s", "u"}).find("host"), std::string::npos) << host;
    // Anything but a server address offers empty fields.
    EXPECT_EQ(server_survey_fields("/data/survey.mdb").survey, "");
}

TEST(ServerAddressFields, KeptAddressesHoldNoPassword) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"postgresql://crew:s3cret@host/db?survey=s", "postgresql://crew@host/db?survey=s"},
        {"postgresql://crew@host/db?password=s3cret&survey=s", "postgresql://crew@host/db?survey=s"},
        {"postgresql://crew@host/db?survey=s&PASSWORD=x", "postgresql://crew@host/db?survey=s"},
        {"postgresql://crew@host/db?survey=s", "postgresql://crew@host/db?survey=s"},
        {"/data/pass:word@x.mdb", "/data/pass:word@x.mdb"},
    };
    for (const Case& c : cases) EXPECT_EQ(address_without_password(c.given), c.kept) << c.given;
}

// The title and the recent list name a server survey by its name and its
// server; the user, a password and other parameters stay out of sight.
TEST(ServerAddressFields, ShownAsTheSurveyOnItsServer) {
    struct Case {
        const char* address;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://crew1@db.example.org:5433/surveys?survey=north%20pit&sslmode=require",
         "north pit on db.example.org:5433/surveys"},
        {"postgres://crew:s3cret@db/surveys?survey=north", "north on db/surveys"},
        {"postgresql://office@/surveys?host=/run/postgresql&survey=s1&connect_timeout=5",
         "s1 on [/run/postgresql]/surveys"},
        {"postgresql://o@[::1]:5432/db?survey=s", "s on [::1]:5432/db"},
        {"postgresql:///?survey=s1", "s1 on localhost"},
        {"/data/north.mdb", "/data/north.mdb"},
    };
    for (const Case& c : cases) EXPECT_EQ(survey_display_name(c.address), c.shown) << c.address;
}

// The password box and korvel-batch's terminal ask alike: whose password
// for which survey where, never a password the address already holds.
TEST(ServerAddressFields, PasswordIsAskedForTheUserOfTheSurveyOnItsServer) {
    struct Case {
        const char* address;
        const char* asked;
    };
    const Case cases[] = {
        {"postgresql://crew1@db.example.org:5433/surveys?survey=north&sslmode=require",
         "Password for crew1, north on db.example.org:5433/surveys:"},
        {"postgresql://crew:s3cret@db/surveys?survey=north", "Password for crew, north on db/surveys:"},
        {"postgresql://db/surveys?password=s3cret&survey=north", "Password for north on db/surveys:"},
        {"postgresql://office@/surveys?host=/run/postgresql&survey=s1", "Password for office, s1 on [/run/postgresql]/surveys:"},
    };
    for (const Case& c : cases) EXPECT_EQ(server_password_question(c.address), c.asked) << c.address;
}

// Outputs of a server survey are named after the survey and proposed in
// the folder the program runs in, not cut from the address.
TEST(ServerAddressFields, OutputsAreNamedAfterTheSurvey) {
    const std::string server = "postgresql://crew@/db?host=/run/postgresql&survey=north%2Fpit.2";
    EXPECT_EQ(survey_file_name(server), "north_pit.2");
    EXPECT_EQ(survey_file_stem(server), "north_pit.2");
    EXPECT_EQ(survey_folder(server), std::filesystem::current_path().string() + "/");
    EXPECT_EQ(survey_file_name("/data/north.mdb"), "north.mdb");
    EXPECT_EQ(survey_file_stem("/data/north.mdb"), "north");
    EXPECT_EQ(survey_folder("/data/north.mdb"), "/data/");
}

}  // namespace
