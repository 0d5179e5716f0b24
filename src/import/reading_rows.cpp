/*
 * Writes an import's rows through prepared statements: header and header-channel rows, block rows,
 * and reading rows, each reading followed by a mask-flag row with the same ID. ImportRows prepares
 * its statements after the bulk state has begun and handles block inserts, rewrites and deletes.
 * ReadingRowWriter adds the reading insert, with one M column per window from m_first to m_last.
 * Each row resets and rebinds its statement, but repeated texts are bound again only when they
 * change. After fit_decay_by_line turns holding on, each line's readings are held and written
 * together with decay fits once the line ends.
 */
#include "import/reading_rows.h"

#include "database/schema.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "processing/decay.h"
#include "shell/null_value.h"
#include "shell/text_utils.h"

namespace korvel {

namespace {

// n question marks joined by commas: 3 gives "?, ?, ?"; any n below 2 gives one "?".
std::string placeholders(int n) {
    std::string s = "?";
    for (int i = 1; i < n; ++i) s += ", ?";
    return s;
}

// Each delete here takes only the row ID as its parameter.
void run(Statement& s, long long id) {
    s.reset();
    s.bind(1, id);
    s.execute();
}

// ID comes last so one binding order serves both this insert and the UPDATE, whose SET columns
// follow the same order and end with WHERE ID = ?.
constexpr const char* kBlockColumns =
    "HeaderID, JobNumber, ReadingDateTime, SurveyLine, ReadingVoltage, TransmitterLocation, ReceiverLocation, "
    "BaseFrequency, BlockNumber, TransmitterCurrent, ID";

// The block row's values in the order of kBlockColumns; its texts only
// when texts is true (a statement keeps its bindings between rows).
void bind_block(Statement& s, const BlockRow& b, bool texts = true) {
    // Without texts, job and line keep the values bound for the previous row.
    s.reset();
    if (texts) s.bind(2, blank_safe_text(b.job_number)).bind(4, blank_safe_text(b.line));
    s.bind(1, b.header_id)
        .bind(3, b.when)
        .bind(5, b.reading_voltage)
        .bind(6, b.transmitter_location)
        .bind(7, b.receiver_location)
        .bind(8, b.base_frequency)
        .bind(9, b.block_number)
        .bind(10, b.current)
        .bind(11, b.id);
}

}  // namespace

MaskRowWriter::MaskRowWriter(Database& db, bool rip) : rip_(rip) {
    std::string cols =
        "ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, Mask_D, Mask_U, Mask_UA, Mask_UB, "
        "Mask_UC, Mask_UD";
    // The four rip columns bring the count to 18, at positions 15 to 18; positions 10 to 14 are
    // Mask_U through Mask_UD.
    if (rip_) cols += ", ReadingDataType, TxID, RxID, RxAzimuth";
    insert_ = db.prepare("INSERT INTO [Mask Flag Table] (" + cols + ") VALUES (" + placeholders(rip_ ? 18 : 14) + ")");
    // The user masks start blank on every row: bound once, kept between rows.
    for (int c = 10; c <= 14; ++c) insert_.bind(c, "    ");
}

void MaskRowWriter::insert(long long id, const std::string& mask, const std::string& line, double plot_point,
                           long long n_level, const RipMaskColumns* rip) {
    auto& k = insert_;
    k.reset();
    // The texts of one line's rows repeat: bound again only when they change.
    if (!texts_bound_ || mask != mask_) {
        // The same mask text goes to FieldMask and to Mask_A through Mask_D.
        k.bind(2, mask);
        for (int c = 6; c <= 9; ++c) k.bind(c, mask);
        mask_ = mask;
    }
    if (!texts_bound_ || line != line_) {
        // The raw line is compared, but its blank-safe form is what gets bound.
        k.bind(3, blank_safe_text(line));
        line_ = line;
    }
    texts_bound_ = true;
    k.bind(1, id).bind(4, plot_point).bind(5, n_level);
    if (rip_) {
        const RipMaskColumns none;
        // Without rip values a default RipMaskColumns is bound, so a row never keeps the previous
        // row's rip values.
        const RipMaskColumns& r = rip ? *rip : none;
        k.bind(15, blank_safe_text(r.data_type)).bind(16, r.tx_id).bind(17, r.rx_id).bind(18, r.rx_azimuth);
    }
    k.execute();
}

ImportRows::ImportRows(ImportContext& ctx, bool rip_masks)
    : db_(&ctx.db),
      ui_(&ctx.ui),
      block_ids_(std::make_shared<IdSeries>(ctx.db, "korvel_ids_block", first_new_block_id(ctx.db) - 1)),
      reading_ids_(std::make_shared<IdSeries>(ctx.db, "korvel_ids_reading",
                                              ctx.db.scalar_long("SELECT MAX(ID) FROM [Readings Data Table]"))) {
    Database& db = ctx.db;
    // bulk_ stays null unless begin succeeds; insert_block and the decay checks go by it.
    if (ctx.import.bulk.begin(db)) bulk_ = &ctx.import.bulk;
    // Prepared after the indexes were set aside, so that none is prepared
    // against a schema about to change.
    masks_ = MaskRowWriter(db, rip_masks);
    block_ = db.prepare(std::string("INSERT INTO [Readings Block Table] (") + kBlockColumns + ") VALUES (" +
                        placeholders(11) + ")");
    rewrite_block_ = db.prepare(
        "UPDATE [Readings Block Table] SET HeaderID = ?, JobNumber = ?, ReadingDateTime = ?, SurveyLine = ?, "
        "ReadingVoltage = ?, TransmitterLocation = ?, ReceiverLocation = ?, BaseFrequency = ?, BlockNumber = ?, "
        "TransmitterCurrent = ? WHERE ID = ?");
    delete_reading_ = db.prepare("DELETE FROM [Readings Data Table] WHERE ID = ?");
    delete_mask_ = db.prepare("DELETE FROM [Mask Flag Table] WHERE ID = ?");
    delete_block_ = db.prepare("DELETE FROM [Readings Block Table] WHERE ID = ?");
    // Counts the readings still pointing at a block, for replace_reading.
    block_users_ = db.prepare("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingID = ?");
    block_of_ = db.prepare("SELECT ReadingID FROM [Readings Data Table] WHERE ID = ?");
}

void ImportRows::insert_block(const BlockRow& b) {
    if (bulk_) bulk_->stored(b.line);
    // Texts are rebound for the first block and whenever job or line differ from those last bound.
    const bool texts = !block_texts_bound_ || b.job_number != block_job_ || b.line != block_line_;
    bind_block(block_, b, texts);
    if (texts) {
        block_job_ = b.job_number;
        block_line_ = b.line;
        block_texts_bound_ = true;
    }
    block_.execute();
}

void ImportRows::rewrite_block(const BlockRow& b) {
    // Each rewrite, delete and replace calls indexed() before touching rows; inserts do not.
    indexed();
    bind_block(rewrite_block_, b);
    rewrite_block_.execute();
}

void ImportRows::delete_reading(long long id) {
    indexed();
    // The lines' checks made so far may have counted this reading.
    if (decay_runs_) decay_runs_->give_up();
    run(delete_reading_, id);
    run(delete_mask_, id);
}

long long ImportRows::replace_reading(long long id, long long block_id) {
    indexed();
    delete_reading(id);
    block_users_.reset();
    block_users_.bind(1, block_id);
    const long long others = block_users_.step() ? block_users_.get_long(0) : 0;
    block_users_.reset();
    // If block 7 holds readings 40 and 41, replacing 40 leaves a count of 1: the new reading gets
    // a fresh block id and block 7 stays. Had 40 been alone, block 7 would be deleted and its id
    // reused.
    if (others > 0) return new_block_id();
    run(delete_block_, block_id);
    return block_id;
}

long long ImportRows::replace_reading(long long id) {
    indexed();
    block_of_.reset();
    block_of_.bind(1, id);
    const bool found = block_of_.step();
    const long long block_id = found ? block_of_.get_long(0) : 0;
    block_of_.reset();
    if (found) return replace_reading(id, block_id);
    // A reading with no row found is still deleted, mask row included, and gets a new block id.
    delete_reading(id);
    return new_block_id();
}

ReadingRowWriter::ReadingRowWriter(ImportContext& ctx, int m_first, int m_last, bool gradient,
                                   const WindowTable* decay_windows)
    : ImportRows(ctx), m_first_(m_first), m_last_(m_last), gradient_(gradient) {
    Database& db = ctx.db;
    const std::string data_type = trim(ctx.survey.data_type);
    decay_windows_ = decay_windows;
    // Here decay runs start only in a bulk import of time-domain or untyped data with windows and
    // a DecayMisfit column.
    if (bulk_ && decay_windows && (data_type.empty() || data_type == "Time Domain") &&
        !column_missing(db, "Readings Data Table", "DecayMisfit")) {
        decay_runs_ = &ctx.import.decay_runs;
        decay_runs_->start(decay_windows);
    }
    std::string cols =
        "ID, HeaderID, ReadingID, BlockNumber, FieldMask, ReadingDateTime, SurveyLine, TransmitterCurrent, "
        "NumberCycles, ReadingVoltage, BaseFrequency, SoftwareVersion, C1, C2, P1, P2, PlotPoint, ReadingChannel, "
        "ReadingDataType, Gain, ResolutionBits, Attenuator, Filter, ReadingSense, NLevel, ApparentResistivity, "
        "SelfPotential, ContactResistance, PrimaryVoltage, TotalChargeability, StandardDeviation, Mx, Mu";
    // 33 fixed columns, one per M from m_first to m_last, and two for gradient: M1 to M20 with
    // gradient gives 55.
    int count = 33;
    for (int i = m_first_; i <= m_last_; ++i, ++count) cols += ", M" + std::to_string(i);
    if (gradient_) {
        cols += ", BaseLine, TransmitterLine";
        count += 2;
    }
    reading_ = db.prepare("INSERT INTO [Readings Data Table] (" + cols + ") VALUES (" + placeholders(count) + ")");
    // Kept so fit_decay_by_line can prepare the same insert with four decay columns appended.
    reading_columns_ = cols;
    reading_count_ = count;
}

void ReadingRowWriter::bind_reading(Statement& s, const StoredReading& r, const std::string& line) {
    const char* mask = r.rejected ? "SKPF" : "RAW";
    const BlockRow& b = r.block;
    s.reset();
    int i = 0;
    // put numbers parameters from 1 in call order, so the calls must follow the constructor's
    // column list exactly.
    auto put = [&s, &i](auto v) { s.bind(++i, v); };
    // ReadingID is the block's id; SurveyLine is the already blank-safe line argument, not b.line.
    put(r.id), put(r.reading_header_id), put(b.id), put(r.reading_block_number), put(mask), put(b.when);
    put(line), put(b.current), put(r.cycles), put(b.reading_voltage), put(b.base_frequency);
    put(blank_safe_text(r.software_version)), put(r.c1), put(r.c2), put(r.p1), put(r.p2), put(r.plot_point);
    put(r.channel), put(blank_safe_text(r.data_type)), put(r.gain), put(r.resolution_bits);
    put(blank_safe_text(r.attenuator)), put(blank_safe_text(r.filter)), put(r.sense), put(r.n_level);
    put(r.apparent_resistivity), put(r.sp), put(r.contact_resistance), put(r.vp), put(r.total_m), put(r.std_dev);
    put(r.mx), put(r.mu);
    // A reading without windows stores -99999 in every M column.
    for (int k = m_first_; k <= m_last_; ++k) put(r.m ? static_cast<double>(r.m[k]) : -99999.0);
    if (gradient_) put(r.base_line), put(r.transmitter_line);
}

void ReadingRowWriter::write_reading(const StoredReading& r, const std::string& line,
                                     const std::array<double, 4>* decay) {
    Statement& s = decay ? reading_with_decay_ : reading_;
    bind_reading(s, r, line);
    if (decay) {
        // The decay values take the last four parameters: with 55 reading columns the statement
        // has 59, and they go to 56 to 59.
        int i = s.parameter_count() - 4;
        for (double v : *decay) s.bind(++i, v);
    }
    s.execute();
    // While holding, lines are reported once, through line_written in write_held.
    if (decay_runs_ && !holding_) decay_runs_->stored(*db_, *ui_, line, db_->last_insert_id());
    insert_mask(r.id, r.rejected ? "SKPF" : "RAW", line, r.plot_point, r.n_level);
}

void ReadingRowWriter::insert_reading(const StoredReading& r) {
    const std::string line = blank_safe_text(r.block.line);
    if (!holding_) {
        write_reading(r, line, nullptr);
        return;
    }
    // A change of line first writes out the previous line's held readings, or reports a line that
    // overflowed.
    if ((!held_.empty() || !held_line_fitted_) && line != held_line_) write_held();
    held_line_ = line;
    // A line too long to hold is written as it comes and left to the end's pass.
    constexpr std::size_t kMostHeld = 50000;
    // Past 50000 held readings the line is written unfitted: held ones now, later ones as they
    // come, until the line ends.
    if (!held_line_fitted_ || held_.size() >= kMostHeld) {
        held_line_fitted_ = false;
        for (HeldReading& h : held_) {
            // The held copy still points at the caller's windows; it is pointed at its own copy
            // before writing.
            h.reading.m = h.windows.empty() ? nullptr : h.windows.data();
            write_reading(h.reading, held_line_, nullptr);
        }
        held_.clear();
        write_reading(r, line, nullptr);
        return;
    }
    HeldReading h{r, {}};
    // r.m belongs to the caller, so indices 0 to m_last are copied; an empty copy marks a reading
    // without windows.
    if (r.m) h.windows.assign(r.m, r.m + m_last_ + 1);
    held_.push_back(std::move(h));
}

// Index i is column Mi. It stays kNullValue unless its centre is positive, i lies in
// m_first..m_last and the column exists: with 25 centres and M1 to M20, indices 0 and 21 to 24
// stay null.
std::vector<double> ReadingRowWriter::stored_windows(const HeldReading& h, const std::vector<double>& centres) {
    std::vector<double> m(centres.size(), kNullValue);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const int k = static_cast<int>(i);
        // The pass reads a window whose centre is known from its column;
        // a column the row was not given holds nothing.
        if (!(centres[i] > 0.0) || k < m_first_ || k > m_last_) continue;
        if (m_columns_.size() <= i) m_columns_.resize(i + 1, -1);
        // m_columns_ caches each check: -1 not yet asked, 0 missing, 1 present.
        if (m_columns_[i] < 0) m_columns_[i] = column_missing(*db_, "Readings Data Table", "M" + std::to_string(k)) ? 0 : 1;
        if (!m_columns_[i]) continue;
        m[i] = h.reading.m ? static_cast<double>(h.windows[i]) : kNullValue;
    }
    return m;
}

