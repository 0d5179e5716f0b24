/*
 * Imports an IPR-12 text dump into the open survey inside one database transaction. run() opens
 * the file and fixes the array type, then prepare() copies the survey's values into the decoding
 * context, row writer and resistivity context. Blocks come from IprBlockSource in file order: a
 * header block first, then data blocks until a marker line asks for the next header or the file
 * ends. Each decoded data block is checked against the survey's window table, then stored one
 * reading at a time. Any failure is thrown as Abandon and ends the run through abandon_import. A
 * run that stores rows ends in finish_import, which is handed end_rows to write the window table
 * and the survey header row.
 */
#include "import/ipr_import.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/ipr_format.h"
#include "import/reading_rows.h"
#include "import/row_store.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korvel {

namespace {

// Thrown inside the run to end it through the abandon path with a message.
struct Abandon {
    // The text that abandon_import reports when the run ends.
    std::string message;
};

// One import of one file. Its members carry state from block to block: the current header, the
// window check, the counters and any data block read ahead.
class IprImport {
public:
    // Keeps references into the context, so the context must outlive the run.
    explicit IprImport(ImportContext& ctx) : ctx_(ctx), db_(ctx.db), im_(ctx.import), ui_(ctx.ui) {}

    int run();

private:
    void prepare();
    void yield_between_blocks(bool force);
    bool header_block(const IprRawBlock& raw);
    void store_block(const IprRawBlock& raw, const IprDataBlock& block);
    void store_reading(const IprRawBlock& raw, const IprDataBlock& block, const IprReading& r);
    void end_rows();
    void stats_changed() { ctx_.hooks.stats_changed(im_.stats); }

    ImportContext& ctx_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    PrintableLineReader reader_;

