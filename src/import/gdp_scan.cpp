/*
 * Keeps the scan form's state over one loaded GDP file consistent as the user ticks nodes and menu
 * items, edits a block, saves the ticked blocks and views the pages. A tick flows down from a
 * header to its data nodes and up from a data node to its header. A group menu ticks every
 * non-excluded node whose node text contains the item's code, then re-ticks headers through
 * gdp_check_orphan_nodes. The menu check arrays share their index order with kArrayCodes and
 * kTypeCodes. load_gdp_session must run first, since it sizes frequency_checked to the file's
 * labels.
 */
#include "import/gdp_scan.h"

#include "processing/chargeability.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace korvel {

namespace {

// Index i matches GdpArrayItem, array_checked[i] and has_array(i); a code is matched as a
// substring of node text and compared whole against the line-2 tail.
const char* const kArrayCodes[] = {"D-D", "P-D", "Grd"};
const char* const kTypeCodes[] = {"CR", "TDIP"};

// Any index above 1 reads as gradient, so callers keep i below 3.
bool has_array(const GdpFile& f, size_t i) { return i == 0 ? f.has_dd : i == 1 ? f.has_pd : f.has_grd; }
bool has_type(const GdpFile& f, size_t i) { return i == 0 ? f.has_cr : f.has_tdip; }

// Left out of the group operations; a calibration block is never imported,
// whatever its node text says.
bool excluded(const GdpBlock& b) { return b.kind == GdpBlockKind::calibration || gdp_node_excluded(b.node_text); }

// Every node not excluded whose text holds the code takes the state.
void tick_group(GdpScanSession& s, const std::string& code, bool ticked) {
    // A code found anywhere in the node text counts. Unticking a group leaves the headers ticked,
    // because only the upward pass below runs and it never unticks.
    for (auto& b : s.file.blocks)
        if (!excluded(b) && b.node_text.find(code) != std::string::npos) b.ticked = ticked;
    gdp_check_orphan_nodes(s);
}

// Splits at LF, CR or a CR LF pair counted as one break, and drops lines that trim to nothing. The
// loop runs to i == size so a last line without a break is still flushed; "A\r\n\r\nB" gives the
// two lines A and B.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (!trim_view(line).empty()) out.push_back(trim_right(line));
            line.clear();
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        } else {
            line += text[i];
        }
    }
    return out;
}

}  // namespace

// Zero-pads the magnitude to four digits and puts the sign in front: 7 gives "0007", -12 gives
// "-0012", and a longer number such as 12345 stays whole.
std::string gdp_four_digits(long n) {
    std::string s = std::to_string(n < 0 ? -n : n);
    if (s.size() < 4) s = std::string(4 - s.size(), '0') + s;
    return n < 0 ? "-" + s : s;
}

int load_gdp_session(GdpScanSession& s, const std::string& path, int convention, Interaction& ui) {
    // The menus are cleared before the load, so a failed load returns with no menu item checked.
    s.coordinate_convention = convention >= 0 && convention <= 3 ? convention : 0;
    s.frequency_checked.clear();
    s.array_checked.fill(false);
    s.type_checked.fill(false);
    const int status = load_gdp_file(path, s.file, ui);
    if (status < 0) return status;
    // Sized only after a successful load, so frequency_checked and frequency_labels share indices,
    // which gdp_toggle_frequency relies on.
    s.frequency_checked.assign(s.file.frequency_labels.size(), false);
    s.array_checked = {s.file.has_dd, s.file.has_pd, s.file.has_grd};
    s.type_checked = {s.file.has_cr, s.file.has_tdip};
    return 0;
}

void gdp_tick(GdpScanSession& s, size_t index, bool ticked) {
    auto& blocks = s.file.blocks;
    // An index outside the blocks is ignored.
    if (index >= blocks.size()) return;
    GdpBlock& b = blocks[index];
    b.ticked = ticked;
    if (b.is_header()) {
        for (auto& d : blocks) {
            // A data node names its header by block index. Calibration nodes and nodes whose
            // upper-cased text holds SYS or CAL end unticked, even when the header is ticked on.
            if (d.is_header() || d.header != static_cast<int>(index)) continue;
            const std::string u = to_upper(d.node_text);
            d.ticked = ticked && d.kind != GdpBlockKind::calibration && u.find("SYS") == std::string::npos &&
                       u.find("CAL") == std::string::npos;
        }
    } else if (b.header >= 0) {
        // A data node with a header marks that header ticked.
        blocks[static_cast<size_t>(b.header)].ticked = true;
    }
}

