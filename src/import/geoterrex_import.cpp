/*
 * Imports one Geoterrex receiver-line file into the database inside one transaction. run opens the
 * file and saves the import's survey values. It then calls read_header to decode and check the
 * header, confirm the line and write the survey values back to the run state. prepare builds the
 * array, geometry, window table and reading inserter, and store runs for each decoded data line.
 * An ImportAbandoned or any other exception ends in abandon, which restores the saved values
 * before abandon_import; otherwise the survey header is rebuilt from the file and finish_import is
 * given end_rows to write the window table and survey header row.
 */
#include "import/geoterrex_import.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "import/geoterrex_format.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "import/row_store.h"
#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

namespace korvel {

namespace {

// Filled in step order: read_header sets survey_ and header_, prepare uses them to build the
// geometry, windows and inserters, and store relies on all of these for each record.
class GeoterrexImport {
public:
    explicit GeoterrexImport(ImportContext& ctx)
        : ctx_(ctx), db_(ctx.db), im_(ctx.import), ui_(ctx.ui), stored_(ctx), yield_(ctx) {}
    int run();

private:
    void read_header();
    void prepare();
    void store(const GeoterrexRecord& r, long file_line);
    void end_rows();

    ImportContext& ctx_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    PrintableLineReader reader_;
    StoredReadings stored_;
    RowYield yield_;

