// Conversion of a home-platform (Jet/ACE) database into a survey file: the
// reader program started and heard, its tables into the table stream.

#include "database/jet_convert.h"

#include "database/engine.h"
#include "database/jet_pipe.h"
#include "database/jet_values.h"
#include "shell/interaction.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

namespace korvel {

// Reads the /proc/self/exe link, so the result depends on where the program file lies, not on the
// working folder. Any failure gives an empty result, which makes start_reader throw its
// cannot-be-found error.
std::string jet_reader_beside_program() {
    // The running program's own file, whatever folder it was started from.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return (self.parent_path() / kJetReaderProgram).string();
}

namespace {

// The reader program with the Jet file's path as its one argument: its
// descriptor 3 is the pipe's writing end, its standard streams go nowhere
// (mdbtools' warnings on damaged pages are the converter's to report), and
// nothing else of this process reaches it.
pid_t start_reader(const std::string& program, const std::string& jet_path, int pipe_end) {
    if (program.empty())
        throw DbError(DbError::Kind::engine,
                      std::string("The reader program ") + kJetReaderProgram + " cannot be found");
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The pipe first, so that opening the standard streams cannot cover it.
    posix_spawn_file_actions_adddup2(&actions, pipe_end, 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    // No signal blocked or ignored here is blocked or ignored there.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // SIGPIPE goes back to its default action in the reader, so if the converter's end closes, the
    // reader dies on its next write instead of running on.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // posix_spawn takes non-const argument strings, so writable copies are made here.
    std::string argument0 = program, argument1 = jet_path;
    char* arguments[] = {argument0.data(), argument1.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn reports failure through its return value rather than errno, so rc is the code
    // strerror describes.
    if (rc != 0)
        throw DbError(DbError::Kind::engine,
                      "The reader program " + program + " cannot be started (" + std::strerror(rc) + ")");
    return pid;
}

}  // namespace

// The converter's end of the reader program.
struct JetTableSource::Impl {
    int fd = -1;
    pid_t pid = -1;
    // Called after each poll slice that brought no data; returning false ends the read with
    // StreamStopped.
    std::function<bool()> wait;
    // Seconds one fill call may go without data before the reader is killed as stuck.
    double silence_limit = 20.0;
    JetPipeSource pipe{[this](char* buffer, std::size_t capacity) { return fill(buffer, capacity); }};
    std::size_t tables = 0;

    // Kills and reaps the reader whatever stage it reached, retrying waitpid when a signal
    // interrupts it. lost sets pid to -1 once it has reaped the reader, so the reader is not
    // waited on twice.
    ~Impl() {
        if (fd >= 0) ::close(fd);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }

    // The reader ended before the end of the file.
    [[noreturn]] void lost() {
        std::string how = "mdbtools stopped part way through the file";
        if (pid > 0) {
            int status = 0;
            pid_t r;
            while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
            // Only when this call reaped the reader is pid cleared and the exit status examined. A
            // death by signal names the signal in the message.
            if (r == pid) {
                pid = -1;
                if (WIFSIGNALED(status))
                    how = "mdbtools failed (signal " + std::to_string(WTERMSIG(status)) + ") on a part of the file";
            }
        }
        throw jet_file_damaged(how);
    }

    // Waits in 50 ms poll slices so that between slices wait can yield to the window and check for
    // a stop. The silence clock restarts at each call, so the conversion ends only when a single
    // quiet stretch lasts longer than silence_limit.
    std::size_t fill(char* buffer, std::size_t capacity) {
        using clock = std::chrono::steady_clock;
        const auto since = clock::now();
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready > 0) {
                const ssize_t n = ::read(fd, buffer, capacity);
                if (n < 0 && errno == EINTR) continue;
                // A read of 0 means the reader has closed its end, normally by exiting, and counts
                // as the reader lost, just as a read error does.
                if (n <= 0) lost();
                return static_cast<std::size_t>(n);
            }
            if (ready < 0 && errno != EINTR) lost();
            if (wait && !wait()) throw StreamStopped{};
            if (std::chrono::duration<double>(clock::now() - since).count() > silence_limit) {
                ::kill(pid, SIGKILL);
                throw jet_file_damaged("mdbtools found no end in a part of the file");
            }
        }
    }
};

JetTableSource::JetTableSource(const std::string& path, const std::string& reader_program,
                               std::function<bool()> wait, double silence_limit)
    : impl_(std::make_unique<Impl>()) {
    impl_->wait = std::move(wait);
    impl_->silence_limit = silence_limit;
    int fds[2];
    // Close-on-exec: no other program started meanwhile holds the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw DbError(DbError::Kind::engine, std::string("pipe: ") + std::strerror(errno));
    try {
        impl_->pid = start_reader(reader_program, path, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    impl_->fd = fds[0];
    // If open throws, the fully built impl_ is destroyed, which kills and reaps the reader already
    // started.
    impl_->tables = impl_->pipe.open();
}

JetTableSource::~JetTableSource() = default;

std::size_t JetTableSource::table_count() const { return impl_->tables; }
bool JetTableSource::next_table(StreamTable& table) { return impl_->pipe.next_table(table); }
bool JetTableSource::next_row(std::vector<Value>& values) { return impl_->pipe.next_row(values); }
std::vector<std::string> JetTableSource::notes() const { return impl_->pipe.notes(); }

// A missing or non-Jet file returns at once with only a message set. Otherwise the source goes
// through write_table_stream into target_path, and the stream's status maps onto the result.
ConversionResult convert_jet_database(const std::string& jet_path, const std::string& target_path, Interaction& ui,
                                      const bool* stop, double silence_limit, const std::string& reader_program) {
    ConversionResult r;
    r.path = target_path;
    std::error_code ec;
    if (!std::filesystem::exists(jet_path, ec)) {
        r.message = "The file " + jet_path + " does not exist.";
        return r;
    }
    if (!Database::is_jet_file(jet_path)) {
        r.message = "The file " + jet_path + " is not a Microsoft Access (Jet/ACE) database.";
        return r;
    }
    try {
        // While the reader works on a slow part, the window keeps its turns and Esc is seen.
        JetTableSource source(jet_path, reader_program, [&ui, stop] {
            ui.yield();
            return !(stop && *stop);
        }, silence_limit);
        const StreamResult s = write_table_stream(source, target_path, ui, stop, "Converting");
        r.notes = s.notes;
        r.tables = s.tables;
        r.rows = s.rows;
        switch (s.status) {
            case StreamResult::Status::done: r.status = ConversionResult::Status::converted; break;
            case StreamResult::Status::stopped:
                r.status = ConversionResult::Status::stopped;
                r.message = kJetConversionStopped;
                break;
            case StreamResult::Status::failed:
                r.message = "The file " + jet_path + " could not be converted: " + s.error +
                            ". No new file was made.";
                break;
        }
    } catch (const StreamStopped&) {
        r.status = ConversionResult::Status::stopped;
        r.message = kJetConversionStopped;
    } catch (const DbError& e) {
        r.message = "The file " + jet_path + " could not be converted: " + e.what() + ". No new file was made.";
    }
    return r;
}

// Only a dot after the last slash or backslash counts as an extension: "/data/site.mdb" gives
// "/data/site-survey.mdb", while "/data/a.b/site" gives "/data/a.b/site-survey.mdb".
std::string suggested_survey_path(const std::string& jet_path) {
    const std::size_t sep = jet_path.find_last_of("/\\");
    const std::size_t dot = jet_path.rfind('.');
    const bool has_extension = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    return (has_extension ? jet_path.substr(0, dot) : jet_path) + "-survey.mdb";
}

}  // namespace korvel
