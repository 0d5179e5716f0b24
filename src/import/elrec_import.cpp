/*
 * Imports an ELREC data file in one of two modes: scan, which reads every record and asks about
 * unlikely N levels, and store, which writes each record as reading rows inside a database
 * transaction. run reads the whole file into memory, detects its kind, fills an ElrecSurvey from
 * the run and any existing window table, and then pulls records one at a time from an ElrecReader.
 * In store mode each record goes through confirm_line and then store_record. Any failure inside
 * the loop throws Abandon, which run catches and sends through fail.
 */
#include "import/elrec_import.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/survey_header.h"
#include "import/elrec_format.h"
#include "import/import_store.h"
#include "import/reading_rows.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

namespace korvel {

namespace {

// Thrown inside the run to end it through the abandon path with a message.
struct Abandon {
    // May be empty: in scan mode fail then shows no message, as when the user declines to go on.
    std::string message;
};

// Reads the whole file as raw bytes; nullopt when it cannot be opened or the stream fails while
// reading, which run reports as an unreadable data file.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// One run's state. Copying is deleted because the reader keeps a view of bytes_ and a reference to
// survey_, and im_.file_lines captures this.
class ElrecImport {
public:
    ElrecImport(ImportContext& ctx, ElrecMode mode)
        : ctx_(ctx), db_(ctx.db), im_(ctx.import), ui_(ctx.ui), store_(mode == ElrecMode::store) {}
    // The read-ahead of the file's lines reads the bytes held here.
    ~ElrecImport() { im_.file_lines = nullptr; }
    ElrecImport(const ElrecImport&) = delete;
    ElrecImport& operator=(const ElrecImport&) = delete;

    int run();

private:
    int fail(const std::string& message);
    void prepare_survey(int last_window);
    void prepare_store();
    void yield_between_records(bool force);
    bool scan_record(const ElrecRecord& r);
    void confirm_line(const ElrecRecord& r);
    void store_record(const ElrecRecord& r);
    void end_rows();
    void stats_changed() { ctx_.hooks.stats_changed(im_.stats); }

    ImportContext& ctx_;
    Database& db_;
    ImportState& im_;
    Interaction& ui_;
    // True only for ElrecMode::store; otherwise the run only scans.
    bool store_;