    GeoterrexSurvey survey_;
    GeoterrexHeader header_;
    GeoterrexGeometry geometry_;
    WindowTable windows_;
    // Whether the context held a window table before this file; when false, end_rows stores the
    // file's table as the survey's.
    bool had_windows_ = false;
    ArrayType array_ = ArrayType::dipole_dipole;
    // Carries the array and spacing set in prepare and the per-reading fields set in store into
    // the resistivity calculation; its differences are handed to finish_import.
    ImportResistivityContext rho_;
    // Zero here together with no skipped blocks means the file had no valid data.
    long stored_count_ = 0;
    ImportRows rows_;
    RowInserter readings_;
};

// Seeds survey_ with the import's current survey values, so the header decoder can check the file
// against them and fill any the survey lacks, then publishes the outcome to the run state and
// current line header.
void GeoterrexImport::read_header() {
    survey_.array_type = trim(ctx_.run.survey_array_type);
    survey_.data_type = trim(ctx_.run.survey_data_type);
    survey_.a_spacing = im_.survey_a_spacing;
    survey_.start_date = ctx_.survey.start_date;
    survey_.finish_date = ctx_.survey.finish_date;
    // A file is one receiver line, the header's: held as the header names
    // it, before anything of the file is stored, so no read-ahead of the
    // file's lines is needed for crews sharing the survey.
    const std::string message = read_geoterrex_header(reader_, survey_, header_, [this](const std::string& name) {
        // Busy state is lifted while confirm_survey_line runs and restored afterwards; its
        // non-empty error text stops the header read.
        ui_.set_busy(false);
        const LineConfirmation c = confirm_survey_line(ctx_, name);
        ui_.set_busy(true);
        return c.error;
    });
    if (!message.empty()) throw ImportAbandoned{message};
    // The header may name no array or a spacing: the survey's then stand.
    if (survey_.array_type.empty()) throw ImportAbandoned{"The selected array type is invalid"};
    if (survey_.a_spacing <= 0) throw ImportAbandoned{"A Spacing is not positive : " + format_general(survey_.a_spacing)};
    // Without a "FREQ" line the survey's time base stands.
    if (header_.on_time_ms <= 0) header_.on_time_ms = ctx_.survey.base_frequency;
    // The line list row and the geometry work with what the file filled in.
    ctx_.run.survey_array_type = survey_.array_type;
    // The data type is set to "Time Domain" whatever the header left in survey_.data_type.
    ctx_.run.survey_data_type = "Time Domain";
    im_.survey_a_spacing = static_cast<float>(survey_.a_spacing);
    im_.stats.job_number = header_.job_number;
    // Only a dated header sets the reading date; a date of 0 leaves the stats value as it was.
    if (header_.date > 0) im_.stats.reading_date = format_dd_mmm_yyyy(header_.date);
    ++im_.stats.header_count;
    LineHeader& line = ctx_.lines.current;
    // A job number already on the current line header is kept; only a blank one takes the file's.
    if (trim(line.job_number).empty()) line.job_number = header_.job_number;
}

void GeoterrexImport::prepare() {
    array_ = array_type_from_text(survey_.array_type);
    geometry_ = {survey_.array_type, survey_.a_spacing, im_.import_scale_factor};
    // Taken before windows_for_file, so it records whether the survey had windows when this file
    // began; a message returned by windows_for_file abandons the import with that text.
    had_windows_ = !ctx_.windows.empty();
    if (auto change = windows_for_file(ctx_, geoterrex_window_table(header_), windows_)) throw ImportAbandoned{*change};
    rows_ = ImportRows(ctx_);
    std::vector<std::string> columns = {
        "ID", "HeaderID", "ReadingID", "BlockNumber", "FieldMask", "ReadingDateTime", "SurveyLine",
        "TransmitterCurrent", "NumberCycles", "ReadingVoltage", "BaseFrequency", "SoftwareVersion", "C1", "C2", "P1",
        "P2", "PlotPoint", "ReadingChannel", "ReadingDataType", "Gain", "ResolutionBits", "Attenuator", "Filter",
        "ReadingSense", "NLevel", "ApparentResistivity", "SelfPotential", "ContactResistance", "PrimaryVoltage",
        "TotalChargeability", "StandardDeviation", "Mx", "Mu"};
    // One M column per window number from 0 to the header's last window, matching r.m, which store
    // appends in the same order; e.g. first window 1 with 10 widths gives last window 10 and
    // columns M0 .. M10.
    for (int w = 0; w <= header_.last_window(); ++w) columns.push_back("M" + std::to_string(w));
    readings_ = RowInserter(db_, "Readings Data Table", std::move(columns));

    rho_.survey.array = array_;
    rho_.survey.a_spacing = survey_.a_spacing;
    rho_.difference_min = 0;
    rho_.difference_max = 0;
}

// Writes one block row, one reading row and one mask row for a decoded record, after working out
// its plot point, reading sense, apparent resistivity and chargeabilities.
void GeoterrexImport::store(const GeoterrexRecord& r, long file_line) {
    const std::string line = im_.survey_line;
    const auto ids = place_reading(ctx_, stored_, rows_, line, r.c1, r.c2, r.p1, r.p2, r.record_number);
    // No ids means place_reading did not place the reading, and nothing of it is written.
    if (!ids) return;
    const long long id = ids->id, block_id = ids->block_id;

    const double on_time = header_.on_time_ms;
    BlockRow block;
    block.id = block.header_id = block_id;
    block.job_number = header_.job_number;
    block.when = header_.date;
    block.line = line;
    // The smaller coordinate of each electrode pair is stored, so the order of C1/C2 and P1/P2 in
    // the file does not change the locations.
    block.transmitter_location = std::min(r.c1, r.c2);
    block.receiver_location = std::min(r.p1, r.p2);
    block.base_frequency = on_time;
    block.current = r.current;
    block.block_number = r.record_number;
    rows_.insert_block(block);

    const long n = r.n_level;
    // Only pole-dipole takes the pole formula; every other array type uses the dipole plot point
    // from C2 and P1.
    const bool pole = array_ == ArrayType::pole_dipole;
    const double plot_point = pole ? pole_dipole_plot_point(ctx_.plot_point_convention, r.c1, r.p1, r.p2)
                                   : dipole_plot_point(r.c2, r.p1);
    // A pole's side is told by the pole itself, not by the far electrode.
    const long sense = pole ? reading_sense(r.c1, r.p1) : reading_sense(r.c2, r.p1);

    rho_.file_line_number = file_line;
    rho_.block_number = r.record_number;
    rho_.line_name = line;
    rho_.receiver_line = im_.gradient_line();
    rho_.transmitter_current = r.current;
    float rho = static_cast<float>(r.apparent_resistivity);
    int status = 0;
    // The receiver's value goes in through rho and the result comes back in it; the primary
    // voltage is passed for both voltage arguments.
    compute_import_apparent_resistivity(ui_, rho_, n, r.p1, r.p2, r.c1, r.c2, static_cast<float>(r.primary_voltage),
                                        static_cast<float>(r.primary_voltage), rho, status);
    // A negative status abandons the import with an empty message.
    if (status < 0) throw ImportAbandoned{""};

    // Computed over the window table from windows_for_file with the context's method; only the
    // total is stored.
    const Chargeabilities m = compute_chargeabilities(windows_, r.m, ctx_.chargeability_method);
    // The 33 values follow prepare's fixed column list one for one; HeaderID and ReadingID both
    // take the block id, and the on-time goes into BaseFrequency.
    std::vector<Value> v = {id, block_id, block_id, static_cast<long long>(r.record_number), "RAW", header_.date,
                            blank_safe_text(line), r.current, static_cast<long long>(r.cycles), kNullValue, on_time,
                            " ", r.c1, r.c2, r.p1, r.p2, plot_point, 1LL, " ", 0LL, 0LL, " ", " ",
                            static_cast<long long>(sense), static_cast<long long>(n), static_cast<double>(rho),
                            r.self_potential, kNullValue, r.primary_voltage, m.total, kNullValue, kNullValue,
                            kNullValue};
    // Window values follow in the order of the M columns; a missing window keeps its -99999.
    for (float w : r.m) v.emplace_back(static_cast<double>(w));
    readings_.insert(v);
    // Each stored reading also gets its RAW mask row at its plot point and N level.
    rows_.insert_mask(id, "RAW", line, plot_point, n);
    ++stored_count_;
    ++im_.stats.blocks_read;
    ++im_.stats.data_count;
    im_.stats.block_number = std::to_string(r.record_number);
}

// Passed to finish_import as its end step: the file's window table is stored only when the survey
// had none, and one survey header row is written with the file's date, job number and line.
void GeoterrexImport::end_rows() {
    if (!had_windows_) {
        store_window_table(db_, windows_.ordinates());
        ctx_.windows = windows_;
    }
    SurveyHeaderRow row;
    row.survey_date = header_.date;
    row.job_number = header_.job_number;
    row.line = im_.survey_line;
    write_survey_header_row(db_, row);
}

// Returns -1 before any import state is set when the file cannot be opened; otherwise abandon's or
// finish_import's result.
int GeoterrexImport::run() {
    if (!reader_.open(im_.import_file_path)) {
        ui_.message(unreadable_data_file_message(im_.import_file_path));
        return -1;
    }
    begin_import_state(ctx_);
    ctx_.hooks.stats_changed(im_.stats);
    // A rolled-back file leaves the import's survey values as they were.
    const std::string array_before = ctx_.run.survey_array_type, type_before = ctx_.run.survey_data_type;
    const float a_before = im_.survey_a_spacing;
    // Every failure path goes through here, so the run state's array type, data type and spacing,
    // which read_header overwrote, return to their values from before the file.
    auto abandon = [&](const std::string& message) {
        ctx_.run.survey_array_type = array_before;
        ctx_.run.survey_data_type = type_before;
        im_.survey_a_spacing = a_before;
        ctx_.hooks.stats_changed(im_.stats);
        return abandon_import(ctx_, message);
    };
    long file_line = 0;
    try {
        db_.begin();
        ui_.set_busy(true);
        read_header();
        prepare();
        std::string text;
        while (reader_.next(text)) {
            // Set before decoding, so failure messages and the stored readings name this record's
            // file line.
            file_line = reader_.line_number();
            // Trailing blanks are removed before the blank test, so a line of spaces only is
            // skipped and the decoder never gets an empty line.
            text = trim_right(text);
            if (text.empty()) continue;
            yield_(false);
            GeoterrexRecord record;
            // A decode failure shows the line number, then abandons the whole file with the
            // decoder's text; no later line is read.
            const std::string failure = decode_geoterrex_record(text, header_, geometry_, record);
            if (!failure.empty()) {
                ui_.message("Error decoding line : " + format_signed_int(file_line));
                throw ImportAbandoned{failure};
            }
            try {
                store(record, file_line);
            } catch (const ImportAbandoned&) {
                // Abandonments from store pass through unchanged; any other exception is wrapped
                // with the line number and its own text.
                throw;
            } catch (const std::exception& e) {
                throw ImportAbandoned{"An error occured while storing line " + format_signed_int(file_line) + "\n" +
                                      e.what()};
            }
            // Checked after every stored record: a new survey line that is not appended to an
            // existing one gets a line list entry with the header's on-time.
            if (im_.new_line && !im_.append_to_existing_line) add_line_list_entry(ctx_, header_.on_time_ms);
        }
        // The file fails only when nothing was stored and nothing was skipped; skipped blocks
        // alone still let the import finish.
        if (stored_count_ == 0 && im_.stats.blocks_skipped == 0)
            throw ImportAbandoned{kNoValidData};
    } catch (const ImportAbandoned& a) {
        return abandon(a.message);
    } catch (const std::exception& e) {
        // A general exception after a cancel request is reported as a cancel, anything else with
        // the reader's current line number.
        if (ctx_.run.abort_requested) return abandon("Import cancelled by user");
        return abandon(read_error_text(reader_.line_number(), e.what()));
    }
    ctx_.hooks.stats_changed(im_.stats);

    // What the survey header learned from the file.
    SurveyHeader sh = ctx_.survey;
    sh.start_date = survey_.start_date;
    sh.finish_date = survey_.finish_date;
    sh.array_type = survey_.array_type;
    sh.data_type = "Time Domain";
    sh.a_spacing = static_cast<float>(survey_.a_spacing);
    // The survey's base frequency takes the on-time read or defaulted in read_header.
    sh.base_frequency = static_cast<float>(header_.on_time_ms);
    // A receiver model already in the survey header is kept.
    if (trim(sh.rx_model).empty()) sh.rx_model = trim(ctx_.run.survey_receiver_model);
    return finish_import(ctx_, sh, import_differences(rho_),
                         [this] { end_rows(); });
}

}  // namespace

// Runs detect_geoterrex_file on the import path and records its outcome in import.geoterrex_file.
int geoterrex_file_test(ImportState& import, Interaction& ui) {
    return run_file_test(&detect_geoterrex_file, import.import_file_path, import.geoterrex_file, ui);
}

int import_geoterrex_file(ImportContext& ctx) {
    GeoterrexImport run(ctx);
    return run.run();
}

}  // namespace korvel
