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

// The survey's name where a file's name stands (headers of the files
// written, names of output files): the file's name, with and without its
// extension, or the survey's own name on its server.
std::string survey_file_name(const std::string& survey);
std::string survey_file_stem(const std::string& survey);

// The address without any password it may hold, for lists the program keeps.
std::string address_without_password(const std::string& address);

}  // namespace korvel