    std::string bytes_;
    ElrecSurvey survey_;
    std::unique_ptr<ElrecReader> reader_;
    // Set when the context already held a window table as the run began; end_rows then writes
    // none.
    bool had_windows_ = false;
    WindowTable windows_;
    ImportResistivityContext rho_;
    // Worked out again after the binary header and at the first stored record, since either may be
    // the first to set the survey's array type.
    ArrayType array_ = ArrayType::dipole_dipole;
    bool gradient_ = false;
    // Both zero after the loop means nothing was stored, which run reports as no valid data.
    long stored_ = 0, skipped_ = 0;
    std::unique_ptr<ReadingRowWriter> rows_;
    HeaderRowWriter headers_;
    // Prepared once in prepare_store and reset before and after each use, so no step stays open
    // between records.
    Statement find_duplicate_;
    // The fixed transmitter of the line being stored (gradient surveys).
    bool fixed_ = false;
    // A value counts as set only when it is above kNullValue.
    double fixed_x_ = kNullValue, fixed_x2_ = kNullValue, fixed_y_ = kNullValue;
    BlockYield yield_;
};

// Store mode hands the message to abandon_import. Scan mode shows any non-empty message, clears
// the busy state, re-enables the windows and returns -1.
int ElrecImport::fail(const std::string& message) {
    if (store_) return abandon_import(ctx_, message);
    if (!message.empty()) ui_.message(message);
    ui_.set_busy(false);
    ctx_.hooks.windows_enabled(true);
    return -1;
}

void ElrecImport::prepare_survey(int last_window) {
    survey_.array_type = trim(ctx_.run.survey_array_type);
    survey_.a_spacing = im_.survey_a_spacing;
    had_windows_ = !ctx_.windows.empty();
    if (had_windows_) {
        // An earlier file set the survey's on-time (kept in the survey
        // header) and its windows: this file must match them.
        windows_ = ctx_.windows;
        survey_.on_time = ctx_.survey.base_frequency;
        survey_.has_windows = true;
        survey_.first = windows_.first();
        // times holds only windows 1..20, so a table reaching window 25 is checked only up to 20.
        survey_.last = std::min(windows_.last(), 20);
        for (int i = survey_.first; i <= survey_.last; ++i)
            survey_.times[static_cast<size_t>(i)] = windows_.width(i);
        survey_.offset = windows_.first_delay();
        survey_.integration = windows_.mx_start();
    } else {
        survey_.first = 1;
        // A survey without windows starts from detection's last window (10 unless the file says
        // otherwise); the first record may still set them.
        survey_.last = last_window;
    }
    survey_.scale = im_.import_scale_factor;
    // The reading date for the file kinds that carry no dates.
    survey_.today = today_day_number();
    survey_.start_date = ctx_.survey.start_date;
    survey_.finish_date = ctx_.survey.finish_date;
}

void ElrecImport::prepare_store() {
    // The file's entry comes first, so that its ID is known for the header rows.
    headers_ = HeaderRowWriter(db_, import_file_id(ctx_));
    // The duplicate test runs for every record: the reading index on
    // (SurveyLine, PlotPoint, NLevel) carries it (the same reading always
    // has the same N). Vp is compared as stored (single).
    find_duplicate_ = db_.prepare(
        "SELECT ID, ReadingID, HeaderID FROM [Readings Data Table] WHERE SurveyLine = ? AND PlotPoint = ? AND "
        "NLevel = ? AND BlockNumber = ? AND NumberCycles = ? AND PrimaryVoltage = ? AND ReadingChannel = ?");
    // The difference range starts at zero; finish_import later receives import_differences(rho_).
    rho_.survey.array = array_;
    rho_.survey.complex_resistivity = false;
    rho_.survey.downhole = ctx_.survey.downhole == 1;
    rho_.difference_min = 0;
    rho_.difference_max = 0;
}

void ElrecImport::yield_between_records(bool force) {
    // A cancel goes through the same Abandon path as any other stop, so fail and the stats update
    // run once.
    if (yield_(ctx_, force)) throw Abandon{"Import cancelled by user"};
}

// Scan mode: an N level of 0 or of 17 and more is probably a wrong a
// spacing or location; the user decides whether to go on.
bool ElrecImport::scan_record(const ElrecRecord& r) {
    // A gradient survey's N level comes from the import state rather than Tx and Rx, so there is
    // nothing to check. Example: Tx=100, Rx=150, a=25 gives N=2 and passes; Tx equal to Rx gives 0
    // and is asked about.
    if (gradient_) return true;
    const long n = elrec_n_level(r.tx, r.rx, survey_.a_spacing);
    if (n != 0 && n < 17) return true;
    const Answer a = ui_.ask_yes_no("The N level on line " + format_signed_int(reader_->line_number()) + " is " +
                                    format_signed_int(n) + ", Tx=" + format_number(r.tx, "0.0") +
                                    ", Rx=" + format_number(r.rx, "0.0") + "\n" +
                                    "This appears to be unreasonable, do you wish to continue?");
    // Any answer but yes stops the scan; run then throws an Abandon with an empty message.
    return a == Answer::yes;
}

void ElrecImport::confirm_line(const ElrecRecord& r) {
    LineHeader& current = ctx_.lines.current;
    // Only the binary kinds give operator, job number and receiver serial; for the text kinds
    // these fields keep their earlier values.
    if (reader_->binary()) {
        const ElrecFileHeader& h = reader_->header();
        current.operator_name = h.operator_id;
        current.job_number = h.job_number;
        current.rx_serial = h.receiver_serial;
    }
    current.rx_model = trim(ctx_.run.survey_receiver_model);
    // The busy state is off while the line is confirmed and back on afterwards.
    ui_.set_busy(false);
    const LineConfirmation c = confirm_survey_line(ctx_, r.line_name);
    ui_.set_busy(true);
    if (!c.error.empty()) {
        // A cancelled line header ends the import with that alone.
        if (!c.cancelled) ui_.message("Error decoding line : " + format_signed_int(reader_->line_number()));
        throw Abandon{c.error};
    }
    if (c.new_line) {
        // A new line: its own fixed transmitter, from the line header when
        // that holds one, else from its first record.
        fixed_ = current.fixed_tx_x > kNullValue && current.fixed_tx_x2 > kNullValue;
        fixed_x_ = current.fixed_tx_x;
        fixed_x2_ = current.fixed_tx_x2;
        fixed_y_ = current.fixed_tx_y > kNullValue ? current.fixed_tx_y : 0;
    }
}

// Builds one StoredReading: electrode positions, N level and plot point, then apparent
// resistivity, then a duplicate check that decides between new and reused IDs, then the block and
// reading rows.
void ElrecImport::store_record(const ElrecRecord& r) {
    const double a = survey_.a_spacing;
    const long line_number = reader_->line_number();
    StoredReading s;
    s.block.line = im_.survey_line;
    long n = 0;
    double c1, c2, p1, p2, plot_point;
    long sense = 1;
    if (gradient_) {
        // The first record that names a transmitter fixes it for the rest of the line and writes
        // it into the current line header.
        if (!fixed_ && r.has_transmitter) {
            fixed_ = true;
            fixed_x_ = r.c1;
            fixed_x2_ = r.c2;
            fixed_y_ = r.transmitter_line;
            LineHeader& current = ctx_.lines.current;
            current.fixed_tx_x = fixed_x_;
            current.fixed_tx_x2 = fixed_x2_;
            current.fixed_tx_y = fixed_y_;
        }
        if (!fixed_) throw Abandon{"The transmitter of this gradient line is not known"};
        c1 = fixed_x_;
        c2 = fixed_x2_;
        p1 = r.p1;
        p2 = r.p2;
        // Gradient N is the import state's level, not one worked out from locations.
        n = im_.gradient_level();
        plot_point = (p1 + p2) / 2;
        s.base_line = im_.gradient_line();
        s.transmitter_line = fixed_y_;
    } else {
        n = elrec_n_level(r.tx, r.rx, a);
        if (n == 0) {
            // Both dipoles at one place: no geometric factor exists.
            ui_.message("Error decoding line : " + format_signed_int(line_number));
            throw Abandon{"The N level on line " + format_signed_int(line_number) + " is  0, Tx=" +
                          format_number(r.tx, "0.0") + ", Rx=" + format_number(r.rx, "0.0")};
        }
        const bool dd = array_ == ArrayType::dipole_dipole || array_ == ArrayType::dh_dipole_dipole;
        // The receiver dipole lies on the side away from the transmitter. Example, dipole-dipole
        // with a=25: Tx=200, Rx=150 gives C1=200, C2=225, P1=125, P2=150; Tx=100, Rx=150 gives
        // C1=75, C2=100, P1=150, P2=175. Other arrays put both C at Tx.
        if (r.tx > r.rx) {
            c1 = r.tx;
            c2 = dd ? r.tx + a : r.tx;
            p1 = r.rx - a;
            p2 = r.rx;
        } else {
            c1 = dd ? r.tx - a : r.tx;
            c2 = r.tx;
            p1 = r.rx;
            p2 = r.rx + a;
        }
        plot_point = array_ == ArrayType::pole_dipole ? pole_dipole_plot_point(ctx_.plot_point_convention, c1, p1, p2)
                                                      : dipole_plot_point(c2, p1);
        sense = reading_sense(c2, p1);
    }

    rho_.survey.a_spacing = a;
    rho_.line_name = im_.survey_line;
    rho_.receiver_line = im_.gradient_line();
    rho_.transmitter_line = fixed_y_ > kNullValue ? fixed_y_ : 0;
    rho_.transmitter_current = r.current_a;
    rho_.block_number = r.block_number;
    rho_.file_line_number = line_number;
    // Starts as the file's value; the call takes it by reference, and a negative status stops the
    // import.
    float rho = static_cast<float>(r.apparent_resistivity);
    int status = 0;
    compute_import_apparent_resistivity(ui_, rho_, n, p1, p2, c1, c2, static_cast<float>(r.vp),
                                        static_cast<float>(r.vp), rho, status);
    if (status < 0) throw Abandon{"An error occured while storing line " + format_signed_int(line_number)};

    if (gradient_) {
        // Stored lowest first, whichever way the file gives them.
        const double lo_p = std::min(p1, p2), hi_p = std::max(p1, p2);
        const double lo_c = std::min(c1, c2), hi_c = std::max(c1, c2);
        p1 = lo_p, p2 = hi_p, c1 = lo_c, c2 = hi_c;
    }

    // The same reading stored before (by this file or an earlier one).
    auto& f = find_duplicate_;
    f.reset();
    f.bind(1, blank_safe_text(im_.survey_line))
        .bind(2, plot_point)
        .bind(3, static_cast<long long>(n))
        .bind(4, static_cast<long long>(r.block_number))
        .bind(5, static_cast<long long>(r.cycles))
        .bind(6, to_single(r.vp))
        .bind(7, static_cast<long long>(r.channel));
    long long found_id = 0, found_block = 0, found_header = 0;
    // The query runs only when the row writer reports that this line, plot point and N may already
    // be stored.
    if (rows_->may_hold(im_.survey_line, plot_point, static_cast<long long>(n)) && f.step()) {
        found_id = f.get_long(0);
        found_block = f.get_long(1);
        found_header = f.get_long(2);
    }
    f.reset();
    if (found_id) {
        // Cancel stops the import, skip counts the record and writes nothing; any other answer
        // replaces the stored reading.
        const DuplicateAnswer answer = ask_duplicate(im_, ui_, DuplicateKind::data_record, r.block_number);
        if (answer == DuplicateAnswer::cancel)
            throw Abandon{"An error occured while storing line " + format_signed_int(line_number)};
        if (answer == DuplicateAnswer::skip) {
            ++skipped_;
            return;
        }
        // Replaced: the reading keeps its ID and header, and its block
        // unless other readings share it.
        s.id = found_id;
        s.block.id = rows_->replace_reading(found_id, found_block);
        s.block.header_id = found_header;
    } else {
        // A new reading gets fresh reading and block IDs and its own header row.
        s.id = rows_->new_reading_id();
        s.block.id = rows_->new_block_id();
        const ElrecFileHeader& h = reader_->header();
        const LineHeader& lh = ctx_.lines.current;
        HeaderRow header;
        header.id = s.block.header_id = headers_.new_id();
        header.machine_eprom = lh.machine_eprom;
        // A binary file's nonzero start time takes the place of the record's own date.
        header.when = reader_->binary() && h.start_time != 0 ? h.start_time : r.date_time;
        header.operator_id = lh.operator_name;
        header.transmitter_id = r.transmitter_id;
        header.job_number = lh.job_number;
        header.line = im_.survey_line;
        header.block_number = r.block_number;
        headers_.insert(header);
    }
    s.reading_header_id = s.block.header_id;
    s.block.job_number = ctx_.lines.current.job_number;
    s.block.when = r.date_time;
    s.block.reading_voltage = 0;
    s.block.transmitter_location = r.tx;
    s.block.receiver_location = r.rx;
    s.block.base_frequency = survey_.on_time;
    s.block.block_number = r.block_number;
    s.reading_block_number = r.block_number;
    s.block.current = r.current_a;
    s.rejected = r.rejected;
    s.cycles = r.cycles;
    s.c1 = c1, s.c2 = c2, s.p1 = p1, s.p2 = p2, s.plot_point = plot_point;
    s.channel = r.channel;
    s.sense = sense;
    s.n_level = n;
    s.apparent_resistivity = rho;
    s.sp = r.sp;
    s.contact_resistance = r.contact_resistance;
    s.vp = r.vp;
    // Total chargeability is worked out from the window weights and the chargeability method, not
    // taken from the file's total.
    s.total_m = compute_chargeabilities(windows_, r.m.data(), r.m.size(), ctx_.chargeability_method).total;
    s.std_dev = r.std_dev;
    s.m = r.m.data();
    rows_->insert_block(s.block);
    rows_->insert_reading(s);
    // Rejected readings are stored, but they also count as skipped.
    if (r.rejected) ++im_.stats.readings_skipped;
    ++stored_;
}

// Writes the window table only when this file set it. Example: windows 1..10 give 11 width entries
// (index 0 is 0), then offset, integration and three zeros: 16 values in all.
void ElrecImport::end_rows() {
    if (had_windows_) return;
    std::vector<float> rows(static_cast<size_t>(survey_.last + 1), 0.0f);
    for (int i = survey_.first; i <= survey_.last; ++i) rows[static_cast<size_t>(i)] = survey_.times[static_cast<size_t>(i)];
    rows.insert(rows.end(), {survey_.offset, survey_.integration, 0.0f, 0.0f, 0.0f});
    store_window_table(db_, rows);
    ctx_.windows = WindowTable::from_ordinates(rows);
}

int ElrecImport::run() {
    begin_import_state(ctx_);
    stats_changed();
    auto bytes = read_file(im_.import_file_path);
    if (!bytes) return fail(unreadable_data_file_message(im_.import_file_path));
    bytes_ = std::move(*bytes);

    const ElrecDetection kind = detect_elrec_format(bytes_);
    // Covers both an unrecognised file and an empty one.
    if (kind.kind <= 0) {
        if (!kind.error.empty()) ui_.message(kind.error);
        return fail(kNotElrecFile);
    }
    prepare_survey(kind.last_window);
    array_ = array_type_from_text(survey_.array_type);
    gradient_ = array_ == ArrayType::gradient;
    reader_ = std::make_unique<ElrecReader>(bytes_, kind.kind, survey_);
    // Read only for a survey others share, at the first record's line, from
    // the survey as the import begins with it.
    if (store_)
        im_.file_lines = [this, kind = kind.kind, survey = survey_] {
            return elrec_file_line_names(bytes_, kind, survey, &ui_);
        };
    try {
        if (store_) {
            // The transaction and the prepared duplicate query exist only in store mode.
            db_.begin();
            prepare_store();
        }
        ui_.set_busy(true);
        if (reader_->binary()) {
            if (auto e = reader_->read_header()) {
                ui_.message("Error decoding line : " + format_signed_int(0));
                throw Abandon{*e};
            }
            // The binary header may have set the array type of a new survey.
            array_ = array_type_from_text(survey_.array_type);
            gradient_ = array_ == ArrayType::gradient;
        }
        ElrecRecord r;
        std::string error;
        for (;;) {
            yield_between_records(false);
            const int status = reader_->next(r, error);
            // Updated before the status is tested, so a failure or the end of the file still shows
            // the last line reached.
            im_.stats.data_count = reader_->line_number();
            im_.stats.block_number = std::to_string(r.block_number);
            if (status == ElrecReader::end_of_file) break;
            if (status == ElrecReader::failed) {
                ui_.message("Error decoding line : " + format_signed_int(reader_->line_number()));
                throw Abandon{error};
            }
            ++im_.stats.blocks_read;
            // Built once, from the first record that sets the windows, and used as the weights for
            // every later total.
            if (windows_.empty() && survey_.has_windows) {
                // The first record set the survey's windows: the weights of
                // the total chargeability from here on.
                std::vector<float> widths(static_cast<size_t>(survey_.last + 1), 0.0f);
                for (int i = survey_.first; i <= survey_.last; ++i)
                    widths[static_cast<size_t>(i)] = survey_.times[static_cast<size_t>(i)];
                windows_ = WindowTable::from_widths(widths, survey_.offset, survey_.integration, 0, 0, 0);
            }
            if (!store_) {
                if (!scan_record(r)) throw Abandon{""};
                continue;
            }
            // Made at the first stored record, when the array type and window range are settled.
            if (!rows_) {
                // A survey without an array type takes the first record's.
                array_ = array_type_from_text(survey_.array_type);
                gradient_ = array_ == ArrayType::gradient;
                rho_.survey.array = array_;
                rows_ = std::make_unique<ReadingRowWriter>(ctx_, survey_.first, survey_.last, gradient_, &windows_);
            }
            confirm_line(r);
            store_record(r);
            // A line appended to an existing one gets no new line-list entry.
            if (im_.new_line && !im_.append_to_existing_line) add_line_list_entry(ctx_, survey_.on_time);
        }
    } catch (const Abandon& a) {
        stats_changed();
        return fail(a.message);
    } catch (const std::exception& e) {
        // Store mode passes other exceptions to abandon_after_error together with the line
        // reached.
        if (store_) return abandon_after_error(ctx_, reader_->line_number(), e.what());
        stats_changed();
        if (ctx_.run.abort_requested) return fail("Import cancelled by user");
        return fail(read_error_text(reader_->line_number(), e.what()));
    }
    stats_changed();
    // A file of comments and settings alone leaves nothing: no line, no
    // window table, no file entry.
    if (im_.stats.blocks_read == 0 || (store_ && stored_ + skipped_ == 0)) return fail(kNoValidData);
    if (!store_) {
        ui_.set_busy(false);
        ctx_.hooks.windows_enabled(true);
        ui_.message("Finished scanning data file");
        return kImportFinished;
    }

    const FileSurvey file{survey_.start_date, survey_.finish_date, survey_.array_type, survey_.a_spacing,
                          static_cast<double>(survey_.on_time)};
    // end_rows runs as finish_import's callback.
    return finish_import(ctx_, file, import_differences(rho_),
                         [this] { end_rows(); });
}

}  // namespace

// Each call builds a fresh ElrecImport, so no state carries over between imports.
int import_elrec_file(ImportContext& ctx, ElrecMode mode) {
    ElrecImport run(ctx, mode);
    return run.run();
}

}  // namespace korvel
