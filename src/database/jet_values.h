#pragma once
// The decoding of a Jet/ACE file's columns and fields: the type each Jet
// column is declared with in a survey file, and the value of a fixed-width
// field from the bytes a row stores. The reader program (korvel-jet-reader)
// decodes every row through these.

#include "database/engine.h"

#include <cstddef>
#include <optional>
#include <string>

namespace korvel {

// Jet's column types, by the codes a table definition stores.
enum class JetType {
    yes_no = 0x01,
    byte = 0x02,
    integer = 0x03,
    long_integer = 0x04,
    currency = 0x05,
    single = 0x06,
    double_ = 0x07,
    date_time = 0x08,
    binary = 0x09,
    text = 0x0a,
    ole = 0x0b,
    memo = 0x0c,
    replication_id = 0x0f,
    decimal = 0x10,
    attachment = 0x12,
};

// The type a Jet column is declared with in the survey file, or nothing
// for a column that cannot be copied (OLE objects, attachments, fixed
// binary). Text keeps its width in characters (`text_characters`).
std::optional<std::string> survey_type_for(JetType type, int text_characters);
// Why a column of that type is left out, for the note.
std::string skipped_kind(JetType type);

// The value of a fixed-width Jet field from its stored bytes (little-endian,
// as the file holds them): whole numbers stay whole, Single keeps single
// precision, Currency its four decimals, a Date/Time is the day number
// since 1899-12-30 with the time as its fraction (as the program stores
// it), Yes/No the program's boolean (see jet_yes_no), a Replication ID
// its "{8-4-4-4-12}" text. Throws DbError when the width does not fit the type.
Value jet_fixed_value(JetType type, const unsigned char* bytes, std::size_t size);
Value jet_yes_no(bool yes);

// The error for a part of a Jet file that cannot be read: "<what>: the file is damaged".
DbError jet_file_damaged(const std::string& what);

}  // namespace korvel
