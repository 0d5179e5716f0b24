/*
 * Imports a scanned GDP receiver file in two passes over the session's blocks. The check pass
 * decodes each block and counts the data blocks at the chosen frequency. The store pass then
 * writes header rows, block rows and readings inside one database transaction. A header block is
 * taken before the data blocks that point to it, and its data blocks are read only when that
 * header was accepted. Failures are thrown as Stop or Abandon and caught in run(), which puts back
 * the survey's a spacing and base frequency; in the store pass it also ends the transaction
 * through abandon_import.
 */
#include "import/gdp_import.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/line_read_ahead.h"
#include "import/reading_rows.h"
#include "import/row_store.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace korvel {

namespace {

// Thrown inside the store pass to end it through the rollback.
struct Abandon {
    std::string message;
};
// Thrown to stop the walk (status -1) after its message has been shown.
struct Stop {
    std::string message;
};

// Pads to at least four digits with leading zeros and clamps negatives to zero: 7 gives "0007", -3
// gives "0000", and 12345 stays "12345".
std::string four_digits(long n) {
    std::string s = std::to_string(n < 0 ? 0 : n);
    return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

// Date-times match as the program's text of them does: to the second.
long long second_of(double day_number) { return std::llround(day_number * 86400.0); }

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Any data type other than "Complex Resistivity" gives "TDIP". walked() matches the result against
// the start of each block's line(2).
std::string mode_of(const std::string& data_type) { return data_type == "Complex Resistivity" ? "CR" : "TDIP"; }

// The code is searched for in each block's node text. RIP shares the gradient code "Grd", and any
// array not named here falls back to "D-D".
std::string array_code_of(const std::string& array) {
    if (array == "Pole-Dipole") return "P-D";
    if (array == "Gradient Array" || array == "RIP") return "Grd";
    return "D-D";
}

// Filled from one Receiver Location Table row for each RIP data block. The azimuth is written to
// the RxAzimuth column and to the mask row.
struct RipReceiver {
    double east = 0, north = 0, elevation = 0, azimuth = 0;
};

// One object runs one pass: store_ false only decodes and counts, store_ true writes to the
// database. gdp_import_command builds one for each pass.
class GdpImport {
public:
    // Keeps references only, so the context and the session must outlive the object.
    GdpImport(ImportContext& ctx, GdpScanSession& s, bool store)
        : ctx_(ctx), db_(ctx.db), im_(ctx.import), ui_(ctx.ui), s_(s), store_(store) {}
    // The read-ahead of the file's lines walks the blocks held here.
    ~GdpImport() { im_.file_lines = nullptr; }
    // Copying is deleted because run() stores a lambda that captures this in im_.file_lines, and
    // the destructor clears it.
    GdpImport(const GdpImport&) = delete;
    GdpImport& operator=(const GdpImport&) = delete;

    int run();

private:
    bool walked(const GdpBlock& b) const;
    std::vector<std::string> file_line_names();
    bool choose_data_type();
    void prepare_store();
    void yield_between_blocks();
    std::optional<std::vector<double>> find_location(Statement& find, long id);
    bool header_has_data(size_t index) const;
    void take_header(size_t index, const GdpBlockValues& v);
    void take_data(size_t index, GdpBlockValues& v);
    void store_header(const GdpBlockValues& v);
    int store_data_block(const GdpBlock& b, const GdpBlockValues& v);
    void store_reading(const GdpBlockValues& v, const GdpChannel& ch, long long block_id, double c1, double c2,
                       double p1, double p2, double plot_point, long n_level, long sense, float rho,
                       const std::map<long, long long>& existing);
    void write_window_table();
    int finish();
    std::string header_filter(long channel) const;
    void stats_changed() { ctx_.hooks.stats_changed(im_.stats); }

    ImportContext& ctx_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    GdpScanSession& s_;
    bool store_;

    // The survey's array text. finish() copies it into the survey header only when that header has
    // no array type yet.
    std::string array_;
    ArrayType array_type_ = ArrayType::dipole_dipole;
    bool gradient_ = false, rip_ = false, cr_ = false;
    std::string data_mode_;  // "CR" or "TDIP"
    // Array code from array_code_of, which a block's node text must contain to be walked.
    std::string code_;
    // The frequency filter. With any set, every data block passes; otherwise a block passes only
    // within 0.1 of frequency.
    GdpFrequencyChoice frequency_;
    // Decoding settings shared by the walk. header_a_spacing is reset before each block: 0 for a
    // header, the header's a spacing for data.
    GdpDecodeContext decode_;
    WindowTable windows_;
    // True when the context already held a window table; write_window_table then writes nothing.
    bool had_windows_ = false;

    // The header block being stored under.
    int header_index_ = -1;
    // A data block is walked only when it points to the current header and that header was
    // accepted.
    bool header_accepted_ = false;
    GdpBlockValues header_;
    // Row ID of the current header, either new or the one found for a duplicate date-time. Every
    // block row and reading is stored under it.
    long long header_id_ = 0;
    double transmitter_line_ = 0;  // RIP: may move on by 1000

    // Data blocks that passed the frequency filter. Zero after the check pass ends it with
    // kNoValidData.
    long counted_ = 0;
    // Data blocks stored. Skipped duplicates are not counted, and zero makes the store pass roll
    // back.
    long stored_ = 0;
    // Maps each existing row's date-time, in whole seconds, to its ID, so a header or block at the
    // same second is found as a duplicate.
    std::unordered_map<long long, long long> header_times_, block_times_;
    ImportResistivityContext rho_;
    RipTransmitter tx_;
    RipReceiver rx_;
    std::string eprom_;
    ImportRows rows_;
    HeaderRowWriter headers_;
    RowInserter readings_;
    // Prepared only for a RIP survey in prepare_store; other arrays never call find_location.
    Statement find_transmitter_, find_receiver_;
    BlockYield yield_;
};

// Settles which data type this pass reads and sets cr_ and data_mode_ from it. Returns false after
// showing a message when no usable type can be found.
bool GdpImport::choose_data_type() {
    std::string type = trim(ctx_.run.survey_data_type);
    if (type.empty()) {
        // A survey without data yet takes the file's one data type.
        if (s_.file.has_cr == s_.file.has_tdip) {
            ui_.message("The data type has not been specified");
            return false;
        }
        type = s_.file.has_cr ? "Complex Resistivity" : "Time Domain";
        // Only the store pass writes the type back, so the check pass leaves the run state
        // unchanged.
        if (store_) ctx_.run.survey_data_type = type;
    }
    if (type != "Complex Resistivity" && type != "Time Domain") {
        ui_.message("The selected data type has not yet been implemented");
        return false;
    }
    cr_ = type == "Complex Resistivity";
    data_mode_ = mode_of(type);
    return true;
}

// Sets up the writers, the duplicate maps, the reading columns and the resistivity context before
// the walk starts, inside the transaction that run() began.
void GdpImport::prepare_store() {
    rows_ = ImportRows(ctx_, rip_);
    // The file's entry comes first, so that its header rows name it.
    headers_ = HeaderRowWriter(db_, import_file_id(ctx_));
    // Keys existing rows by date-time rounded to the second. A day number of 1.5 gives the key
    // 129600.
    for (const auto& row : db_.query("SELECT SurveyDateTime, ID FROM [Header Block Table]"))
        header_times_.emplace(second_of(row[0].as_double()), row[1].as_long());
    for (const auto& row : db_.query("SELECT ReadingDateTime, ID FROM [Readings Block Table]"))
        block_times_.emplace(second_of(row[0].as_double()), row[1].as_long());

    // The column order must match the order of the put() calls in store_reading exactly; each put
    // fills the next column.
    std::vector<std::string> cols = {
        "ID", "HeaderID", "ReadingID", "BlockNumber", "FieldMask", "ReadingDateTime", "SurveyLine",
        "TransmitterCurrent", "NumberCycles", "ReadingVoltage", "C1", "C2", "P1", "P2", "PlotPoint", "ReadingChannel",
        "ReadingDataType", "Gain", "Attenuator", "Filter", "SoftwareVersion", "ReadingSense", "NLevel",
        "ApparentResistivity", "SelfPotential", "ContactResistance", "BaseFrequency", "ResolutionBits"};
    // Complex resistivity adds four columns, then MAG and PHI for k = 1, 3, 5, 7 and 9. That is
    // ten columns, matching the five harmonics written in store_reading.
    if (cr_) {
        cols.insert(cols.end(), {"DecoupledPhase", "StandardErrorMean", "StandardDeviation", "EMCoupling"});
        for (int k = 1; k <= 9; k += 2) {
            cols.push_back("MAG_" + std::to_string(k));
            cols.push_back("PHI_" + std::to_string(k));
        }
    } else {
        // Time domain adds five columns, then M1 to M13, matching the thirteen windows that
        // store_reading writes.
        cols.insert(cols.end(), {"StandardDeviation", "PrimaryVoltage", "Mx", "Mu", "TotalChargeability"});
        for (int w = 1; w <= 13; ++w) cols.push_back("M" + std::to_string(w));
    }
    if (gradient_) cols.insert(cols.end(), {"BaseLine", "TransmitterLine"});
    else if (rip_) cols.insert(cols.end(), {"TxID", "RxID", "RxAzimuth"});
    readings_ = RowInserter(db_, "Readings Data Table", std::move(cols));
    if (rip_) {
        find_transmitter_ = db_.prepare(
            "SELECT TxEast1, TxNorth1, TxEast2, TxNorth2 FROM [Transmitter Location Table] WHERE ID = ?");
        find_receiver_ = db_.prepare(
            "SELECT RxEast, RxNorth, RxElevation, RxAzimuth FROM [Receiver Location Table] WHERE ID = ?");
    }

    rho_.survey.array = array_type_;
    rho_.survey.complex_resistivity = cr_;
    rho_.survey.downhole = ctx_.survey.downhole == 1;
    // Starts the minimum high and the maximum low, so the first difference recorded replaces both.
    rho_.difference_min = 1e32;
    rho_.difference_max = -1e32;
    rho_.hole = hole_geometry_of(ctx_.lines.current);
}

// Whether the import walks a block: ticked, of the survey's array and data
// type (blocks of the other belong to another survey), neither a
// calibration nor a sync block.
bool GdpImport::walked(const GdpBlock& b) const {
    return b.ticked && contains(b.node_text, code_) && !gdp_node_excluded(b.node_text) &&
           b.kind != GdpBlockKind::calibration && b.kind != GdpBlockKind::sync_header &&
           starts_with(b.line(2), data_mode_);
}

// The lines the walk will confirm, in its order, up to its first block
// that stops it: each header's line, or on a gradient survey each data
// block's receiver line. A RIP file's one line is its first data block's,
// held when that is reached.
std::vector<std::string> GdpImport::file_line_names() {
    std::vector<std::string> names;
    // A RIP file returns no names; its one line is confirmed at its first data block in take_data.
    if (rip_) return names;
    ReadAheadTurns turn(&ui_);
    // Works on a copy of decode_ so that reading ahead does not change the settings the main walk
    // is using.
    GdpDecodeContext decode = decode_;
    long header = -1;
    double header_a = 0;
    for (size_t i = 0; i < s_.file.blocks.size(); ++i) {
        const GdpBlock& b = s_.file.blocks[i];
        // Keeps the same filter as the walk. Data blocks count here only on a gradient survey and
        // only under the header met last.
        if (!walked(b) || (!b.is_header() && (!gradient_ || b.header != header))) continue;
        turn();
        decode.header_a_spacing = b.is_header() ? 0 : header_a;
        GdpBlockValues v;
        // Stops at the first block that fails its check, as run() would, so no line past that
        // block is listed.
        if (check_gdp_block(b, decode, v) < 0) break;
        if (b.is_header()) {
            header = static_cast<long>(i);
            header_a = v.a_spacing;
            if (!gradient_) add_line_met(names, v.line_name);
        } else if (frequency_.any || std::fabs(v.frequency - frequency_.frequency) < 0.1) {
            add_line_met(names, v.tx_text);
        }
    }
    return names;
}

void GdpImport::yield_between_blocks() {
    // A cancel during the yield is thrown as Abandon, which rolls back everything stored so far.
    if (yield_(ctx_, false)) throw Abandon{"Import cancelled by user"};
}

// Binds the ID and reads four doubles from the first row, or returns nothing when no row matches.
// The statement is reset before binding and again afterwards, so it can be reused for the next
// block.
std::optional<std::vector<double>> GdpImport::find_location(Statement& find, long id) {
    find.reset();
    find.bind(1, static_cast<long long>(id));
    std::optional<std::vector<double>> found;
    if (find.step()) found = std::vector<double>{find.get_double(0), find.get_double(1), find.get_double(2),
                                                 find.get_double(3)};
    find.reset();
    return found;
}

// Looks forward only up to the next header block. It is true when a data block there points back
// to this header and is of the pass's data mode.
bool GdpImport::header_has_data(size_t index) const {
    for (size_t j = index + 1; j < s_.file.blocks.size(); ++j) {
        const GdpBlock& b = s_.file.blocks[j];
        if (b.is_header()) break;
        if (b.kind == GdpBlockKind::data && b.header == static_cast<int>(index) &&
            starts_with(b.line(2), data_mode_))
            return true;
    }
    return false;
}

void GdpImport::take_header(size_t index, const GdpBlockValues& v) {
    header_index_ = static_cast<int>(index);
    header_ = v;
    // A gradient transmitter line is a line name with its direction
    // (column 25), in the survey's units like the receiver lines.
    if (gradient_) header_.transmitter_line = line_coordinate(v.line_name) * im_.import_scale_factor;
    transmitter_line_ = header_.transmitter_line;
    // A header is accepted only when it has data and its a spacing is within 0.1 of the survey's,
    // or the survey has none yet. With a survey spacing of 25, a header at 25.05 passes and one at
    // 25.2 does not, so all of the latter's data blocks are skipped.
    header_accepted_ = header_has_data(index) &&
                       (im_.survey_a_spacing == 0 || std::fabs(im_.survey_a_spacing - v.a_spacing) < 0.1);
    if (!header_accepted_) return;
    // A survey without an a spacing takes the first header's: every
    // position and apparent resistivity below is computed with it.
    if (im_.survey_a_spacing == 0) im_.survey_a_spacing = static_cast<float>(v.a_spacing);
    // The eprom of the first accepted header goes into the survey header when that header has
    // none.
    if (eprom_.empty()) eprom_ = v.eprom;
    // The check pass stops here, so it writes no rows and confirms no lines.
    if (!store_) return;
    // Dipole arrays confirm their line once for each header. Gradient and RIP surveys confirm it
    // at the data blocks instead.
    if (!gradient_ && !rip_) {
        LineHeader& current = ctx_.lines.current;
        if (trim(current.operator_name).empty()) current.operator_name = v.operator_id;
        if (trim(current.job_number).empty()) current.job_number = v.job_number;
        current.rx_model = trim(ctx_.run.survey_receiver_model);
        current.machine_eprom = v.eprom;
        // Busy is switched off around the confirmation because it can ask the user, then switched
        // back on.
        ui_.set_busy(false);
        const LineConfirmation c = confirm_survey_line(ctx_, v.line_name);
        ui_.set_busy(true);
        if (!c.error.empty()) throw Stop{c.error};
    }
    store_header(v);
}

void GdpImport::store_header(const GdpBlockValues& v) {
    try {
        bool write = true, is_new = true;
        // Duplicates are found by date-time to the second, using the map filled in prepare_store
        // and extended below.
        const auto found = header_times_.find(second_of(v.date_time));
        if (found != header_times_.end()) {
            header_id_ = found->second;
            is_new = false;
            // A duplicate keeps its existing ID even when it is not replaced, so the data blocks
            // under it are still stored under that header row.
            write = ask_duplicate(im_, ui_, DuplicateKind::header_record, v.block_number) == DuplicateAnswer::replace;
        } else {
            header_id_ = headers_.new_id();
            // Recording the new time means a later header at the same second in this file is
            // treated as a duplicate.
            header_times_.emplace(second_of(v.date_time), header_id_);
        }
        if (!write) return;
        HeaderRow row;
        row.id = header_id_;
        row.machine_eprom = v.eprom;
        row.when = v.date_time;
        row.voltage = v.voltage;
        row.operator_id = v.operator_id;
        row.transmitter_id = v.transmitter_id;
        row.job_number = v.job_number;
        row.line = im_.survey_line;
        row.spread = v.spread;
        row.block_number = v.block_number;
        if (is_new) {
            headers_.insert(row);
            ++im_.stats.header_count;
        } else {
            headers_.rewrite(row);
        }
        im_.stats.job_number = v.job_number;
        im_.stats.operator_id = v.operator_id;
        im_.stats.reading_date = format_dd_mmm_yyyy(v.date);
        im_.stats.block_number = four_digits(v.block_number);
        // Only a replaced header has channel rows to match. They are matched by channel number and
        // rewritten, and unmatched channels are inserted.
        const std::map<long long, long long> existing =
            is_new ? std::map<long long, long long>{} : headers_.channel_rows(header_id_);
        for (const GdpHeaderChannel& ch : v.header_channels) {
            HeaderChannelRow c;
            c.header_id = header_id_;
            c.channel = to_long(ch.channel);
            c.data_type = ch.data_type;
            c.filter = ch.filter;
            c.signal_to_noise = ch.signal_to_noise;
            c.passed = ch.passed;
            if (const auto it = existing.find(c.channel); it != existing.end()) {
                c.id = it->second;
                headers_.rewrite_channel(c);
            } else {
                headers_.insert_channel(c);
            }
        }
        stats_changed();
    } catch (const DbError& e) {
        throw Abandon{std::string("An error occurred while storing the current GDP header block: ") + e.what()};
    }
}

// Returns the current header's filter for the channel, or an empty string when the header lists no
// such channel.
std::string GdpImport::header_filter(long channel) const {
    for (const auto& ch : header_.header_channels)
        if (to_long(ch.channel) == channel) return ch.filter;
    return "";
}

void GdpImport::take_data(size_t index, GdpBlockValues& v) {
    const GdpBlock& b = s_.file.blocks[index];
    // Frequency filter with a 0.1 tolerance. A block more than that away from the chosen frequency
    // is neither counted nor stored.
    if (!frequency_.any && std::fabs(v.frequency - frequency_.frequency) >= 0.1) return;
    // Counted in both passes. The check pass fails when nothing is counted.
    ++counted_;
    if (!store_) return;

    // Gradient surveys confirm the receiver line at every data block. RIP confirms a line only
    // while the survey has none.
    if (gradient_ || (rip_ && trim(im_.survey_line).empty())) {
        LineHeader& current = ctx_.lines.current;
        if (trim(current.operator_name).empty()) current.operator_name = header_.operator_id;
        if (trim(current.job_number).empty()) current.job_number = header_.job_number;
        current.rx_model = trim(ctx_.run.survey_receiver_model);
        if (gradient_) {
            current.fixed_tx_x = header_.ax;
            current.fixed_tx_x2 = header_.bx;
            current.fixed_tx_y = header_.transmitter_line;
        }
        ui_.set_busy(false);
        const LineConfirmation c = confirm_survey_line(ctx_, v.tx_text);
        ui_.set_busy(true);
        if (!c.error.empty()) throw Stop{c.error};
    }
    if (rip_) {
        // Location IDs are the read values rounded half to even, so 12.5 gives 12 and 13.5 gives
        // 14.
        const long tx_id = static_cast<long>(round_half_even(v.tx_read));
        const auto t = find_location(find_transmitter_, tx_id);
        if (!t) throw Stop{"No location information was found for Transmitter ID : " + format_signed_int(tx_id)};
        tx_ = RipTransmitter{(*t)[0], (*t)[1], (*t)[2], (*t)[3]};
        // The receiver must lie on the header's line. A gap of exactly 1000 moves the line on, so
        // a line of 5000 becomes 6000 when the receiver reads 6000. Any other gap over 0.5, such
        // as 5300, stops the import.
        const double difference = std::fabs(v.rx_read - transmitter_line_);
        if (difference > 0.5) {
            if (std::fabs(difference - 1000) < 1e-9) {
                transmitter_line_ = v.rx_read;
            } else {
                throw Stop{"Receiver location " + format_signed_int(round_half_even(v.rx_read)) +
                           " does not match line defined in header " +
                           format_signed_int(round_half_even(transmitter_line_))};
            }
        }
        const long rx_id = static_cast<long>(round_half_even(v.rx_read));
        const auto r = find_location(find_receiver_, rx_id);
        if (!r) throw Stop{"No location information was found for Receiver ID : " + format_signed_int(rx_id)};
        rx_ = RipReceiver{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
    }
    // The survey's base frequency: time domain keeps the time base in ms.
    const double block_base = cr_ ? v.frequency : static_cast<double>(gdp_time_base(v.frequency));
    // The first stored block sets the survey's base frequency. run() puts it back when the store
    // fails.
    if (im_.survey_base_frequency == 0) im_.survey_base_frequency = static_cast<float>(block_base);
    // A line list entry is added once for each new line, and not when appending to an existing
    // line. Clearing new_line right after keeps it to one entry.
    if (im_.new_line && !im_.append_to_existing_line) add_line_list_entry(ctx_, block_base);
    if (im_.new_line) im_.new_line = false;

    if (store_data_block(b, v) == 0) ++stored_;
}

// Writes or rewrites one block row and a reading for each selected channel. Returns -1 only when
// the user skips a duplicate, which keeps it out of stored_.
int GdpImport::store_data_block(const GdpBlock& b, const GdpBlockValues& v) {
    long long block_id = 0;
    std::map<long, long long> existing;  // channel -> reading ID of a replaced block
    const double base = cr_ ? v.frequency : static_cast<double>(gdp_time_base(v.frequency));
    try {
        const auto found = block_times_.find(second_of(v.date_time));
        BlockRow block;
        block.header_id = header_id_;
        // The job number is cut to its first ten characters for the block row.
        block.job_number = header_.job_number.substr(0, 10);
        block.when = v.date_time;
        block.line = im_.survey_line;
        block.reading_voltage = v.voltage;
        block.transmitter_location = v.tx;
        block.receiver_location = v.rx;
        block.base_frequency = base;
        block.current = v.current;
        block.block_number = v.block_number;
        if (found != block_times_.end()) {
            const DuplicateAnswer a = ask_duplicate(im_, ui_, DuplicateKind::data_record, v.block_number);
            // Skip leaves the block and all its readings untouched. Cancel ends the whole store
            // pass through the rollback.
            if (a == DuplicateAnswer::skip) return -1;
            if (a == DuplicateAnswer::cancel) throw Abandon{"Import cancelled by user"};
            block.id = block_id = found->second;
            rows_.rewrite_block(block);
            // Every reading of this program carries its block's date-time, so
            // only a replaced block can meet readings of its own.
            const double t = v.date_time;
            // Collects the readings within half a second of the block's time, by channel, so that
            // store_reading can replace them under their old IDs.
            for (const auto& row : db_.query("SELECT ReadingChannel, ID FROM [Readings Data Table] WHERE "
                                             "ReadingDateTime > ? AND ReadingDateTime < ?",
                                             {t - 0.5 / 86400, t + 0.5 / 86400}))
                existing[static_cast<long>(row[0].as_long())] = row[1].as_long();
        } else {
            block.id = block_id = rows_.new_block_id();
            block_times_.emplace(second_of(v.date_time), block_id);
            rows_.insert_block(block);
            // Data counts grow only for new blocks; blocks_read below counts both new and replaced
            // blocks.
            im_.stats.data_count += static_cast<long>(v.channels.size());
        }
        ++im_.stats.blocks_read;
        im_.stats.block_number = four_digits(v.block_number);

        const double a = im_.survey_a_spacing;
        rho_.survey.a_spacing = a;
        rho_.line_name = im_.survey_line;
        rho_.receiver_line = im_.gradient_line();
        rho_.transmitter_line = transmitter_line_;
        rho_.transmitter_current = v.current;
        rho_.block_number = v.block_number;
        rho_.file_line_number = b.file_line;
        rho_.transmitter = tx_;
        for (const GdpChannel& ch : v.channels) {
            // Deselected channels are skipped. Channel numbers outside 1 to kMaxChannels are never
            // filtered out.
            if (im_.channel_selection_on && ch.channel >= 1 && ch.channel <= kMaxChannels &&
                im_.channel_selected[static_cast<size_t>(ch.channel)] == 0)
                continue;
            // A negative level marks the reference channel, which is stored only on a gradient
            // survey.
            if (ch.n_level < 0 && !gradient_) continue;  // the reference channel
            double c1 = 0, c2 = 0, p1 = 0, p2 = 0, plot_point = 0;
            long sense = 1, n_level = ch.n_level;
            const long n = ch.n_level;
            // For RIP, C1 and C2 hold the transmitter's mid east and north, P1 and P2 the
            // receiver's east and north, and the plot point is the rounded receiver ID.
            if (rip_) {
                c1 = (tx_.east1 + tx_.east2) / 2;
                c2 = (tx_.north1 + tx_.north2) / 2;
                p1 = rx_.east;
                p2 = rx_.north;
                plot_point = round_half_even(v.rx_read);
            } else if (gradient_) {
                c1 = header_.ax;
                c2 = header_.bx;
                // Level 0 or below places the dipole at or behind the receiver. With rx 100 and a
                // 25: n 0 gives P1 100, P2 125, plot 112.5; n 2 gives P1 125, P2 150, plot 137.5.
                if (n <= 0) {
                    plot_point = v.rx + (n + 0.5) * a;
                    p1 = v.rx + n * a;
                    p2 = v.rx + (n + 1) * a;
                } else {
                    plot_point = v.rx + (n - 0.5) * a;
                    p1 = v.rx + (n - 1) * a;
                    p2 = v.rx + n * a;
                }
                n_level = im_.gradient_level();
            } else {
                // The direction comes from the transmitter's side. With tx 0, rx 100, a 25, n_min
                // 1 and n 3: P1 is 150 and P2 175; reversed, P1 is 50 and P2 75. Dipole-dipole
                // sets C2 to 25, and pole-dipole sets C2 equal to C1.
                const bool forward = v.tx < v.rx;
                sense = forward ? 1 : -1;
                c1 = v.tx;
                c2 = array_type_ == ArrayType::pole_dipole ? c1 : c1 + a;
                p1 = forward ? v.rx + (n - v.n_min) * a : v.rx - (n - v.n_min) * a;
                p2 = p1 + a;
                plot_point = array_type_ == ArrayType::pole_dipole
                                 ? pole_dipole_plot_point(ctx_.plot_point_convention, c1, p1, p2)
                                 : dipole_plot_point(c2, p1);
            }
            // Complex resistivity uses the first harmonic's magnitude when there is one, and the
            // channel magnitude otherwise.
            const float magnitude =
                static_cast<float>(cr_ && !ch.harmonic_magnitude.empty() ? ch.harmonic_magnitude[0] : ch.magnitude);
            float rho = static_cast<float>(ch.apparent_resistivity);
            int status = 0;
            compute_import_apparent_resistivity(ui_, rho_, n_level, p1, p2, c1, c2, magnitude,
                                                static_cast<float>(ch.magnitude), rho, status);
            // A negative status from the resistivity step is taken as the user cancelling, and the
            // store rolls back.
            if (status < 0) throw Abandon{"Import cancelled by user"};
            store_reading(v, ch, block_id, c1, c2, p1, p2, plot_point, n_level, sense, rho, existing);
        }
        stats_changed();
    } catch (const DbError& e) {
        throw Abandon{std::string("An error occurred while storing the current GDP block: ") + e.what()};
    } catch (const std::domain_error& e) {
        throw Abandon{std::string("An error occurred while storing the current GDP block: ") + e.what()};
    }
    return 0;
}

void GdpImport::store_reading(const GdpBlockValues& v, const GdpChannel& ch, long long block_id, double c1,
                              double c2, double p1, double p2, double plot_point, long n_level, long sense,
                              float rho, const std::map<long, long long>& existing) {
    long long id = 0;
    // A reading being replaced is deleted and written again under its old ID; every other reading
    // gets a new ID.
    if (const auto it = existing.find(ch.channel); it != existing.end()) {
        id = it->second;
        rows_.delete_reading(id);
    } else {
        id = rows_.new_reading_id();
    }
    // A rejected channel is stored with the "SKPF" mask and counted as skipped; all others are
    // "RAW".
    const char* mask = ch.rejected ? "SKPF" : "RAW";
    const std::string line = blank_safe_text(im_.survey_line);
    const double base = cr_ ? v.frequency : static_cast<double>(gdp_time_base(v.frequency));
    const long long tx_id = round_half_even(v.tx_read), rx_id = round_half_even(v.rx_read);

    std::vector<Value> row;
    row.reserve(readings_.columns().size());
    auto put = [&row](const Value& value) { row.push_back(value); };
    put(id), put(header_id_), put(block_id), put(static_cast<long long>(v.block_number)), put(mask);
    put(v.date_time), put(line), put(v.current), put(static_cast<long long>(v.cycles)), put(v.voltage);
    put(c1), put(c2), put(p1), put(p2), put(plot_point), put(static_cast<long long>(ch.channel));
    put(blank_safe_text(ch.data_type)), put(static_cast<long long>(ch.gain)), put(blank_safe_text(ch.attenuator));
    // An "OUT" block filter is written as is; otherwise the channel's filter comes from the
    // current header.
    put(blank_safe_text(v.block_filter == "OUT" ? std::string("OUT") : header_filter(ch.channel)));
    put(blank_safe_text(v.software_version)), put(static_cast<long long>(sense)), put(static_cast<long long>(n_level));
    put(static_cast<double>(rho)), put(ch.sp), put(ch.contact_resistance), put(base);
    if (cr_) {
        // ResolutionBits is stored for complex resistivity; time domain writes 0 in that column
        // below.
        put(static_cast<long long>(ch.resolution_bits));
        // StandardDeviation is the standard error times the square root of the cycles: 0.2 over 4
        // cycles gives 0.4.
        put(ch.dc_phase), put(ch.sem), put(ch.sem * std::sqrt(static_cast<double>(v.cycles))), put(ch.em_coupling);
        // Five harmonic pairs are written, and null is written for each harmonic the channel
        // lacks.
        for (size_t k = 0; k < 5; ++k) {
            const bool has = k < ch.harmonic_magnitude.size();
            put(has ? ch.harmonic_magnitude[k] : kNullValue);
            put(has ? ch.harmonic_phase[k] : kNullValue);
        }
    } else {
        put(0LL);
        const Chargeabilities m = compute_chargeabilities(windows_, ch.windows.data(), ch.windows.size(),
                                                          ctx_.chargeability_method);
        // StandardDeviation, PrimaryVoltage, Mx and Mu, in column order. Mx is negated for RIP,
        // and Mu is always null.
        put(ch.sem), put(ch.magnitude), put(rip_ ? -ch.dc_phase_field : ch.dc_phase_field), put(kNullValue);
        put(m.total);
        // Windows 1 to 13 of the channel fill M1 to M13.
        for (size_t w = 1; w <= 13; ++w) put(static_cast<double>(ch.windows[w]));
    }
    if (gradient_) {
        put(im_.gradient_line());
        put(transmitter_line_);
    } else if (rip_) {
        put(tx_id), put(rx_id), put(rx_.azimuth);
    }
    readings_.insert(row);

    // The RIP columns of the mask row are passed only on a RIP survey.
    const RipMaskColumns rip{ch.data_type, tx_id, rx_id, rx_.azimuth};
    rows_.insert_mask(id, mask, im_.survey_line, plot_point, n_level, rip_ ? &rip : nullptr);
    if (ch.rejected) ++im_.stats.readings_skipped;
}

void GdpImport::write_window_table() {
    if (had_windows_) return;
    // Complex resistivity stores the harmonic numbers 1, 3, 5, 7 and 9 as its rows; time domain
    // stores the windows' ordinates.
    std::vector<float> rows = cr_ ? std::vector<float>{1, 3, 5, 7, 9} : windows_.ordinates();
    store_window_table(db_, rows);
    ctx_.windows = WindowTable::from_ordinates(rows, !cr_);
}

int GdpImport::finish() {
    // The data type, a spacing and base frequency are always replaced. The receiver model, eprom
    // and array are filled only where empty.
    SurveyHeader sh = ctx_.survey;
    sh.data_type = ctx_.run.survey_data_type;
    if (trim(sh.rx_model).empty()) sh.rx_model = trim(ctx_.run.survey_receiver_model);
    if (trim(sh.rx_eprom).empty()) sh.rx_eprom = eprom_;
    sh.a_spacing = im_.survey_a_spacing;
    sh.base_frequency = im_.survey_base_frequency;
    if (trim(sh.array_type).empty()) sh.array_type = array_;
    // The RIP import does not report the differences.
    const ImportDifferences differences = rip_ ? ImportDifferences{} : import_differences(rho_);
    // The window table is written by a callback that finish_import runs, so it goes into the same
    // transaction as the readings.
    return finish_import(ctx_, sh, differences, [this] { write_window_table(); });
}

int GdpImport::run() {
    array_ = trim(ctx_.run.survey_array_type);
    array_type_ = array_type_from_text(array_);
    gradient_ = array_type_ == ArrayType::gradient;
    rip_ = array_type_ == ArrayType::rip;
    code_ = array_code_of(array_);
    // Walks the blocks as described in the overview. Returns kImportFinished from a good check
    // pass, finish_import's status from the store pass, and -1 or abandon_import's status on
    // failure.
    if (!choose_data_type()) return -1;
    // The status is negative when more than one frequency is ticked.
    frequency_ = gdp_import_frequency(ctx_, s_);
    if (frequency_.status < 0) {
        ui_.message("Please select only the frequency which is to be imported");
        return -1;
    }
    decode_.gdp32 = s_.file.gdp32;
    decode_.rip = rip_;
    decode_.scale = im_.import_scale_factor;
    decode_.coordinate_convention = s_.coordinate_convention;
    had_windows_ = !ctx_.windows.empty();
    windows_ = gdp_time_windows();
    // Time-domain files must fit the survey's windows. Any change found is shown as a message and
    // ends the pass.
    if (!cr_) {
        // The receiver's windows must be the survey's.
        if (auto change = windows_for_file(ctx_, gdp_time_windows(), windows_)) {
            ui_.message(*change);
            return -1;
        }
    }

    if (store_) {
        // The channel dialog is offered only when selection is on and the channels were not chosen
        // already; cancelling it ends the pass.
        if (im_.channel_selection_on && !s_.channels_chosen && s_.channel_dialog &&
            !s_.channel_dialog(im_.highest_channel, im_.channel_selected))
            return -1;
        // Data type columns are added once, the first time a new database is stored into.
        if (ctx_.run.new_database && s_.add_data_type_columns) {
            s_.add_data_type_columns();
            ctx_.run.new_database = false;
        }
        // RIP location files are read here unless the form has read them already, and a failure
        // ends the pass.
        if (rip_ && !s_.locations_read && s_.read_rip_locations && s_.read_rip_locations() < 0) return -1;
        begin_import_state(ctx_);
        // Read only for a survey others share, at the first line.
        im_.file_lines = [this] { return file_line_names(); };
        stats_changed();
    }

    // Saved so any failure can put them back. The check pass sets the a spacing in take_header, so
    // it is put back even on success.
    const float a_spacing_before = im_.survey_a_spacing;
    const float base_before = im_.survey_base_frequency;
    try {
        if (store_) {
            // The windows stay disabled until the store ends (its commit or
            // rollback enables them): a click made while it yields must not
            // start a second import inside this one's transaction.
            ctx_.hooks.windows_enabled(false);
            // Every row written below is in this transaction until finish or abandon_import ends
            // it.
            db_.begin();
            ui_.set_busy(true);
            prepare_store();
        }
        for (size_t i = 0; i < s_.file.blocks.size(); ++i) {
            const GdpBlock& b = s_.file.blocks[i];
            if (!walked(b)) continue;
            // Data blocks are walked only under the current header, and only when that header was
            // accepted.
            if (!b.is_header() && (b.header != header_index_ || !header_accepted_)) continue;
            if (store_) yield_between_blocks();
            decode_.header_a_spacing = b.is_header() ? 0 : header_.a_spacing;
            GdpBlockValues v;
            // A block that fails its check stops the walk, showing each of its messages.
            if (check_gdp_block(b, decode_, v) < 0) {
                std::string text = "Block " + four_digits(b.block_number) + " has the following errors";
                for (const auto& m : v.messages) text += "\n" + m;
                throw Stop{text};
            }
            if (b.is_header()) take_header(i, v);
            else take_data(i, v);
        }
        // The check pass ends here without touching the database.
        if (!store_) {
            im_.survey_a_spacing = a_spacing_before;
            if (counted_ == 0) {
                ui_.message(kNoValidData);
                return -1;
            }
            return kImportFinished;
        }
        // Nothing stored makes the store pass roll back with the no-data message.
        if (stored_ == 0) throw Abandon{kNoValidData};
    } catch (const Stop& stop) {
        if (!store_) {
            im_.survey_a_spacing = a_spacing_before;
            ui_.message(stop.message);
            return -1;
        }
        im_.survey_a_spacing = a_spacing_before;
        im_.survey_base_frequency = base_before;
        abandon_import(ctx_, stop.message);
        return -1;
    } catch (const Abandon& a) {
        im_.survey_a_spacing = a_spacing_before;
        im_.survey_base_frequency = base_before;
        stats_changed();
        return abandon_import(ctx_, a.message);
    } catch (const std::exception& e) {
        im_.survey_a_spacing = a_spacing_before;
        im_.survey_base_frequency = base_before;
        if (!store_) {
            ui_.message(std::string("An error occurred reading data file: ") + e.what());
            return -1;
        }
        return abandon_import(ctx_, std::string("An error occurred while storing the current GDP block: ") + e.what());
    }
    stats_changed();
    // The file's entry, the window table and the survey header go in with
    // the readings, in the same transaction.
    const int status = finish();
    // When finish fails, the survey's a spacing and base frequency are put back as on the other
    // failure paths.
    if (status < 0) {
        im_.survey_a_spacing = a_spacing_before;
        im_.survey_base_frequency = base_before;
    }
    return status;
}

}  // namespace

// A survey that already has a base frequency fixes the choice: complex resistivity uses it
// directly, and time domain divides 250 by it, so a base of 2 gives 125. Otherwise the ticked
// labels decide, the last one ticked wins, and more than one ticked sets status -1.
GdpFrequencyChoice gdp_import_frequency(const ImportContext& ctx, const GdpScanSession& s) {
    GdpFrequencyChoice c;
    const double base = ctx.import.survey_base_frequency;
    if (base != 0) {
        c.any = false;
        c.frequency = trim(ctx.run.survey_data_type) == "Complex Resistivity" ? base : 250.0 / base;
        return c;
    }
    int ticked = 0;
    // Bounded by both sizes, so a ticked list longer than the labels is ignored past their end.
    for (size_t i = 0; i < s.frequency_checked.size() && i < s.file.frequency_labels.size(); ++i) {
        if (!s.frequency_checked[i]) continue;
        ++ticked;
        c.any = false;
        c.frequency = gdp_label_frequency(s.file.frequency_labels[i]);
    }
    if (ticked > 1) c.status = -1;
    return c;
}

// Each call builds a fresh GdpImport, so no member state carries over from the check pass into the
// store pass.
int import_gdp_scan(ImportContext& ctx, GdpScanSession& session, bool store) {
    GdpImport run(ctx, session, store);
    return run.run();
}

// The store pass runs only after the check pass returns a non-negative status.
int gdp_import_command(ImportContext& ctx, GdpScanSession& session) {
    const int checked = import_gdp_scan(ctx, session, false);
    if (checked < 0) return checked;
    // The store's own "Finished importing data" is the one completion box.
    return import_gdp_scan(ctx, session, true);
}

}  // namespace korvel
