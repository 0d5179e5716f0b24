/*
 * Writes the run log as lines ending CR LF, and supplies the clock and path helpers callers use
 * with it. RunLog::open must come first: line and timing write nothing while no file is open. open
 * closes any earlier file, then truncates the new one. Timings come from two
 * seconds_since_midnight readings turned into whole seconds by elapsed_seconds.
 */
#include "shell/run_log.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <unistd.h>

namespace korvel {

bool RunLog::open(const std::string& path, const std::string& date_time_text) {
    close();
    path_ = path;
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    // Creation errors land in ec and are ignored; if the folder still does not exist, the open
    // below fails and returns false.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    // Binary mode keeps the "\r\n" that line writes from being translated.
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) return false;
    line("Log file for KORVEL : " + date_time_text);
    return true;
}

void RunLog::line(const std::string& text) {
    if (!out_.is_open()) return;
    out_ << text << "\r\n";
    // Flushing after every line keeps the file complete up to the last step written, even if the
    // run stops abruptly.
    out_.flush();
}

void RunLog::timing(const std::string& step, long seconds) {
    line(step + "  " + std::to_string(seconds));
}

void RunLog::close() {
    if (out_.is_open()) out_.close();
}

long elapsed_seconds(double start, double end) {
    long s = std::lround(start);
    long e = std::lround(end);
    // Example: start 86390.4 rounds to 86390, end 15.6 to 16; 16 < 86390, so end becomes 86416 and
    // the result is 26.
    if (e < s) e += 24 * 3600;
    return e - s;
}

double seconds_since_midnight() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The part of the clock reading that the whole-second time_t leaves out, added back so
    // readings keep their fractions.
    const double fraction =
        std::chrono::duration<double>(now.time_since_epoch()).count() - static_cast<double>(t);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

std::string run_log_path(const std::string& program_folder) {
    namespace fs = std::filesystem;
    // Write permission is checked with POSIX access(), so a folder that exists but is read-only
    // falls through to the state folder.
    if (!program_folder.empty() && ::access(program_folder.c_str(), W_OK) == 0)
        return (fs::path(program_folder) / "korvel.log").string();
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "state";
    else
        return "korvel.log";
    return (base / "korvel" / "korvel.log").string();
}

}  // namespace korvel
