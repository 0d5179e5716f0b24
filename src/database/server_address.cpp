// Survey addresses from the fields of File > Open Server Survey and back.

#include "database/server_address.h"

#include "database/engine.h"
#include "shell/file_paths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace korvel {

namespace {

// Drops leading and trailing whitespace; a string of only spaces gives an empty string.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Percent-encoding of everything but the unreserved characters (and "/"
// where a folder is given).
std::string encoded(const std::string& s, bool keep_slash = false) {
    // Every byte outside the unreserved set becomes "%" and two hex digits, high nibble first; a
    // space (0x20) becomes "%20" and "@" (0x40) becomes "%40".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Only a "%" followed by two hex digits is decoded; a stray "%" or one too near the end (as in
// "ab%4") is copied unchanged, and "+" stays "+".
std::string decoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            // Base-16 reading of the two digits, so "%2F" gives "/", and the loop then skips them.
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A host starting with "/" names the folder of a Unix socket rather than a server name.
bool is_socket_folder(const std::string& host) { return !host.empty() && host[0] == '/'; }

}  // namespace

// Fields are checked in order (survey, port, host) and the first problem found is returned; an
// empty port or host passes.
std::string server_survey_fields_problem(const ServerSurveyFields& f) {
    if (trimmed(f.survey).empty()) return "Give the name of the survey on the server.";
    const std::string port = trimmed(f.port);
    if (!port.empty()) {
        // At most five digits and within 1..65535, so "0", "70000" and "+80" are all refused.
        bool digits = port.size() <= 5;
        for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535)
            return "The port must be a number from 1 to 65535.";
    }
    const std::string host = trimmed(f.host);
    // These characters would end or split the host when the address is parsed back, so they are
    // refused.
    for (char c : host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '?' || c == '#' || c == '@')
            return "The host must be a server's name or address, or the folder of its socket.";
    return "";
}

std::string server_survey_url(const ServerSurveyFields& f) {
    const std::string host = trimmed(f.host), port = trimmed(f.port), user = trimmed(f.user);
    std::string url = "postgresql://";
    if (!user.empty()) url += encoded(user) + "@";
    if (!is_socket_folder(host)) url += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!port.empty()) url += ":" + port;
    // The "?" is always written because the survey parameter always follows.
    url += "/" + encoded(trimmed(f.database)) + "?";
    if (is_socket_folder(host)) url += "host=" + encoded(host, true) + "&";
    return url + "survey=" + encoded(trimmed(f.survey));
}

// Splits at "://" and the first "?"; the authority ends at the first "/". Query parameters are
// read after the path, so they override it, a later repeat wins, and unknown keys are ignored.
ServerSurveyFields server_survey_fields(const std::string& url) {
    ServerSurveyFields f;
    if (!Database::is_server_survey(url)) return f;
    const size_t start = url.find("://") + 3;
    const size_t q = url.find('?', start);
    const std::string base = url.substr(start, q == std::string::npos ? std::string::npos : q - start);
    const size_t slash = base.find('/');
    std::string authority = base.substr(0, slash);
    if (slash != std::string::npos) f.database = decoded(base.substr(slash + 1));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        // Only the part before ":" is kept, so a password in "user:password@" is dropped.
        f.user = decoded(authority.substr(0, at).substr(0, authority.substr(0, at).find(':')));
        authority = authority.substr(at + 1);
    }
    // The last ":" separates the port when the host is not bracketed: "db:5432" gives host "db",
    // port "5432".
    size_t colon = authority.rfind(':');
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        f.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        // For "[::1]:5432" the host is "::1", and the port is searched for only after the "]".
        colon = close == std::string::npos ? std::string::npos : authority.find(':', close);
    } else {
        f.host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) f.port = authority.substr(colon + 1);
    if (q != std::string::npos) {
        std::string query = url.substr(q + 1);
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string part = query.substr(0, amp);
            query = amp == std::string::npos ? "" : query.substr(amp + 1);
            const size_t eq = part.find('=');
            // A parameter without "=" gets an empty value.
            const std::string key = part.substr(0, eq), value = eq == std::string::npos ? "" : decoded(part.substr(eq + 1));
            if (key == "survey") f.survey = value;
            else if (key == "host") f.host = value;
            else if (key == "port") f.port = value;
            else if (key == "user") f.user = value;
            else if (key == "dbname") f.database = value;
        }
    }
    return f;
}

std::string address_without_password(const std::string& address) {
    if (!Database::is_server_survey(address)) return address;
    std::string out = address;
    const size_t start = out.find("://") + 3;
    const size_t end = out.find_first_of("/?", start);
    // The "@" must be inside the authority (between "://" and the first "/" or "?"), or the
    // query's "@" could be mistaken for the user separator.
    const size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start) {
        const size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
    // A password given as a parameter goes with its "&".
    for (size_t p = out.find('?'); p != std::string::npos && p < out.size();) {
        const size_t next = out.find('&', p + 1);
        const std::string part = out.substr(p + 1, next == std::string::npos ? std::string::npos : next - p - 1);
        std::string key = part.substr(0, part.find('='));
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == "password") {
            // The erase takes the following "&" too, so "?password=x&survey=n" becomes
            // "?survey=n"; p is not advanced because it now sits before the next parameter.
            out.erase(p + 1, next == std::string::npos ? std::string::npos : next - p);
            // A password that was last leaves a trailing separator: "?survey=n&password=x" becomes
            // "?survey=n&" and then "?survey=n".
            if (!out.empty() && (out.back() == '&' || out.back() == '?')) out.pop_back();
            continue;
        }
        p = next;
    }
    return out;
}

std::string survey_display_name(const std::string& address) {
    if (!Database::is_server_survey(address)) return address;
    const ServerSurveyFields f = server_survey_fields(address);
    // No host is the server's own default socket on this machine.
    std::string server = f.host.empty() ? "localhost" : f.host;
    if (is_socket_folder(server)) server = "[" + server + "]";
    else if (server.find(':') != std::string::npos) server = "[" + server + "]";  // IPv6
    if (!f.port.empty()) server += ":" + f.port;
    if (!f.database.empty()) server += "/" + f.database;
    return f.survey + " on " + server;
}

std::string server_password_question(const std::string& address) {
    const std::string user = server_survey_fields(address).user;
    // The user and its comma appear only when the address names a user.
    return "Password for " + (user.empty() ? "" : user + ", ") + survey_display_name(address) + ":";
}

std::string survey_file_name(const std::string& address) {
    if (!Database::is_server_survey(address)) return file_name(address);
    std::string name = server_survey_fields(address).survey;
    // These characters would act as path separators or a drive mark when the name is used as a
    // file name.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    return name;
}

std::string survey_file_stem(const std::string& address) {
    return Database::is_server_survey(address) ? survey_file_name(address) : file_stem(address);
}

std::string survey_folder(const std::string& address) {
    if (!Database::is_server_survey(address)) return file_folder(address);
    std::error_code failed;
    const std::filesystem::path here = std::filesystem::current_path(failed);
    // The working folder with a trailing "/", or an empty string when it cannot be read.
    return failed ? std::string() : here.string() + "/";
}

}  // namespace korvel