// One pass over all blocks that only ever ticks headers and never unticks them.
void gdp_check_orphan_nodes(GdpScanSession& s) {
    for (const auto& b : s.file.blocks)
        if (!b.is_header() && b.ticked && b.header >= 0) s.file.blocks[static_cast<size_t>(b.header)].ticked = true;
}

void gdp_toggle_frequency(GdpScanSession& s, size_t item) {
    // The item must be valid in both vectors, otherwise the click is ignored.
    if (item >= s.frequency_checked.size() || item >= s.file.frequency_labels.size()) return;
    s.frequency_checked[item] = !s.frequency_checked[item];
    // The trimmed label is the code searched for in the node texts.
    tick_group(s, trim(s.file.frequency_labels[item]), s.frequency_checked[item]);
}

bool gdp_toggle_array(GdpScanSession& s, GdpArrayItem item) {
    const size_t i = static_cast<size_t>(item);
    // An item whose code is not in the file changes nothing and returns false.
    if (!has_array(s.file, i)) return false;
    s.array_checked[i] = !s.array_checked[i];
    tick_group(s, kArrayCodes[i], s.array_checked[i]);
    return true;
}

bool gdp_toggle_type(GdpScanSession& s, GdpTypeItem item) {
    const size_t i = static_cast<size_t>(item);
    if (!has_type(s.file, i)) return false;
    s.type_checked[i] = !s.type_checked[i];
    tick_group(s, kTypeCodes[i], s.type_checked[i]);
    return true;
}

void gdp_turn_on_all(GdpScanSession& s) {
    // Excluded nodes keep whatever tick state they had.
    for (auto& b : s.file.blocks)
        if (!excluded(b)) b.ticked = true;
    gdp_check_orphan_nodes(s);
    s.frequency_checked.assign(s.file.frequency_labels.size(), true);
    // Array and type items are checked only where the file has their code, the same items
    // gdp_toggle_array and gdp_toggle_type accept.
    for (size_t i = 0; i < 3; ++i) s.array_checked[i] = has_array(s.file, i);
    for (size_t i = 0; i < 2; ++i) s.type_checked[i] = has_type(s.file, i);
}

void gdp_turn_off_all(GdpScanSession& s) {
    // Unlike Turn On All, this unticks excluded nodes too.
    for (auto& b : s.file.blocks) b.ticked = false;
    s.frequency_checked.assign(s.file.frequency_labels.size(), false);
    s.array_checked.fill(false);
    s.type_checked.fill(false);
}

void gdp_save_block_text(GdpScanSession& s, size_t index, const std::string& text) {
    if (index >= s.file.blocks.size()) return;
    GdpBlock& b = s.file.blocks[index];
    b.lines = split_lines(text);
    // An empty edit still leaves the block one empty line.
    if (b.lines.empty()) b.lines.push_back("");
    const std::string n(gdp_columns(b.line(1), 1, 4));
    b.block_number = is_numeric(n) ? static_cast<long>(to_long(n)) : -1;
    if (b.is_header()) {
        // The node text as the tree builds it, the code being the end of line 2.
        const std::string& l2 = b.line(2);
        const std::string_view l3 = b.line(3);
        const size_t asp = l3.find("A-SP");
        const std::string last3 = trim(l2.size() > 3 ? l2.substr(l2.size() - 3) : l2);
        std::string text_out = trim(b.line(1)) + " " + trim(gdp_columns(l2, 1, 4)) + " " + last3;
        if (asp != std::string_view::npos && asp + 5 <= l3.size()) text_out += " " + trim(l3.substr(asp + 5));
        b.node_text = text_out;
    } else {
        b.node_text = gdp_data_node_text(b);
    }
    const std::string& l2 = b.line(2);
    const std::string tail = gdp_line2_array_tail(l2);
    // Codes are only ever marked present and checked here; an edit that removes a code leaves its
    // flag and menu item as they were.
    for (size_t i = 0; i < 3; ++i)
        if (tail == kArrayCodes[i]) {
            (i == 0 ? s.file.has_dd : i == 1 ? s.file.has_pd : s.file.has_grd) = true;
            s.array_checked[i] = true;
        }
    for (size_t i = 0; i < 2; ++i)
        if (starts_with(l2, kTypeCodes[i])) {
            (i == 0 ? s.file.has_cr : s.file.has_tdip) = true;
            s.type_checked[i] = true;
        }
}

