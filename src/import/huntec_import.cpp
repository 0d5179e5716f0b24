/*
 * Reads a Huntec Mk IV text file through HuntecBlockSource and stores it in one database
 * transaction. run opens the file, sets the array type, then calls prepare to seed the survey
 * state, the row writers and the duplicate lookups. After that it alternates: header_block decodes
 * and confirms each header block, and decode_huntec_reading and store_reading handle each two-line
 * reading, until a marker line starts the next header or the file ends. An Abandon thrown anywhere
 * ends the run through abandon_import with its message, and any other exception goes through
 * abandon_after_error. On success finish_import gets the survey header the headers filled in.
 */
#include "import/huntec_import.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "import/huntec_format.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <memory>

namespace korvel {

namespace {

// Thrown inside the run to end it through the abandon path with a message.
struct Abandon {
    std::string message;
};

// The receiver's time base, for every reading of the file.
constexpr double kHuntecTimeBase = 2000;

// One object per file: the state that header_block sets and store_reading reads lives here between
// blocks, so readings always use the latest header's spacing, date and names.
class HuntecImport {
public:
    explicit HuntecImport(ImportContext& ctx) : ctx_(ctx), db_(ctx.db), im_(ctx.import), ui_(ctx.ui) {}

    // Returns -1 when the file cannot be opened; otherwise whatever abandon_import,
    // abandon_after_error or finish_import returns.
    int run();

private:
    // Must run after run has set array_ and gradient_, because the row writer and rho_ are built
    // from them.
    void prepare();
    void yield_between_blocks(bool force);
    void header_block(const std::vector<BlockLine>& lines);
    void store_reading(const HuntecReading& r, long file_line);
    void stats_changed() { ctx_.hooks.stats_changed(im_.stats); }

    ImportContext& ctx_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    PrintableLineReader reader_;

