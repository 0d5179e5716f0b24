#pragma once
// The address of a survey on a server, as File > Open Server Survey asks
// for it: host (a name, or the folder of the server's Unix socket), port,
// database, survey and user. The password is never part of it: it comes
// from ~/.pgpass, PGPASSWORD or the password box.

#include <string>

namespace korvel {

struct ServerSurveyFields {
    std::string host;      // empty: the server's default socket
    std::string port;      // empty: the server's default port
    std::string database;  // empty: the user's name
    std::string survey;
    std::string user;      // empty: the system user's name
};

// What is wrong with the fields, for the user; empty when they make an address.
std::string server_survey_fields_problem(const ServerSurveyFields& fields);
// postgresql://user@host:port/database?survey=NAME, or with a socket
// folder postgresql://user@:port/database?host=/folder&survey=NAME.
std::string server_survey_url(const ServerSurveyFields& fields);
// The fields of an address made by server_survey_url (what the dialog
// offers again); all empty for anything else.
ServerSurveyFields server_survey_fields(const std::string& url);

// The address without any password it may hold, for lists the program keeps.
std::string address_without_password(const std::string& address);

// How the window's title and the recent-files list name a survey: a file
// by its path; a survey on a server by its name and its server,
// "north on db.example:5432/surveys" (a socket folder in brackets,
// "north on [/run/postgresql]/surveys"), never a user, a password or the
// connection's other parameters.
std::string survey_display_name(const std::string& address);

// The question a server's password is asked with, in the window and on
// korvel-batch's terminal alike: whose password, for which survey on which
// server, "Password for crew1, north on db.example:5432/surveys:"; never
// a password the address itself holds.
std::string server_password_question(const std::string& address);

// Where the program names a survey by its file: the file's name and stem
// (output headers, the names proposed for outputs); for a survey on a
// server its name, with any "/", "\" or ":" made "_".
std::string survey_file_name(const std::string& address);
std::string survey_file_stem(const std::string& address);
// The folder a survey's outputs are proposed in: the file's folder; for a
// survey on a server the folder the program runs in.
std::string survey_folder(const std::string& address);

}  // namespace korvel