bool save_gdp_file(const GdpScanSession& s, const std::string& path) {
    // Binary mode keeps the written CR LF pairs from being translated, and trunc replaces any
    // earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& b : s.file.blocks) {
        if (!b.ticked) continue;
        for (const auto& l : b.lines) out << l << "\r\n";
        // After the last line's CR LF, these give two empty lines between blocks.
        out << "\r\n\r\n";
    }
    return static_cast<bool>(out);
}

void save_gdp_file_command(const GdpScanSession& s, Interaction& ui) {
    FileRequest r;
    r.title = "Select GDP Data File";
    r.filter = "GDP Files (*.raw)|*.raw|All files (*.*)|*.*";
    r.initial_folder = ".";
    // A new name must be possible: the ticked blocks are saved as a new file.
    r.for_saving = true;
    r.default_extension = "raw";
    const auto chosen = ui.choose_files(r);
    // A cancelled or blank choice does nothing.
    if (chosen.empty() || trim(chosen.front()).empty()) return;
    const std::string path = chosen.front();
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the chosen path does not
    // exist yet, so a new name passes this check.
    if (!s.file.path.empty() && std::filesystem::equivalent(path, s.file.path, ec)) {
        ui.message("You cannot use the same file name as the file you are reading");
        return;
    }
    // Any answer but yes keeps the existing file.
    if (std::filesystem::exists(path, ec) && ui.ask_yes_no("That file already exists, overwrite?") != Answer::yes)
        return;
    if (!save_gdp_file(s, path)) {
        ui.message("The file could not be written : " + path);
        return;
    }
    ui.message("Output Complete");
}

bool open_gdp_file_command(GdpScanSession& s, std::string& import_file_path, Interaction& ui) {
    FileRequest r;
    r.title = "Select GDP Data File";
    r.filter = "GDP Files (*.raw)|*.raw|All files (*.*)|*.*";
    r.initial_folder = ".";
    r.must_exist = true;
    const auto chosen = ui.choose_files(r);
    if (chosen.empty()) return false;
    std::error_code ec;
    // This is checked even though must_exist is set, so a directory or a file gone since the
    // choice is refused here.
    if (!std::filesystem::is_regular_file(chosen.front(), ec)) {
        ui.message("That file does not exists");
        return false;
    }
    // The path is stored before loading, so it holds the choice even when the load fails.
    import_file_path = chosen.front();
    return load_gdp_session(s, import_file_path, s.coordinate_convention, ui) == 0;
}

GdpTimeline gdp_timeline(const GdpScanSession& s, int mode, std::string& max_duration) {
    GdpTimeline t;
    const auto& blocks = s.file.blocks;
    if (mode == 0) {
        t.title = "Elapsed Time";
        double m = 0;
        // An unparsable or too small duration is reset in the caller's text as well as in m.
        if (!parse_number(max_duration, m) || m <= 5) {
            max_duration = "20";
            m = 20;
        }
        // The division count is m/5 rounded up. With 22, m/5 is 4.4, lround gives 4, and since 20
        // < 22 it becomes 5 with an axis to 25. With 20 it is exactly 4, with an axis to 20.
        int c = static_cast<int>(std::lround(m / 5));
        if (5 * c < m) ++c;
        t.divisions = c;
        t.axis_max = 5.0 * c;
        // Block times are in days, hence the factor of 1440 minutes. The first block has no
        // previous reading and gets no point.
        for (size_t i = 1; i < blocks.size(); ++i) {
            t.labels.push_back(gdp_four_digits(blocks[i].block_number));
            t.minutes.push_back((blocks[i].time - blocks[i - 1].time) * 1440.0);
            t.blocks.push_back(i);
        }
    } else {
        // Any mode other than 0 plots whole minutes since the first block.
        t.title = "Reading Time";
        t.max_visible = false;
        for (size_t i = 0; i < blocks.size(); ++i) {
            t.labels.push_back(gdp_four_digits(blocks[i].block_number));
            t.minutes.push_back(std::round((blocks[i].time - blocks.front().time) * 1440.0));
            t.blocks.push_back(i);
        }
        double top = 0;
        for (double v : t.minutes) top = std::max(top, v);
        // The axis is 1 when no point is above zero, which keeps it non-zero.
        t.axis_max = top > 0 ? top : 1;
        t.divisions = 5;
    }
    return t;
}