void ReadingRowWriter::write_held() {
    // holding_ is set only by fit_decay_by_line, after it checked decay_windows_, so the
    // dereference below has a table.
    if (!holding_) return;
    const std::string line = held_line_;
    const bool any = !held_.empty() || !held_line_fitted_;
    std::vector<HeldReading> rows;
    // Swapping leaves held_ empty for the next line.
    rows.swap(held_);
    for (HeldReading& h : rows) h.reading.m = h.windows.empty() ? nullptr : h.windows.data();
    const std::vector<double> centres = decay_windows_->empty() ? std::vector<double>{} : window_centres(*decay_windows_);
    // The first line's centres become the reference; a later line with other centres is written
    // unfitted.
    if (fitted_centres_.empty()) fitted_centres_ = centres;
    // Fitted as the end's pass would fit the rows read back, with the
    // windows the import keeps: those of every line fitted.
    const bool fit = held_line_fitted_ && !rows.empty() && !centres.empty() && centres == fitted_centres_;
    if (fit) {
        const DecayTimes times(centres);
        LineDecays decays(centres.size());
        for (const HeldReading& h : rows) {
            const std::vector<double> m = stored_windows(h, centres);
            // TotalChargeability is a SINGLE column: the pass reads it back so.
            decays.add(times, m.data(), m.size(), static_cast<double>(static_cast<float>(h.reading.total_m)));
        }
        decays.finish();
        // decays.values(k) follows the order rows were added, so row k gets its own four values.
        for (std::size_t k = 0; k < rows.size(); ++k) write_reading(rows[k].reading, line, &decays.values(k));
    } else {
        for (const HeldReading& h : rows) write_reading(h.reading, line, nullptr);
    }
    // any is false when nothing was held and the line did not overflow, so no line is reported.
    if (any && decay_runs_) decay_runs_->line_written(line, fit);
    // Reset so the next line is held from its first reading.
    held_line_fitted_ = true;
}

