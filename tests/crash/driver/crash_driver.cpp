// Runs one long command of the program on a survey database, as the menu
// does, so that the crash-safety test can kill it part way:
//   crash_driver remove-duplicates DATABASE    Database > Remove Duplicate Records
//   crash_driver recalculate DATABASE          Database > Recalculate > Apparent Resistivity
// "started" is printed before the command, and its progress as "progress DONE TOTAL".
// The page cache is kept small so that the command writes into the file before it
// commits, as a large survey does; only the journal can then undo it.

#include "database/engine.h"
#include "database/survey_header.h"
#include "database/duplicate_readings.h"
#include "database/survey_header_store.h"
#include "processing/commands.h"
#include "processing/recalculate.h"
#include "shell/date_time.h"
#include "shell/interaction.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

using namespace korvel;

// Says no to every question and prints what a window would show.
class DriverInteraction : public Interaction {
public:
    void message(const std::string& text, const std::string&, MessageIcon) override {
        std::printf("message %s\n", text.c_str());
        std::fflush(stdout);
    }
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::no; }
    Answer ask_yes_no_cancel(const std::string&, const std::string&, MessageIcon) override {
        return Answer::cancel;
    }
    std::optional<std::string> input_box(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> choose_files(const FileRequest&) override { return {}; }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return std::nullopt; }
    void set_busy(bool) override {}
    void yield() override {}
    void progress(long long done, long long total, const std::string&) override {
        std::printf("progress %lld %lld\n", done, total);
        std::fflush(stdout);
    }
    bool edit_time_channels(TimeChannelsEditor&) override { return false; }
    bool line_header_form(LineInfoForm&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash_driver remove-duplicates|recalculate DATABASE\n");
        return 2;
    }
    const std::string command = argv[1];
    Database db;
    db.open(argv[2]);
    sqlite3_exec(db.handle(), "PRAGMA cache_size = 20", nullptr, nullptr, nullptr);
    SurveyHeader header;
    load_survey_header(db, header);
    DriverInteraction ui;
    std::printf("started\n");
    std::fflush(stdout);
    if (command == "remove-duplicates") {
        remove_duplicate_readings(db, header.rx_model, ui);
    } else if (command == "recalculate") {
        recalculate_apparent_resistivity(db, ui, header, ReadingSelection{}, now_day_number());
    } else {
        std::fprintf(stderr, "crash_driver: unknown command %s\n", command.c_str());
        return 2;
    }
    std::printf("finished\n");
    return 0;
}
