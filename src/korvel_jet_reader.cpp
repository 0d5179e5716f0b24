// korvel-jet-reader: reads the Jet/ACE file named by its one argument
// through mdbtools and sends its tables to the converter on file
// descriptor 3, in the messages of database/jet_pipe.h. The converter starts
// it as a program of its own (never a copy of itself): a damaged file that
// crashes mdbtools or sends it round in circles ends here, and the
// converter reports it. The file is opened for reading only.
//
// Exit status: 0 the whole file was sent, 1 the file cannot be read (the
// reason was sent), 2 a usage error, 3 the converter has gone.

#include "database/jet_pipe.h"
#include "database/jet_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// mdbtools' header pulls in glib; it stays inside this program.
#include <mdbtools.h>

namespace {

using namespace korvel;

// The descriptor the converter reads from (stdout and stderr go elsewhere:
// mdbtools writes its warnings there).
constexpr int kPipe = 3;

// The file's tables through mdbtools.
class MdbReader {
public:
    struct Column {
        MdbColumn* column;
        JetType type;
    };
    MdbHandle* mdb = nullptr;
    std::vector<MdbCatalogEntry*> tables;
    std::size_t next = 0;
    MdbTableDef* table = nullptr;
    std::string table_name;
    std::vector<Column> columns;
    long long expected_rows = 0;
    long long rows = 0;
    std::vector<char> text;

    std::vector<std::string> notes;

    explicit MdbReader(const std::string& path);
    ~MdbReader() {
        if (table) mdb_free_tabledef(table);
        if (mdb) mdb_close(mdb);
    }
    MdbReader(const MdbReader&) = delete;
    MdbReader& operator=(const MdbReader&) = delete;
    bool next_table(StreamTable& out);
    bool next_row(std::vector<Value>& values);

    Value value_of(const Column& c) {
        MdbColumn* col = c.column;
        // A Yes/No field lives in the row's null mask: set is Yes.
        if (c.type == JetType::yes_no) return jet_yes_no(col->cur_value_len == 0);
        const int start = col->cur_value_start;
        const int size = col->cur_value_len;
        if (size == 0) return Value();
        if (start < 0 || size < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(size) > sizeof mdb->pg_buf)
            throw jet_file_damaged("A field of the table " + table_name + " lies outside its page");
        unsigned char* at = mdb->pg_buf + start;
        switch (c.type) {
            case JetType::text: {
                // Up to three bytes of UTF-8 for each stored byte.
                text.assign(static_cast<std::size_t>(size) * 3 + 4, '\0');
                mdb_unicode2ascii(mdb, reinterpret_cast<char*>(at), static_cast<std::size_t>(size), text.data(),
                                  text.size());
                return Value(std::string(text.data(), strnlen(text.data(), text.size())));
            }
            case JetType::memo: {
                if (size < MDB_MEMO_OVERHEAD) return Value(std::string());
                // The text may run over several pages: room for all of it.
                const auto stored = static_cast<std::size_t>(mdb_get_int32(mdb->pg_buf, start) & 0x00ffffff);
                const std::size_t page = static_cast<std::size_t>(mdb->fmt->pg_size);
                mdb_set_bind_size(mdb, (stored > page ? stored : page) * 3 + 16);
                char* s = mdb_col_to_string(mdb, mdb->pg_buf, start, MDB_MEMO, size);
                Value v(std::string(s ? s : ""));
                g_free(s);
                return v;
            }
            case JetType::decimal: {
                char* s = mdb_numeric_to_string(mdb, start, col->col_scale, col->col_prec);
                Value v(s ? std::strtod(s, nullptr) : 0.0);
                g_free(s);
                return v;
            }
            default: return jet_fixed_value(c.type, at, static_cast<std::size_t>(size));
        }
    }
};

MdbReader::MdbReader(const std::string& path) {
    // MDB_NOFLAGS: the file is opened for reading only.
    mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb) throw jet_file_damaged("The file " + path + " cannot be read as a Jet database");
    if (!mdb_read_catalog(mdb, MDB_TABLE)) throw jet_file_damaged("The table list of " + path + " cannot be read");
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry && entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) tables.push_back(entry);
    }
}

bool MdbReader::next_table(StreamTable& out) {
    MdbReader& m = *this;
    if (m.table) {
        mdb_free_tabledef(m.table);
        m.table = nullptr;
    }
    m.columns.clear();
    if (m.next >= m.tables.size()) return false;
    MdbCatalogEntry* entry = m.tables[m.next++];
    m.table_name = entry->object_name;
    m.table = mdb_read_table(entry);
    if (!m.table) throw jet_file_damaged("The table " + m.table_name + " cannot be read");
    if (!mdb_read_columns(m.table)) throw jet_file_damaged("The columns of the table " + m.table_name + " cannot be read");
    mdb_rewind_table(m.table);

    out = StreamTable{};
    out.name = m.table_name;
    // Jet 4 and later keep text widths in bytes of two-byte characters.
    const bool two_byte_text = m.mdb->f->jet_version != MDB_VER_JET3;
    for (unsigned int i = 0; i < m.table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(m.table->columns, i));
        const auto type = static_cast<JetType>(col->col_type);
        const int characters = two_byte_text ? col->col_size / 2 : col->col_size;
        const auto declared = survey_type_for(type, characters);
        if (!declared) {
            m.notes.push_back("The column " + std::string(col->name) + " of the table " + m.table_name + " holds " +
                             skipped_kind(type) + " and was not copied.");
            continue;
        }
        m.columns.push_back({col, type});
        out.columns.push_back({col->name, *declared});
    }
    if (out.columns.empty())
        m.notes.push_back("The table " + m.table_name + " has no column that could be copied and was left out.");
    m.expected_rows = m.table->num_rows;
    m.rows = 0;
    out.row_count = m.expected_rows;
    return true;
}

bool MdbReader::next_row(std::vector<Value>& values) {
    MdbReader& m = *this;
    if (!m.table) return false;
    if (!mdb_fetch_row(m.table)) {
        // mdbtools passes over a page it cannot read: the rows it held are missing.
        if (m.rows < m.expected_rows)
            throw jet_file_damaged("The table " + m.table_name + " gave " + std::to_string(m.rows) + " of its " +
                          std::to_string(m.expected_rows) + " rows");
        return false;
    }
    ++m.rows;
    values.resize(m.columns.size());
    for (std::size_t i = 0; i < m.columns.size(); ++i) values[i] = m.value_of(m.columns[i]);
    return true;
}

// The whole file into the pipe.
int serve_jet_file(const std::string& path) {
    JetPipeWriter out(kPipe);
    try {
        try {
            MdbReader reader(path);
            out.opened(static_cast<std::uint32_t>(reader.tables.size()));
            StreamTable table;
            std::vector<Value> row;
            std::size_t noted = 0;
            while (reader.next_table(table)) {
                for (; noted < reader.notes.size(); ++noted) out.note(reader.notes[noted]);
                out.table(table);
                while (reader.next_row(row)) out.row(row);
                out.end_of_table();
            }
            out.done();
            return 0;
        } catch (const std::exception& e) {
            out.failed(e.what());
            return 1;
        }
    } catch (const JetPipeClosed&) {
        return 3;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: korvel-jet-reader FILE (started by the conversion of a Jet/ACE database, which\n"
                   "reads its output on file descriptor 3)\n", stderr);
        return 2;
    }
    return serve_jet_file(argv[1]);
}