// Holding applies only to readings inserted after this call, and is turned on only outside bulk
// imports for a server survey with windows and time-domain or untyped data. It also needs
// last_reading_rowid at 0, a DecayMisfit column and no WindowTiming column.
void ReadingRowWriter::fit_decay_by_line(ImportContext& ctx) {
    Database& db = *db_;
    const std::string data_type = trim(ctx.survey.data_type);
    // Rows at stated electrode positions carry their own window times:
    // those surveys are left to the end's pass.
    if (bulk_ || !decay_windows_ || !Database::is_server_survey(db.path()) || ctx.import.last_reading_rowid != 0 ||
        !(data_type.empty() || data_type == "Time Domain") || column_missing(db, "Readings Data Table", "DecayMisfit") ||
        !column_missing(db, "Readings Data Table", "WindowTiming"))
        return;
    reading_with_decay_ = db.prepare("INSERT INTO [Readings Data Table] (" + reading_columns_ +
                                     ", DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent) VALUES (" +
                                     placeholders(reading_count_ + 4) + ")");
    decay_runs_ = &ctx.import.decay_runs;
    decay_runs_->start(decay_windows_);
    holding_ = true;
}

HeaderRowWriter::HeaderRowWriter(Database& db, long long file_id)
    : file_id_(file_id),
      // A database gets FileID when it is opened; one only created has none.
      file_ids_(!column_missing(db, "Header Block Table", "FileID")),
      ids_(std::make_shared<IdSeries>(db, id_series_of_table("Header Block Table"),
                                      db.scalar_long("SELECT MAX(ID) FROM [Header Block Table]"))),
      channel_ids_(std::make_shared<IdSeries>(db, id_series_of_table("Header Data Table"),
                                              db.scalar_long("SELECT MAX(ID) FROM [Header Data Table]"))) {
    const std::string cols =
        "MachineEPROM, SurveyDateTime, SurveyVoltage, Operator, TransmitterID, JobNumber, SurveyLine, Spread, "
        "BlockNumber, ID";
    // With FileID, insert binds the file id as parameter 11; rewrite leaves FileID unchanged.
    insert_ = db.prepare("INSERT INTO [Header Block Table] (" + cols + (file_ids_ ? ", FileID" : "") + ") VALUES (" +
                         placeholders(file_ids_ ? 11 : 10) + ")");
    rewrite_ = db.prepare(
        "UPDATE [Header Block Table] SET MachineEPROM = ?, SurveyDateTime = ?, SurveyVoltage = ?, Operator = ?, "
        "TransmitterID = ?, JobNumber = ?, SurveyLine = ?, Spread = ?, BlockNumber = ? WHERE ID = ?");
    channels_ = db.prepare("SELECT Channel, ID FROM [Header Data Table] WHERE HeaderID = ?");
    insert_channel_ = db.prepare(
        "INSERT INTO [Header Data Table] (HeaderID, Channel, DataType, Filter, SignalToNoise, Passed, ID) "
        "VALUES (" + placeholders(7) + ")");
    rewrite_channel_ = db.prepare(
        "UPDATE [Header Data Table] SET HeaderID = ?, Channel = ?, DataType = ?, Filter = ?, SignalToNoise = ?, "
        "Passed = ? WHERE ID = ?");
}

