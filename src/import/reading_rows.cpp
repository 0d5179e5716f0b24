#include "import/reading_rows.h"

#include "shell/text_utils.h"

namespace korvel {

namespace {

std::string placeholders(int n) {
    std::string s = "?";
    for (int i = 1; i < n; ++i) s += ", ?";
    return s;
}

}  // namespace

ReadingRowWriter::ReadingRowWriter(Database& db, int m_first, int m_last, bool gradient)
    : db_(db), m_first_(m_first), m_last_(m_last), gradient_(gradient) {
    block_ = db_.prepare(
        "INSERT INTO [Readings Block Table] (ID, HeaderID, JobNumber, ReadingDateTime, SurveyLine, ReadingVoltage, "
        "TransmitterLocation, ReceiverLocation, BaseFrequency, BlockNumber, TransmitterCurrent) VALUES (" +
        placeholders(11) + ")");
    std::string cols =
        "ID, HeaderID, ReadingID, BlockNumber, FieldMask, ReadingDateTime, SurveyLine, TransmitterCurrent, "
        "NumberCycles, ReadingVoltage, BaseFrequency, SoftwareVersion, C1, C2, P1, P2, PlotPoint, ReadingChannel, "
        "ReadingDataType, Gain, ResolutionBits, Attenuator, Filter, ReadingSense, NLevel, ApparentResistivity, "
        "SelfPotential, ContactResistance, PrimaryVoltage, TotalChargeability, StandardDeviation, Mx, Mu";
    int count = 33;
    for (int i = m_first_; i <= m_last_; ++i, ++count) cols += ", M" + std::to_string(i);
    if (gradient_) {
        cols += ", BaseLine, TransmitterLine";
        count += 2;
    }
    reading_ = db_.prepare("INSERT INTO [Readings Data Table] (" + cols + ") VALUES (" + placeholders(count) + ")");
    mask_ = db_.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, "
        "Mask_D, Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (" + placeholders(14) + ")");
    delete_reading_ = db_.prepare("DELETE FROM [Readings Data Table] WHERE ID = ?");
    delete_mask_ = db_.prepare("DELETE FROM [Mask Flag Table] WHERE ID = ?");
    delete_block_ = db_.prepare("DELETE FROM [Readings Block Table] WHERE ID = ?");
}

void ReadingRowWriter::insert_block(const StoredReading& r) {
    auto& s = block_;
    s.reset();
    s.bind(1, r.block_id)
        .bind(2, r.header_id)
        .bind(3, blank_safe_text(r.job_number))
        .bind(4, r.when)
        .bind(5, blank_safe_text(r.line))
        .bind(6, r.reading_voltage)
        .bind(7, r.transmitter_location)
        .bind(8, r.receiver_location)
        .bind(9, r.base_frequency)
        .bind(10, r.block_number)
        .bind(11, r.current);
    s.execute();
}

void ReadingRowWriter::insert_reading(const StoredReading& r) {
    const char* mask = r.rejected ? "SKPF" : "RAW";
    const std::string line = blank_safe_text(r.line);
    auto& s = reading_;
    s.reset();
    int i = 0;
    auto put = [&s, &i](auto v) { s.bind(++i, v); };
    put(r.id), put(r.reading_header_id), put(r.block_id), put(r.reading_block_number), put(mask), put(r.when);
    put(line), put(r.current), put(r.cycles), put(r.reading_voltage), put(r.base_frequency);
    put(blank_safe_text(r.software_version)), put(r.c1), put(r.c2), put(r.p1), put(r.p2), put(r.plot_point);
    put(r.channel), put(blank_safe_text(r.data_type)), put(r.gain), put(r.resolution_bits);
    put(blank_safe_text(r.attenuator)), put(blank_safe_text(r.filter)), put(r.sense), put(r.n_level);
    put(r.apparent_resistivity), put(r.sp), put(r.contact_resistance), put(r.vp), put(r.total_m), put(r.std_dev);
    put(r.mx), put(r.mu);
    for (int k = m_first_; k <= m_last_; ++k) put(r.m ? static_cast<double>(r.m[k]) : -99999.0);
    if (gradient_) put(r.base_line), put(r.transmitter_line);
    s.execute();

    auto& k = mask_;
    k.reset();
    k.bind(1, r.id).bind(2, mask).bind(3, line).bind(4, r.plot_point).bind(5, r.n_level);
    for (int c = 6; c <= 9; ++c) k.bind(c, mask);
    for (int c = 10; c <= 14; ++c) k.bind(c, "    ");
    k.execute();
}

void ReadingRowWriter::delete_reading(long long id) {
    for (Statement* s : {&delete_reading_, &delete_mask_}) {
        s->reset();
        s->bind(1, id);
        s->execute();
    }
}

void ReadingRowWriter::delete_block(long long id) {
    delete_block_.reset();
    delete_block_.bind(1, id);
    delete_block_.execute();
}

void store_window_table(Database& db, const std::vector<float>& ordinates) {
    db.execute("DELETE FROM [Readings Ordinate Table]");
    auto insert = db.prepare("INSERT INTO [Readings Ordinate Table] (ID, Ordinate) VALUES (?, ?)");
    for (size_t id = 0; id < ordinates.size(); ++id) {
        insert.reset();
        insert.bind(1, static_cast<long long>(id)).bind(2, static_cast<double>(ordinates[id]));
        insert.execute();
    }
}

}  // namespace korvel