    HuntecSurvey survey_;
    HuntecHeader header_;
    WindowTable windows_;
    // Whether the survey had windows before this import; it decides whether every header is
    // checked against them and whether finish_import stores a table.
    bool had_windows_ = false;
    ImportResistivityContext rho_;
    ArrayType array_ = ArrayType::dipole_dipole;
    bool gradient_ = false;
    double block_a_ = 0;  // the spacing the current block's readings are laid out with
    // Counts header blocks, bad ones included, because run bumps it before checking the block's
    // result; messages name blocks by this count.
    int block_counter_ = 0;
    // Together they tell whether any reading was handled; readings with N level 0 count in
    // neither.
    long stored_ = 0, skipped_ = 0;
    std::unique_ptr<ReadingRowWriter> rows_;
    HeaderRowWriter headers_;
    Statement find_header_, find_duplicate_;
    BlockYield yield_;
    // Set by the confirm callback, so header_block can tell a cancelled line dialog from any other
    // decode failure.
    bool line_cancelled_ = false;
};

void HuntecImport::prepare() {
    survey_.array_type = trim(ctx_.run.survey_array_type);
    survey_.a_spacing = im_.survey_a_spacing;
    survey_.a_spacing_override = im_.a_spacing_override_on;
    survey_.start_date = ctx_.survey.start_date;
    survey_.finish_date = ctx_.survey.finish_date;
    windows_ = ctx_.windows;
    had_windows_ = !windows_.empty();

    // Built here rather than in the constructor, because gradient_ is only known once run has read
    // the array type.
    rows_ = std::make_unique<ReadingRowWriter>(ctx_, 0, 14, gradient_, &windows_);
    // The file's entry comes first, so that its header rows name it.
    headers_ = HeaderRowWriter(db_, import_file_id(ctx_));
    // A header block stored before (the same file again) is not stored twice.
    find_header_ = db_.prepare(
        "SELECT ID FROM [Header Block Table] WHERE SurveyLine = ? AND BlockNumber = ? AND SurveyDateTime = ?");
    // Nor is a reading: found through the reading index on (SurveyLine,
    // PlotPoint, NLevel); Vp compared as stored (single).
    find_duplicate_ = db_.prepare(
        "SELECT ID, ReadingID FROM [Readings Data Table] WHERE SurveyLine = ? AND PlotPoint = ? AND NLevel = ? AND "
        "BlockNumber = ? AND ReadingDateTime = ? AND PrimaryVoltage = ?");

    // These survey settings stay fixed for the run; store_reading sets the spacing and the
    // per-reading fields before each resistivity.
    rho_.survey.array = array_;
    rho_.survey.complex_resistivity = false;
    rho_.survey.downhole = ctx_.survey.downhole == 1;
    // The differences start at zero for this file; import_differences(rho_) hands their final
    // values to finish_import.
    rho_.difference_min = 0;
    rho_.difference_max = 0;
}

void HuntecImport::yield_between_blocks(bool force) {
    // A true answer from yield_ means the user cancelled, which goes through the same abandon path
    // as any error. force is true only between header blocks.
    if (yield_(ctx_, force)) throw Abandon{"Import cancelled by user"};
}

void HuntecImport::header_block(const std::vector<BlockLine>& lines) {
    // The decoder calls this last. It copies the block's names into the current line header so the
    // dialog opens on them, and clears the busy state while the dialog is open. An empty returned
    // text lets the line be stored.
    auto confirm = [this](const HuntecHeader& h) {
        // The dialog opens on what the block says of the line.
        LineHeader& current = ctx_.lines.current;
        current.operator_name = h.operator_name;
        current.job_number = h.job_number;
        current.tx_model = h.tx_model;
        current.rx_model = h.rx_model;
        ui_.set_busy(false);
        const LineConfirmation c = confirm_survey_line(ctx_, h.line_name);
        ui_.set_busy(true);
        line_cancelled_ = c.cancelled;
        return c.error;
    };
    if (const auto reason = decode_huntec_header_block(lines, survey_, header_, confirm)) {
        // The user cancelled the line header: the import ends with that alone.
        if (line_cancelled_) throw Abandon{*reason};
        ui_.message("Error decoding block : " + format_signed_int(block_counter_) + " at block ID : " +
                    format_signed_int(survey_.header_number) + " at line : " + format_signed_int(1));
        throw Abandon{*reason};
    }
    // The header's spacing wins when the override is on or the survey spacing is not positive; NaN
    // also counts as not positive here. Example: survey 25 and header 50 give 25, but 50 with the
    // override on or with a survey spacing of 0.
    block_a_ = survey_.a_spacing_override || !(survey_.a_spacing > 0) ? header_.a_spacing : survey_.a_spacing;

    const std::string line = blank_safe_text(im_.survey_line);
    // The lookup key is line, header number and date. The reset after step leaves the statement
    // ready for the next block, and re-importing the same file adds no second header row.
    find_header_.reset();
    find_header_.bind(1, line).bind(2, static_cast<long long>(survey_.header_number)).bind(3, header_.date);
    const bool stored_before = find_header_.step();
    find_header_.reset();
    if (!stored_before) {
        HeaderRow row;
        row.id = headers_.new_id();
        row.when = header_.date;
        row.operator_id = header_.operator_name;
        row.job_number = header_.job_number;
        row.line = im_.survey_line;
        row.block_number = survey_.header_number;
        headers_.insert(row);
    }
    // A survey without windows takes the first header's; each header of a
    // survey with windows must state the same.
    if (windows_.empty() || had_windows_)
        if (auto change = windows_for_file(ctx_, huntec_window_table(header_), windows_)) throw Abandon{*change};
    // Clearing new_line makes the line list entry go in once per import, at the first header
    // block.
    if (im_.new_line && !im_.append_to_existing_line) add_line_list_entry(ctx_, kHuntecTimeBase);
    im_.new_line = false;

    im_.stats.block_number = std::to_string(survey_.header_number);
    ++im_.stats.header_count;
    im_.stats.job_number = header_.job_number;
    im_.stats.operator_id = header_.operator_name;
    im_.stats.reading_date = format_dd_mmm_yyyy(header_.date);
    stats_changed();
}

// Derives the electrode positions, plot point and level, computes the apparent resistivity, looks
// for a stored duplicate, and writes one block row and one reading row.
void HuntecImport::store_reading(const HuntecReading& r, long file_line) {
    if (r.n_level == 0) return;  // passed over, as the receiver writes no geometry for it
    const double a = block_a_;
    const double half = a / 2;
    StoredReading s;
    // Example: with a = 50, tx = 100 and rx = 300, C1 and C2 are at 75 and 125, and P1 and P2 are
    // at 275 and 325.
    double c1 = r.tx - half, c2 = r.tx + half;
    const double p1 = r.rx - half, p2 = r.rx + half;
    double plot_point = 0;
    const LineHeader& lh = ctx_.lines.current;
    // Every array takes its electrodes a/2 either side of the points; a
    // pole-dipole reading's pole is C1, a/2 before the transmitter point.
    if (gradient_ && lh.fixed_tx_x > kNullValue && lh.fixed_tx_x2 > kNullValue) {
        c1 = lh.fixed_tx_x;
        c2 = lh.fixed_tx_x2;
    }
    // In the example above, a gradient reading plots at (275 + 325) / 2 = 300.
    if (gradient_) plot_point = (p1 + p2) / 2;
    else if (array_ == ArrayType::pole_dipole || array_ == ArrayType::dh_pole_dipole)
        plot_point = pole_dipole_plot_point(ctx_.plot_point_convention, c1, p1, p2);
    else plot_point = dipole_plot_point(c2, p1);

    // Only a gradient line with a fixed transmitter y uses it; every other reading uses 0.
    const double tx_line = gradient_ && lh.fixed_tx_y > kNullValue ? lh.fixed_tx_y : 0;
    // A gradient reading's level is its line's coordinate, as in every reader.
    const long n_level = gradient_ ? im_.gradient_level() : r.n_level;
    rho_.survey.a_spacing = a;
    rho_.line_name = im_.survey_line;
    rho_.receiver_line = im_.gradient_line();
    rho_.transmitter_line = tx_line;
    rho_.transmitter_current = r.current;
    rho_.block_number = survey_.header_number;
    rho_.file_line_number = file_line;
    // rho starts as the file's value and the call below may replace it. A negative status abandons
    // the block.
    float rho = static_cast<float>(r.apparent_resistivity);
    int status = 0;
    compute_import_apparent_resistivity(ui_, rho_, r.n_level, p1, p2, c1, c2, static_cast<float>(r.vp),
                                        static_cast<float>(r.vp), rho, status);
    if (status < 0) throw Abandon{"An error occured while storing block " + format_signed_int(block_counter_)};

    const std::string line = blank_safe_text(im_.survey_line);
    auto& f = find_duplicate_;
    f.reset();
    f.bind(1, line)
        .bind(2, plot_point)
        .bind(3, static_cast<long long>(n_level))
        .bind(4, static_cast<long long>(r.record))
        .bind(5, header_.date)
        .bind(6, to_single(r.vp));
    long long found_id = 0, found_block = 0;
    // The query only runs when the writer says such a row may exist; a found_id of 0 means this
    // reading is new.
    if (rows_->may_hold(line, plot_point, n_level) && f.step()) {
        found_id = f.get_long(0);
        found_block = f.get_long(1);
    }
    f.reset();
    // On a duplicate the user may cancel the import, skip this reading (counted in skipped_), or
    // replace it. Replacing keeps the stored reading ID and takes the block ID that
    // replace_reading returns.
    if (found_id) {
        const DuplicateAnswer answer =
            ask_duplicate(im_, ui_, DuplicateKind::data_record, survey_.header_number);
        if (answer == DuplicateAnswer::cancel)
            throw Abandon{"An error occured while storing block " + format_signed_int(block_counter_)};
        if (answer == DuplicateAnswer::skip) {
            ++skipped_;
            return;
        }
        s.id = found_id;
        s.block.id = rows_->replace_reading(found_id, found_block);
    } else {
        s.id = rows_->new_reading_id();
        s.block.id = rows_->new_block_id();
    }
    // The block's own ID also serves as both header IDs, which links the reading to this block.
    s.block.header_id = s.block.id;
    s.reading_header_id = s.block.id;
    s.block.job_number = header_.job_number;
    s.block.when = header_.date;
    s.block.line = im_.survey_line;
    // -99999 here is the same missing-value marker the decoded reading uses.
    s.block.reading_voltage = -99999;
    s.block.transmitter_location = r.tx;
    s.block.receiver_location = r.rx;
    s.block.base_frequency = kHuntecTimeBase;
    s.block.block_number = survey_.header_number;
    s.block.current = r.current;
    s.reading_block_number = r.record;
    s.cycles = r.cycles;
    s.c1 = c1, s.c2 = c2, s.p1 = p1, s.p2 = p2, s.plot_point = plot_point;
    s.channel = 1;
    s.attenuator = header_.low_pass;
    s.filter = header_.notch;
    s.sense = gradient_ ? 1 : reading_sense(c2, p1);
    s.n_level = n_level;
    s.apparent_resistivity = rho;
    s.sp = r.sp;
    s.vp = r.vp;
    // The total chargeability is computed again from windows_ and the M values, not taken from the
    // file's total_m.
    s.total_m = compute_chargeabilities(windows_, r.m.data(), r.m.size(), ctx_.chargeability_method).total;
    // The reading row points into r's M array, which stays alive until insert_reading below
    // returns.
    s.m = r.m.data();
    if (gradient_) {
        s.base_line = im_.gradient_line();
        s.transmitter_line = tx_line;
    }
    // The block row goes in before the reading row that names it.
    rows_->insert_block(s.block);
    rows_->insert_reading(s);
    ++stored_;
    ++im_.stats.data_count;
}

int HuntecImport::run() {
    // -1 is returned before any import state is begun, so nothing needs undoing.
    if (!reader_.open(im_.import_file_path)) {
        ui_.message(unreadable_data_file_message(im_.import_file_path));
        return -1;
    }
    array_ = array_type_from_text(trim(ctx_.run.survey_array_type));
    gradient_ = array_ == ArrayType::gradient;
    begin_import_state(ctx_);
    // Read only for a survey others share, at the file's first line.
    im_.file_lines = [path = im_.import_file_path, ui = &ui_] { return huntec_file_line_names(path, ui); };
    stats_changed();
    HuntecBlockSource source(reader_);
    try {
        // The whole file goes into this one transaction; the catch blocks below end it through the
        // abandon functions.
        db_.begin();
        ui_.set_busy(true);
        prepare();
        // True at the start, because the file must open with a header block.
        bool need_header = true;
        for (;;) {
            if (need_header) {
                yield_between_blocks(true);
                std::vector<BlockLine> block;
                const auto result = source.next_header(block);
                // The end of the file at a header ends the loop normally.
                if (result == HuntecBlockSource::Result::end_of_file) break;
                ++block_counter_;
                // The block counter has already been bumped, so these messages name the rejected
                // block's count.
                if (result == HuntecBlockSource::Result::not_a_header)
                    throw Abandon{"The block starting on line : " + format_signed_int(source.error_line()) +
                                  " does not start with a valid line"};
                if (result == HuntecBlockSource::Result::too_long)
                    throw Abandon{"The block starting on line : " + format_signed_int(source.error_line()) +
                                  " has more than 64 lines"};
                header_block(block);
                need_header = false;
            }
            std::array<BlockLine, 2> pair;
            const auto result = source.next_reading(pair);
            // A reading cut off by the end of the file is not stored; the loop simply ends.
            if (result == HuntecBlockSource::Result::end_of_file) break;
            // The marker line is kept by the source, so the next next_header starts its block from
            // it.
            if (result == HuntecBlockSource::Result::marker) {
                need_header = true;
                continue;
            }
            // Counts each reading read, including those store_reading passes over for N level 0.
            ++im_.stats.blocks_read;
            HuntecReading reading;
            if (const auto failure = decode_huntec_reading(pair[0].text, pair[1].text, survey_.array_type, block_a_,
                                                           im_.import_scale_factor, reading)) {
                // failure->line is 1 or 2, so k picks the failing line, and the message gives that
                // line's own file line and text.
                const size_t k = static_cast<size_t>(failure->line - 1);
                throw Abandon{file_not_stored_message(im_.import_file_path, pair[k].file_line, failure->reason,
                                                      pair[k].text)};
            }
            store_reading(reading, pair[0].file_line);
            yield_between_blocks(false);
        }
        // A file whose readings all have no geometry leaves nothing.
        if (stored_ + skipped_ == 0) throw Abandon{kNoValidData};
    } catch (const Abandon& a) {
        // The stats are shown as they stand before the import is undone.
        stats_changed();
        return abandon_import(ctx_, a.message);
    } catch (const std::exception& e) {
        return abandon_after_error(ctx_, reader_.line_number(), e.what());
    }
    stats_changed();

    // What the survey header learned from the headers.
    SurveyHeader learned = ctx_.survey;
    learned.start_date = survey_.start_date;
    learned.finish_date = survey_.finish_date;
    learned.a_spacing = static_cast<float>(survey_.a_spacing);
    learned.base_frequency = static_cast<float>(kHuntecTimeBase);
    if (!header_.operator_name.empty()) learned.operator_name = header_.operator_name;
    if (!header_.tx_model.empty()) learned.tx_model = header_.tx_model;
    if (!header_.rx_model.empty()) learned.rx_model = header_.rx_model;
    if (trim(learned.data_type).empty()) learned.data_type = "Time Domain";
    // The callback stores the window table only when the survey had none, which is the table the
    // first header supplied.
    const int status = finish_import(ctx_, learned, import_differences(rho_),
                                     [this] {
                                         if (had_windows_) return;
                                         store_window_table(db_, windows_.ordinates());
                                         ctx_.windows = windows_;
                                     });
    // The survey spacing, which header decoding may have updated, is kept only for a stored file.
    if (status > 0) im_.survey_a_spacing = static_cast<float>(survey_.a_spacing);
    return status;
}

}  // namespace

int import_huntec_file(ImportContext& ctx) {
    HuntecImport run(ctx);
    return run.run();
}

}  // namespace korvel
