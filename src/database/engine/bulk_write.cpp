// A write run for many rows, held and sent together where the engine gains
// by it (see bulk_write.h).

#include "database/engine/bulk_write.h"

#include "database/engine/engine_impl.h"

#include <vector>

namespace korvel {

// State shared by the methods: the database's impl, the generation seen at construction, the bulk
// cursor and each parameter's declared type.
struct BulkWrite::Impl {
    std::shared_ptr<Database::Impl> db;
    long long generation = 0;
    std::unique_ptr<engine::Cursor> cursor;
    std::vector<ColumnType> param_types;

    // Every method passes through here, so a write whose database closed or reopened since
    // construction throws kind closed instead of using its cursor.
    engine::Cursor& live() {
        if (!cursor || !db->db || generation != db->generation)
            throw DbError(DbError::Kind::closed, "The statement's database is closed");
        return *cursor;
    }
    ColumnType type_of(int index) const {
        // An index outside 1..size falls back to other; with two types, index 3 gives other.
        const auto k = static_cast<std::size_t>(index - 1);
        return index >= 1 && k < param_types.size() ? param_types[k] : ColumnType::other;
    }
};

BulkWrite::BulkWrite(Database& db, std::string_view sql) : impl_(std::make_unique<Impl>()) {
    Impl& w = *impl_;
    w.db = db.impl_for_engine();
    w.db->require_open();
    w.generation = w.db->generation;
    const std::string translated = w.db->translate(sql);
    w.cursor = w.db->db->prepare_bulk_write(translated);
    if (!w.cursor) throw DbError(DbError::Kind::engine, "An empty statement");
    // Types are read from the translated text, so they follow the cursor's numbering.
    w.param_types = w.db->parameter_types(translated);
}

BulkWrite::~BulkWrite() = default;

BulkWrite& BulkWrite::bind(int index, std::string_view v) {
    impl_->live().bind_text(index, v);
    return *this;
}

BulkWrite& BulkWrite::bind(int index, long long v) {
    impl_->live().bind_long(index, v);
    return *this;
}

BulkWrite& BulkWrite::bind(int index, double v) {
    // Rounding through float gives the value a SINGLE column holds: 0.1 becomes 0.100000001490116.
    if (impl_->type_of(index) == ColumnType::single) v = static_cast<double>(static_cast<float>(v));
    impl_->live().bind_double(index, v);
    return *this;
}

BulkWrite& BulkWrite::bind(int index, const Value& v) {
    bind_value(impl_->live(), index, v, impl_->type_of(index));
    return *this;
}

void BulkWrite::execute() {
    engine::Cursor& c = impl_->live();
    // Steps to the end, discarding any rows.
    while (c.step()) {
    }
    c.reset();
    c.clear_bindings();
    // Counted on each run, even when the engine only holds the rows.
    ++impl_->db->data_version;
}

void BulkWrite::finish() {
    // Called only for its check, so a closed database throws before any held rows are written.
    impl_->live();
    impl_->db->db->write_held_rows();
}

}  // namespace korvel
