/*
 * Loads RIP transmitter (.txc) and receiver (.stn) location files into their location tables.
 * parse_rip_location_line reads five numeric fields from a line. load_rip_location_file stores
 * each ID not already in the table, all within one transaction, and stops at the first bad line.
 * read_rip_location_files asks about transmitter locations first and receiver locations second,
 * choosing each file through the Interaction.
 */
#include "import/rip_locations.h"

#include "database/engine.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <filesystem>
#include <vector>

namespace korvel {

namespace {

// One message per field, in the order the fields are read and bound: the ID, then the four values.
const char* const kTransmitterMessages[] = {"Transmitter ID is not numeric : ",
                                            "First Transmitter easting not numeric : ",
                                            "First Transmitter northing not numeric : ",
                                            "Second Transmitter easting not numeric : ",
                                            "Second Transmitter northing not numeric : "};
const char* const kReceiverMessages[] = {"Receiver ID is not numeric : ", "Receiver easting not numeric : ",
                                         "Receiver northing not numeric : ", "Receiver elevation not numeric : ",
                                         "Receiver azimuth not numeric : "};

bool transmitter(RipLocationKind k) { return k == RipLocationKind::transmitter; }

// Asks for an existing file; empty when the user gave up.
std::string choose_location_file(Interaction& ui, RipLocationKind kind, const std::string& proposed) {
    FileRequest r;
    r.title = transmitter(kind) ? "Select Transmitter Location File" : "Select Receiver Location File";
    r.filter = transmitter(kind) ? "Transmitter Location Files (*.txc)|*.txc|All files (*.*)|*.*"
                                 : "Receiver Location Files (*.stn)|*.stn|All files (*.*)|*.*";
    r.initial_folder = ".";
    r.file_name = proposed;
    r.must_exist = true;
    // The user is asked again until the choice is a regular file; cancelling the dialog, or any
    // answer but yes, gives up with "".
    for (;;) {
        const auto chosen = ui.choose_files(r);
        if (chosen.empty()) return "";
        std::error_code ec;
        // The error_code form keeps a failed check from throwing; a folder counts as no file.
        if (std::filesystem::is_regular_file(chosen.front(), ec)) return chosen.front();
        if (ui.ask_yes_no_cancel("That file does not exist, try again?") != Answer::yes) return "";
    }
}

}  // namespace

RipLocationLine parse_rip_location_line(RipLocationKind kind, std::string_view text) {
    RipLocationLine out;
    std::string_view rest = trim_view(text);
    // Blank lines and lines starting with '!' come back as a default RipLocationLine, with no
    // field read.
    if (rest.empty() || rest.front() == '!') return out;
    const char* const* messages = transmitter(kind) ? kTransmitterMessages : kReceiverMessages;
    for (int i = 0; i < 5; ++i) {
        const std::string_view f = next_token(rest);
        double v = 0;
        // The first field that is empty or not a number makes the whole line invalid, and the
        // message names that field and quotes its text.
        if (trim_view(f).empty() || !parse_number(f, v)) {
            out.result = RipLocationLine::Result::invalid;
            out.error = messages[i] + std::string(f);
            return out;
        }
        if (i == 0) {
            // The ID is rounded before the range check, so 12.4 is stored as 12.
            const long long id = round_half_even(v);
            // The IDs are 16-bit whole numbers; a larger one would turn
            // into some other receiver's ID.
            if (id < -32768 || id > 32767) {
                out.result = RipLocationLine::Result::invalid;
                out.error = std::string(transmitter(kind) ? "Transmitter" : "Receiver") +
                            " ID is outside -32768 to 32767 : " + std::string(f);
                return out;
            }
            out.id = static_cast<long>(id);
        } else {
            // Fields 1..4 go to values[0..3], in the column order of the insert.
            out.values[static_cast<size_t>(i - 1)] = v;
        }
    }
    out.result = RipLocationLine::Result::row;
    return out;
}

int load_rip_location_file(Database& db, RipLocationKind kind, const std::string& path, Interaction& ui) {
    std::vector<std::string> lines;
    if (!read_all_lines(path, lines)) {
        ui.message(unreadable_data_file_message(path));
        return -1;
    }
    const bool tx = transmitter(kind);
    const std::string table = tx ? "[Transmitter Location Table]" : "[Receiver Location Table]";
    // find and insert are prepared once per file; find is reset before binding and after stepping
    // so each lookup starts fresh.
    auto find = db.prepare("SELECT ID FROM " + table + " WHERE ID = ?");
    auto insert = db.prepare("INSERT INTO " + table +
                             (tx ? " (ID, TxEast1, TxNorth1, TxEast2, TxNorth2)" : " (ID, RxEast, RxNorth, RxElevation, RxAzimuth)") +
                             " VALUES (?, ?, ?, ?, ?)");
    const std::string duplicate = tx ? "Duplicate Transmitter ID encountered, second definition will be ignored : "
                                     : "Duplicate Receiver ID encountered, second definition will be ignored : ";
    int status = 0;
    db.begin();
    try {
        for (const auto& text : lines) {
            const RipLocationLine line = parse_rip_location_line(kind, text);
            if (line.result == RipLocationLine::Result::ignored) continue;
            if (line.result == RipLocationLine::Result::invalid) {
                ui.message(line.error);
                status = -1;
                // status stays -1, but the rows stored before the bad line are still committed.
                break;
            }
            find.reset();
            find.bind(1, static_cast<long long>(line.id));
            // The lookup also sees rows inserted earlier in this transaction, so an ID repeated
            // within the same file is reported too, and its first definition is the one kept.
            const bool held = find.step();
            find.reset();
            if (held) {
                ui.message(duplicate + format_signed_int(line.id));
                continue;
            }
            insert.reset();
            insert.bind(1, static_cast<long long>(line.id));
            for (int i = 0; i < 4; ++i) insert.bind(i + 2, line.values[static_cast<size_t>(i)]);
            insert.execute();
        }
        // What was added before a bad line stays.
        db.commit();
    } catch (const std::exception& e) {
        // Any exception discards every row of this file, unlike a bad line.
        db.rollback();
        ui.message(std::string("An error occurred while storing the locations: ") + e.what());
        return -1;
    }
    return status;
}

int read_rip_location_files(Database& db, Interaction& ui) {
    std::string transmitter_path;
    // Answering no skips the transmitter file but still goes on to ask about receivers.
    const Answer tx = ui.ask_yes_no_cancel("Add new transmitter locations to database?");
    if (tx == Answer::cancel) return -1;
    if (tx == Answer::yes) {
        transmitter_path = choose_location_file(ui, RipLocationKind::transmitter, "");
        if (transmitter_path.empty()) return -1;
        if (load_rip_location_file(db, RipLocationKind::transmitter, transmitter_path, ui) < 0) return -1;
    }
    const Answer rx = ui.ask_yes_no_cancel("Add new receiver locations to database?");
    // Answering no here returns 0, even when a transmitter file was loaded.
    if (rx == Answer::no) return 0;
    if (rx == Answer::cancel) return -1;
    // The receiver dialog starts from the transmitter path chosen above, or from nothing when none
    // was chosen.
    const std::string receiver_path = choose_location_file(ui, RipLocationKind::receiver, transmitter_path);
    if (receiver_path.empty()) return -1;
    return load_rip_location_file(db, RipLocationKind::receiver, receiver_path, ui);
}

}  // namespace korvel