namespace {

// ID is bound tenth, matching WHERE ID = ? in the UPDATE.
void bind_header(Statement& s, const HeaderRow& h) {
    s.reset();
    s.bind(1, blank_safe_text(h.machine_eprom))
        .bind(2, h.when)
        .bind(3, h.voltage)
        .bind(4, blank_safe_text(h.operator_id))
        .bind(5, blank_safe_text(h.transmitter_id))
        .bind(6, blank_safe_text(h.job_number))
        .bind(7, blank_safe_text(h.line))
        .bind(8, h.spread)
        .bind(9, h.block_number)
        .bind(10, h.id);
}

void bind_channel(Statement& s, const HeaderChannelRow& c) {
    s.reset();
    s.bind(1, c.header_id)
        .bind(2, c.channel)
        .bind(3, blank_safe_text(c.data_type))
        .bind(4, blank_safe_text(c.filter))
        .bind(5, c.signal_to_noise)
        .bind(6, c.passed)
        .bind(7, c.id);
}

}  // namespace

void HeaderRowWriter::insert(const HeaderRow& h) {
    bind_header(insert_, h);
    if (file_ids_) insert_.bind(11, file_id_);
    insert_.execute();
}

void HeaderRowWriter::rewrite(const HeaderRow& h) {
    bind_header(rewrite_, h);
    rewrite_.execute();
}

std::map<long long, long long> HeaderRowWriter::channel_rows(long long header_id) {
    std::map<long long, long long> rows;
    channels_.reset();
    channels_.bind(1, header_id);
    while (channels_.step()) rows[channels_.get_long(0)] = channels_.get_long(1);
    channels_.reset();
    return rows;
}

void HeaderRowWriter::insert_channel(HeaderChannelRow row) {
    // Every inserted channel row gets a fresh ID whatever row.id held; rewrite_channel uses row.id
    // as given.
    row.id = channel_ids_->next();
    bind_channel(insert_channel_, row);
    insert_channel_.execute();
}

void HeaderRowWriter::rewrite_channel(const HeaderChannelRow& row) {
    bind_channel(rewrite_channel_, row);
    rewrite_channel_.execute();
}


}  // namespace korvel
