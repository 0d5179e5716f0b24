#pragma once
// korvel.log: timings of long operations for the user's own reference.
// Rewritten at every start; nothing in the program reads it.

#include <fstream>
#include <string>

namespace korvel {

class RunLog {
public:
    // Starts the log anew at `path` with its first line ("Log file for
    // KORVEL : " and the date and time given). False when it cannot be
    // created; the run then goes on without a log.
    bool open(const std::string& path, const std::string& date_time_text);
    bool is_open() const { return out_.is_open(); }
    const std::string& path() const { return path_; }

    void line(const std::string& text);
    // "name" and the whole seconds a step took, on one line.
    void timing(const std::string& step, long seconds);
    void close();

private:
    std::ofstream out_;
    std::string path_;
};

// Whole seconds between two readings of the seconds-since-midnight clock,
// each rounded first; a step that runs past midnight still counts forward.
long elapsed_seconds(double start, double end);
// Seconds since midnight, local time, with fractions.
double seconds_since_midnight();

// Where the log goes: beside the program when that folder is writable,
// else the user's state folder ($XDG_STATE_HOME or ~/.local/state)/korvel.
std::string run_log_path(const std::string& program_folder);

}  // namespace korvel
