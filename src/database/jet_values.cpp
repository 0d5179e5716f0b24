// The decoding of Jet column types and fixed-width fields.

#include "database/jet_values.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace korvel {

namespace {

std::uint64_t little_endian(const unsigned char* b, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
    return v;
}

double as_double(const unsigned char* b) {
    const std::uint64_t bits = little_endian(b, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float as_float(const unsigned char* b) {
    const auto bits = static_cast<std::uint32_t>(little_endian(b, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

DbError jet_file_damaged(const std::string& what) {
    return DbError(DbError::Kind::engine, what + ": the file is damaged");
}

std::optional<std::string> survey_type_for(JetType type, int text_characters) {
    switch (type) {
        case JetType::yes_no: return "YESNO";
        case JetType::byte: return "BYTE";
        case JetType::integer: return "INTEGER";
        case JetType::long_integer: return "LONG";
        case JetType::currency: return "DOUBLE";
        case JetType::single: return "SINGLE";
        case JetType::double_: return "DOUBLE";
        case JetType::date_time: return "DATETIME";
        case JetType::text:
            return "TEXT(" + std::to_string(text_characters > 0 ? text_characters : 255) + ")";
        // Long text keeps the text affinity of its column: a declared MEMO
        // would turn a text of digits into a number.
        case JetType::memo: return "TEXT";
        case JetType::replication_id: return "TEXT(38)";
        case JetType::decimal: return "DOUBLE";
        case JetType::binary:
        case JetType::ole:
        case JetType::attachment: return std::nullopt;
    }
    return std::nullopt;
}

std::string skipped_kind(JetType type) {
    switch (type) {
        case JetType::ole: return "OLE objects";
        case JetType::attachment: return "attachments";
        case JetType::binary: return "binary data";
        default: return "data of an unknown kind (type " + std::to_string(static_cast<int>(type)) + ")";
    }
}

Value jet_yes_no(bool yes) { return Value(yes); }

Value jet_fixed_value(JetType type, const unsigned char* b, std::size_t size) {
    auto need = [&](std::size_t n) {
        if (size != n)
            throw jet_file_damaged("A field of " + std::to_string(size) + " bytes where " + std::to_string(n) +
                                   " belong");
    };
    switch (type) {
        case JetType::byte: need(1); return Value(static_cast<long long>(b[0]));
        case JetType::integer:
            need(2);
            return Value(static_cast<long long>(static_cast<std::int16_t>(little_endian(b, 2))));
        case JetType::long_integer:
            need(4);
            return Value(static_cast<long long>(static_cast<std::int32_t>(little_endian(b, 4))));
        case JetType::currency: {
            need(8);
            // Ten-thousandths in a 64-bit whole number: the quotient is the
            // double nearest to the four-decimal amount.
            const auto units = static_cast<std::int64_t>(little_endian(b, 8));
            return Value(static_cast<double>(units) / 10000.0);
        }
        case JetType::single: need(4); return Value(static_cast<double>(as_float(b)));
        // Jet and the program count days alike (time runs forward from the
        // start of the day on either side of day 0): the number is the value.
        case JetType::double_:
        case JetType::date_time: need(8); return Value(as_double(b));
        case JetType::replication_id: {
            need(16);
            char text[40];
            std::snprintf(text, sizeof text,
                          "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                          b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                          b[15]);
            return Value(std::string(text));
        }
        default: break;
    }
    throw DbError(DbError::Kind::engine,
                  "A Jet field of type " + std::to_string(static_cast<int>(type)) + " has no fixed width");
}

}  // namespace korvel