std::vector<GdpDataRow> gdp_data_rows(const GdpBlockValues& v, size_t channel) {
    std::vector<GdpDataRow> rows;
    // A channel outside the block gives no rows.
    if (channel >= v.channels.size()) return rows;
    const GdpChannel& ch = v.channels[channel];
    if (v.mode == "TDIP") {
        const WindowTable w = gdp_time_windows();
        for (int k = 1; k <= 13; ++k) {
            GdpDataRow r;
            r.label = std::to_string(k);
            // x is the window's centre, its start plus half its width. windows is read from index
            // 1, so windows[0] is not shown.
            r.x = w.window_start(k) + w.width(k) / 2.0;
            r.value = ch.windows[static_cast<size_t>(k)];
            rows.push_back(r);
        }
    } else {
        GdpDataRow f;
        f.label = "0";
        f.x = 0;
        f.value = ch.magnitude;
        // The fundamental row takes the negated DC phase field.
        f.phase = -ch.dc_phase_field;
        rows.push_back(f);
        // Harmonic rows are numbered by odd numbers, so indices 0, 1 and 2 give labels 1, 3 and 5.
        // harmonic_phase is read at the same index, so it must be at least as long as
        // harmonic_magnitude.
        for (size_t k = 0; k < ch.harmonic_magnitude.size(); ++k) {
            GdpDataRow r;
            r.label = std::to_string(2 * k + 1);
            r.x = static_cast<double>(2 * k + 1);
            r.value = ch.harmonic_magnitude[k];
            r.phase = ch.harmonic_phase[k];
            rows.push_back(r);
        }
    }
    return rows;
}

std::vector<GdpTemplateBox> gdp_template(const GdpBlock& b, bool gdp32) {
    // In GDP-32 blocks the channel columns sit one place to the right, so F shifts each channel
    // field.
    const size_t F = gdp32 ? 1 : 0;
    std::vector<GdpTemplateBox> boxes = {{1, 1, 4}, {2, 1, 4}, {2, 5, 8}, {2, 9, 9}};
    // Line 2's blank-separated fields from character 10.
    const std::string& l2 = b.line(2);
    for (size_t i = 9; i < l2.size();) {
        while (i < l2.size() && l2[i] == ' ') ++i;
        size_t j = i;
        while (j < l2.size() && l2[j] != ' ') ++j;
        if (j > i) boxes.push_back({2, i + 1, j});
        i = j;
    }
    std::vector<std::pair<size_t, size_t>> channel_fields;
    if (b.is_header()) {
        boxes.push_back({3, 6, gdp32 ? 14u : 10u});
        boxes.push_back({3, gdp32 ? 22u : 17u, gdp32 ? 26u : 21u});
        boxes.push_back({3, gdp32 ? 32u : 27u, gdp32 ? 41u : 36u});
        for (auto [f, l] : {std::pair<size_t, size_t>{5, 9}, {16, 23}, {25, 25}, {35, 36}, {41, 48}, {53, 60}})
            boxes.push_back({4, f, l});
        channel_fields = {{1, 1 + F}, {F + 3, F + 9}, {F + 11, F + 24}, {F + 31, F + 34}, {F + 43, F + 49}};
    } else {
        for (auto [f, l] : {std::pair<size_t, size_t>{4, 11}, {17, 24}, {27, 31}}) boxes.push_back({3, f, l});
        for (auto [f, l] : {std::pair<size_t, size_t>{1, 7}, {9, 14}, {28, 32}}) boxes.push_back({4, f, l});
        channel_fields = {{1, 1 + F}, {F + 2, F + 2}, {F + 3, F + 8}, {F + 9, F + 10}, {F + 12, F + 20},
                          {F + 22, F + 29}, {F + 31, F + 36}, {F + 38, F + 41}, {F + 43, F + 49}, {F + 51, F + 57},
                          {F + 59, F + 63}};
    }
    for (size_t k = 5; k <= b.lines.size() && gdp_channel_line(b.line(k), static_cast<int>(F)); ++k)
        for (auto [f, l] : channel_fields) boxes.push_back({k, f, l});
    return boxes;
}

}  // namespace korvel