    IprSurveyContext survey_;
    IprHeader header_;
    WindowTable windows_;
    // True when the survey already had a window table. When false, end_rows stores one built from
    // first_time_base_.
    bool had_windows_ = false;
    int first_time_base_ = 0;     // of the first stored block: the window table a new survey takes
    int windows_time_base_ = 0;   // of the blocks last checked against the survey's windows
    ImportResistivityContext rho_;
    // Counts header blocks only; used in error messages.
    int block_counter_ = 0;
    // Counts block rows, which are inserted even for readings the channel selection drops. Zero at
    // the end abandons with kNoValidData.
    long blocks_stored_ = 0;
    bool gradient_ = false;
    ArrayType array_ = ArrayType::dipole_dipole;
    std::unique_ptr<ReadingRowWriter> rows_;
    BlockYield yield_;
    // Set by the confirmation inside header_block, so a cancelled line ends the import with its
    // reason alone.
    bool line_cancelled_ = false;
    std::optional<IprTransmitter> transmitter_;  // of the next gradient line
    // The first data block of a gradient line, read before its header is decoded. The next loop
    // pass takes it in place of reading from the source.
    std::optional<std::pair<IprBlockSource::Result, IprRawBlock>> read_ahead_;
};

// Must run after run() has set array_ and gradient_, because the row writer and rho_ are built
// from them.
void IprImport::prepare() {
    const std::string array = trim(ctx_.run.survey_array_type);
    survey_.receiver_model = trim(ctx_.run.survey_receiver_model);
    survey_.array_type = array;
    survey_.a_spacing = im_.survey_a_spacing;
    survey_.start_date = ctx_.survey.start_date;
    survey_.finish_date = ctx_.survey.finish_date;
    // Without a survey window table, the Mx window stays 0.
    had_windows_ = !ctx_.windows.empty();
    if (had_windows_) {
        windows_ = ctx_.windows;
        survey_.mx_start = windows_.mx_start();
        survey_.mx_end = windows_.mx_end();
    }
    survey_.a_spacing_override = im_.a_spacing_override_on;
    survey_.scale_factor = im_.import_scale_factor;

    // The writer keeps a pointer to windows_; rows_ is declared after windows_, so it is destroyed
    // first.
    rows_ = std::make_unique<ReadingRowWriter>(ctx_, 1, 14, gradient_, &windows_);
    // Nothing here looks a reading of this file up again while storing.
    rows_->fit_decay_by_line(ctx_);

    rho_.survey.array = array_;
    rho_.survey.complex_resistivity = false;
    rho_.survey.downhole = ctx_.survey.downhole == 1;
    rho_.difference_min = 0;
    rho_.difference_max = 0;
    // The hole geometry comes from the line header current when the import starts.
    const LineHeader& lh = ctx_.lines.current;
    rho_.hole = HoleGeometry{lh.hole_dip, lh.hole_azimuth, lh.collar_x, lh.collar_y, lh.collar_z,
                             lh.fixed_tx_x, lh.fixed_tx_y, lh.fixed_tx_z, lh.fixed_tx_x2, lh.fixed_tx_y2,
                             lh.fixed_tx_z2};
}

// Forced before each header block, optional after each data block. A true result from yield_ means
// the user cancelled.
void IprImport::yield_between_blocks(bool force) {
    if (yield_(ctx_, force)) throw Abandon{"Import cancelled by user"};
}

// Decodes one header block and updates the statistics. It returns true on success; every failure
// throws Abandon.
bool IprImport::header_block(const IprRawBlock& raw) {
    // Called by the decoder with the line name. It returns error text, which is empty when the
    // line may be stored.
    auto confirm = [this](const std::string& name) {
        // The dialog opens on what the file says of the line.
        LineHeader& current = ctx_.lines.current;
        current.operator_name = header_.operator_id;
        current.job_number = header_.job_number;
        current.rx_model = trim(ctx_.run.survey_receiver_model);
        current.rx_serial = header_.receiver_serial;
        // Set only for gradient lines whose first data block held coordinates: C1 goes to x, C2 to
        // x2, and the line to y.
        if (transmitter_) {
            current.fixed_tx_x = transmitter_->c1;
            current.fixed_tx_x2 = transmitter_->c2;
            current.fixed_tx_y = transmitter_->line;
        }
        // Busy is cleared so the dialog can take input, then restored.
        ui_.set_busy(false);
        const LineConfirmation c = confirm_survey_line(ctx_, name);
        ui_.set_busy(true);
        line_cancelled_ = c.cancelled;
        return c.error;
    };
    // The decoder fills header_ as it goes, so the confirmation sees the
    // operator, job and serial of this block.
    const auto reason = decode_ipr_header_block(raw.lines, survey_, header_, confirm, ui_);
    if (reason) {
        // The user cancelled the line header: the import ends with that alone.
        if (line_cancelled_) throw Abandon{*reason};
        ui_.message("Error decoding block : " + format_signed_int(block_counter_) + " at block ID : " +
                    format_signed_int(survey_.header_number) + " at line : " + format_signed_int(1));
        throw Abandon{*reason};
    }
    ImportState& im = im_;
    im.stats.block_number = std::to_string(survey_.header_number);
    ++im.stats.header_count;
    im.stats.job_number = header_.job_number;
    im.stats.operator_id = header_.operator_id;
    im.stats.reading_date = format_dd_mmm_yyyy(header_.date);
    stats_changed();
    return true;
}

// Re-checks the windows only when the time base differs from the last one checked.
// windows_time_base_ starts at 0, so the first block with a non-zero time base is always checked.
void IprImport::store_block(const IprRawBlock& raw, const IprDataBlock& block) {
    if (block.time_base_ms != windows_time_base_) {
        // The windows of this time base, checked against the survey's.
        const auto t = set_ipr_time_windows(block.time_base_ms);
        if (!t) throw Abandon{"No time ordinates are available for this time setting"};
        // The survey's Mx window is passed both as the table's window and as its second pair.
        const WindowTable file = WindowTable::from_widths(
            std::vector<float>(t->widths.begin(), t->widths.end()), t->delay, static_cast<float>(survey_.mx_start),
            static_cast<float>(survey_.mx_end), static_cast<float>(survey_.mx_start),
            static_cast<float>(survey_.mx_end));
        // A non-empty result means the file's windows clash with the survey's, and the import
        // stops with that text.
        if (auto change = windows_for_file(ctx_, file, windows_)) throw Abandon{*change};
        windows_time_base_ = block.time_base_ms;
        // first_time_base_ is only set after set_ipr_time_windows succeeded for it, which end_rows
        // relies on.
        if (first_time_base_ == 0) first_time_base_ = block.time_base_ms;
    }
    // Refreshed on every block, because a new header can change the a spacing, the line or the
    // header number.
    rho_.survey.a_spacing = survey_.a_spacing;
    rho_.line_name = im_.survey_line;
    rho_.receiver_line = im_.gradient_line();
    rho_.transmitter_line = block.transmitter_line;
    rho_.transmitter_current = block.current_a;
    rho_.block_number = survey_.header_number;
    for (const IprReading& r : block.readings) store_reading(raw, block, r);
}

// Writes a block row for every reading. The reading row follows only if the channel is selected
// and the resistivity can be computed.
void IprImport::store_reading(const IprRawBlock& raw, const IprDataBlock& block, const IprReading& r) {
    StoredReading s;
    s.block.line = im_.survey_line;
    s.block.when = header_.date + block.time_of_day;
    s.block.id = s.block.header_id = s.reading_header_id = rows_->new_block_id();
    s.block.job_number = header_.job_number;
    s.block.transmitter_location = block.transmitter_point;
    s.block.receiver_location = r.receiver_point;
    s.block.base_frequency = block.time_base_ms;
    s.block.block_number = s.reading_block_number = survey_.header_number;
    s.block.current = block.current_a;
    rows_->insert_block(s.block);
    ++blocks_stored_;
    ++im_.stats.data_count;

    // The dipole number indexes both the channel selection and the gradient positions.
    const size_t d = static_cast<size_t>(r.dipole);
    if (im_.channel_selection_on && im_.channel_selected[d] == 0) return;

    double c1, c2, p1, p2, plot_point;
    long sense, n_level;
    const double a = survey_.a_spacing;
    if (gradient_) {
        c1 = block.c1;
        c2 = block.c2;
        // Dipole d spans p[d-1] to p[d]; for example, dipole 3 uses p[2] and p[3].
        p1 = block.p[d - 1];
        p2 = block.p[d];
        // The level is the line's coordinate, so that 100N and 100S are two rows.
        n_level = im_.gradient_level();
        plot_point = (p1 + p2) / 2;
        // For example, with C1 = 0, C2 = 100, P1 = 300 and P2 = 250, (100)(50) > 0 gives sense 1.
        sense = (c2 - c1) * (p1 - p2) > 0 ? 1 : -1;
    } else {
        // Pole and dipole arrays put each dipole one a spacing long. For example, with a = 25 and
        // a transmitter point of 100, C2 = 125.
        c1 = block.transmitter_point;
        c2 = c1 + a;
        p1 = r.receiver_point;
        p2 = p1 + a;
        plot_point = array_ == ArrayType::pole_dipole
                         ? pole_dipole_plot_point(ctx_.plot_point_convention, c1, p1, p2)
                         : dipole_plot_point(c2, p1);
        sense = reading_sense(c2, p1);
        n_level = r.n_level;
    }

    // line_index counts from 1, so reading 1 names the file line of raw.lines[0].
    rho_.file_line_number = raw.lines[static_cast<size_t>(r.line_index - 1)].file_line;
    float rho = static_cast<float>(r.apparent_resistivity);
    int status = 0;
    // rho enters holding the receiver's value and may be replaced; a negative status abandons the
    // import.
    compute_import_apparent_resistivity(ui_, rho_, n_level, p1, p2, c1, c2, static_cast<float>(r.vp),
                                        static_cast<float>(r.vp), rho, status);
    if (status < 0) throw Abandon{"An error occured while storing block " + format_signed_int(block_counter_)};

    // No stored reading names a block this new, so every reading is a new row.
    s.id = rows_->new_reading_id();
    s.rejected = r.rejected;
    s.cycles = r.cycles;
    s.c1 = c1, s.c2 = c2, s.p1 = p1, s.p2 = p2, s.plot_point = plot_point;
    s.channel = r.dipole;
    s.resolution_bits = r.resolution_bits;
    s.sense = sense;
    s.n_level = n_level;
    s.apparent_resistivity = rho;
    s.sp = r.sp;
    s.contact_resistance = r.contact_resistance;
    s.vp = r.vp;
    // r.m holds 33 entries, with windows 1..32 at indices 1..32.
    s.total_m = compute_chargeabilities(windows_, r.m.data(), r.m.size(), ctx_.chargeability_method).total;
    s.std_dev = r.std_dev;
    s.mx = r.mx;
    s.m = r.m.data();
    if (gradient_) {
        s.base_line = im_.gradient_line();
        s.transmitter_line = block.transmitter_line;
    }
    rows_->insert_reading(s);
    // Rejected readings are still stored, but are counted as skipped.
    if (r.rejected) ++im_.stats.readings_skipped;
}

// Called by finish_import as the last step of storing.
void IprImport::end_rows() {
    // A window table is written only for a survey that had none and only once a block was stored;
    // it uses the first stored time base.
    if (!had_windows_ && first_time_base_ > 0) {
        const auto t = set_ipr_time_windows(first_time_base_);
        // 15 widths, the delay, then the Mx window twice: 20 values in all.
        std::vector<float> rows(t->widths.begin(), t->widths.end());
        rows.push_back(t->delay);
        const float mx_start = static_cast<float>(survey_.mx_start), mx_end = static_cast<float>(survey_.mx_end);
        rows.insert(rows.end(), {mx_start, mx_end, mx_start, mx_end});
        store_window_table(db_, rows);
        ctx_.windows = WindowTable::from_ordinates(rows);
    }
    // The survey-wide header row.
    SurveyHeaderRow row;
    row.survey_date = header_.date;
    row.operator_id = header_.operator_id;
    row.job_number = header_.job_number;
    row.line = im_.survey_line;
    row.block_number = survey_.header_number;
    write_survey_header_row(db_, row);
}

// Returns -1 before any import state is begun when the file cannot be opened. Otherwise it returns
// the result of abandon_import, abandon_after_error or finish_import.
int IprImport::run() {
    if (!reader_.open(im_.import_file_path)) {
        ui_.message(unreadable_data_file_message(im_.import_file_path));
        return -1;
    }
    const std::string array = trim(ctx_.run.survey_array_type);
    // The array type must be known before prepare() builds the writer and the resistivity context.
    array_ = array_type_from_text(array);
    gradient_ = array_ == ArrayType::gradient;
    begin_import_state(ctx_);
    const std::string path = im_.import_file_path;
    // Captures a copy of the path and a pointer to ui_, so the UI must outlive any later call of
    // file_lines.
    im_.file_lines = [path, ui = &ui_] { return ipr_file_line_names(path, ui); };
    ctx_.hooks.stats_changed(im_.stats);
    IprBlockSource source(reader_);
    try {
        db_.begin();
        ui_.set_busy(true);
        prepare();
        // need_header goes true again whenever a data block stops at a marker line.
        bool need_header = true;
        bool at_end = false;
        while (!at_end) {
            if (need_header) {
                yield_between_blocks(true);
                IprRawBlock raw;
                const auto r = source.next_header(raw);
                // A file with no header block leaves blocks_stored_ at 0 and ends with
                // kNoValidData.
                if (r == IprBlockSource::Result::end_of_file) break;
                ++block_counter_;
                if (r == IprBlockSource::Result::not_a_header)
                    throw Abandon{"The block starting on line : " + format_signed_int(source.error_line()) +
                                  " does not start with a valid line"};
                if (r == IprBlockSource::Result::too_long)
                    throw Abandon{"The block starting on line : " + format_signed_int(source.error_line()) +
                                  " has more than 64 lines"};
                // A gradient line's header offers the transmitter electrodes
                // of its first data block, so that block is read first.
                transmitter_.reset();
                // The read-ahead result is kept even when it is not a block, so the next pass
                // handles end of file or an over-long block in the usual way.
                if (gradient_ && !raw.ended_at_eof) {
                    IprRawBlock data;
                    const auto d = source.next_data(data);
                    if (d == IprBlockSource::Result::block)
                        transmitter_ = ipr_block_transmitter(data, survey_.scale_factor);
                    read_ahead_.emplace(d, std::move(data));
                }
                header_block(raw);
                need_header = false;
                // A header block that reached the end of the file has no data to follow.
                if (raw.ended_at_eof) break;
            }
            IprRawBlock raw;
            IprBlockSource::Result r;
            if (read_ahead_) {
                r = read_ahead_->first;
                raw = std::move(read_ahead_->second);
                read_ahead_.reset();
            } else {
                r = source.next_data(raw);
            }
            if (r == IprBlockSource::Result::end_of_file) break;
            if (r == IprBlockSource::Result::too_long)
                throw Abandon{"The block starting on line : " + format_signed_int(source.error_line()) +
                              " has more than 64 lines"};
            // A block with no lines is passed over, but its marker and end-of-file flags still
            // steer the loop.
            if (!raw.lines.empty()) {
                IprDataBlock block;
                IprBlockFailure failure;
                const auto outcome = decode_ipr_data_block(raw, survey_, block_counter_, block, failure, ui_);
                if (outcome == IprDataOutcome::failed) {
                    // The failure names its own line only when it has box text and an index within
                    // the block; otherwise it names the block's first file line. For example,
                    // index 3 gives raw.lines[2].file_line.
                    const bool at_line = failure.box_text && failure.line_index >= 1 &&
                                         failure.line_index <= static_cast<int>(raw.lines.size());
                    const long file_line =
                        at_line ? raw.lines[static_cast<std::size_t>(failure.line_index - 1)].file_line
                                : (raw.lines.empty() ? 0 : raw.lines.front().file_line);
                    const std::string reason = failure.reason.empty()
                                                   ? "storing stopped at block " + format_signed_int(block_counter_)
                                                   : failure.reason;
                    throw Abandon{file_not_stored_message(im_.import_file_path, file_line, reason,
                                                          at_line ? *failure.box_text : std::string())};
                }
                // A block with an invalid time base is counted as skipped and not stored.
                if (outcome == IprDataOutcome::skipped_time_base) {
                    ++im_.stats.blocks_skipped;
                } else {
                    store_block(raw, block);
                    ++im_.stats.blocks_read;
                    // Runs after each stored block, once a time base is known, for a new line that
                    // is not appended to an existing one.
                    if (im_.new_line && !im_.append_to_existing_line && survey_.time_base_ms > 0)
                        add_line_list_entry(ctx_, survey_.time_base_ms);
                }
                yield_between_blocks(false);
            }
            if (raw.ended_at_marker) need_header = true;
            else if (raw.ended_at_eof) at_end = true;
        }
        // Held rows are written before the stored count is checked.
        rows_->write_held();
        // An empty file, or one whose blocks were all skipped, stores nothing.
        if (blocks_stored_ == 0) throw Abandon{kNoValidData};
    } catch (const Abandon& a) {
        stats_changed();
        return abandon_import(ctx_, a.message);
    } catch (const std::exception& e) {
        return abandon_after_error(ctx_, reader_.line_number(), e.what());
    }
    stats_changed();

    // Uses the survey context as the decoders left it, including the time base the data blocks
    // set.
    const FileSurvey file{survey_.start_date, survey_.finish_date, survey_.array_type, survey_.a_spacing,
                          static_cast<double>(survey_.time_base_ms)};
    return finish_import(ctx_, file, import_differences(rho_),
                         [this] { end_rows(); });
}

}  // namespace

// Each call runs one IprImport and returns its status.
int import_ipr_file(ImportContext& ctx) {
    IprImport run(ctx);
    return run.run();
}

}  // namespace korvel
