/*
 * Ties each record type to its database columns through one constant table per type. The select
 * lists, inserts, row readers and JSON writers all take their fields from these tables, so a field
 * is added or moved in one place. Rows are read by position, which means a reader fits only a
 * statement built from the list of the same table.
 */
#include "records.hpp"

#include "column_table.hpp"

namespace dizor {

namespace {

using namespace columns;

// The column tables. A field's place is its place in the JSON and in the select list.

constexpr Field<Model> kModelFields[] = {
    {"id", &Model::id},
    {"name", &Model::name},
    {"description", &Model::description},
    {"category", &Model::category},
    {"extension", &Model::extension},
    {"original_filename", &Model::original_filename},
    {"file_path", &Model::file_path},
    {"thumbnail_path", &Model::thumbnail_path},
    {"metadata", &Model::metadata},
    {"maker_category", &Model::maker_category, Rule::null_is_default_maker},
    {"created_at", &Model::created_at},
    {"updated_at", &Model::updated_at},
    // A model in several projects is listed once, with one of them.
    {"project_id", &Model::project_id, Rule::as_stored,
     "(SELECT pm2.project_id FROM project_models pm2 WHERE pm2.model_id = m.id LIMIT 1)"},
};
// The project subquery names m.id, so a statement using this list must call the table m, as in
// "FROM models m".
constexpr Table<Model> kModels{"models", "m", kModelFields};

// The model count is worked out from the links when the row is read, through p.id, so queries must
// call the table p.
constexpr Field<Project> kProjectFields[] = {
    {"id", &Project::id},
    {"name", &Project::name},
    {"created_at", &Project::created_at},
    {"model_count", &Project::model_count, Rule::as_stored,
     "(SELECT COUNT(*) FROM project_models pm WHERE pm.project_id = p.id)"},
    {"folder_path", &Project::folder_path, Rule::empty_is_none},
    {"notes", &Project::notes, Rule::empty_is_none},
};
constexpr Table<Project> kProjects{"projects", "p", kProjectFields};

constexpr Field<Tag> kTagFields[] = {
    {"id", &Tag::id},
    {"name", &Tag::name},
};
constexpr Table<Tag> kTags{"tags", "t", kTagFields};

constexpr Field<ModelFileRow> kModelFileFields[] = {
    {"id", &ModelFileRow::id},
    {"file_path", &ModelFileRow::file_path},
    {"thumbnail_path", &ModelFileRow::thumbnail_path},
};
// A narrow second view of the models table, for deletes that need only the id and the two paths.
constexpr Table<ModelFileRow> kModelFiles{"models", "m", kModelFileFields};

} // namespace

// Built on first use because other sources call this while their own global strings are being
// initialised; a global here might not be constructed yet. The tables are compile-time constants,
// so they are ready by then. The returned references stay valid for later callers.
const std::string& model_select_list(bool with_project) {
    static const std::string with = select_list(kModels, true);
    static const std::string without = select_list(kModels, false);
    return with_project ? with : without;
}

const std::string& project_select_list() {
    static const std::string list = select_list(kProjects, true);
    return list;
}

const std::string& tag_select_list() {
    static const std::string list = select_list(kTags, true);
    return list;
}

const std::string& model_file_select_list() {
    static const std::string list = select_list(kModelFiles, true);
    return list;
}

// The SQL text is the same for all connections and is built once; the statement belongs to the
// given connection, so each inserter prepares its own.
Result<ModelInserter> ModelInserter::prepare(Connection& conn) {
    static const std::string sql = insert_sql(kModels, "INSERT");
    auto stmt = conn.prepare(sql);
    if (!stmt) return stmt.take_error();
    return ModelInserter(std::move(*stmt));
}

// Uses the statement prepared above again for each model, which spares a long import from
// preparing the same SQL per row.
Result<void> ModelInserter::insert(const Model& m) {
    return insert_bound(stmt_, kModels, m);
}

Result<void> insert_model(Connection& conn, const Model& m) {
    return insert_record(conn, kModels, "INSERT", m);
}

Result<void> insert_project(Connection& conn, const Project& p) {
    return insert_record(conn, kProjects, "INSERT", p);
}

// A tag that clashes with a unique value is skipped without an error, so success does not prove
// that t.id was stored; a caller that needs the id must read it back.
Result<void> insert_tag_unless_named(Connection& conn, const Tag& t) {
    return insert_record(conn, kTags, "INSERT OR IGNORE", t);
}

// The flag must be the one given to model_select_list for this statement, as it decides whether a
// project column is expected. get_models passes false when it fills in the project from its own
// pass over the links.
Result<void> read_model_row(const Statement& row, Model& m, bool with_project) {
    return read_record(row, kModels, m, with_project);
}

Result<Model> row_to_model(const Statement& row) {
    Model m;
    if (auto r = read_model_row(row, m, false); !r) return r.take_error();
    return m;
}

Result<Project> row_to_project(const Statement& row) {
    return read_new_record(row, kProjects);
}

Result<Tag> row_to_tag(const Statement& row) {
    return read_new_record(row, kTags);
}

Result<ModelFileRow> row_to_model_file(const Statement& row) {
    return read_new_record(row, kModelFiles);
}

// Keys follow the order of kModelFields, so moving an entry there changes the replies as well as
// the select list.
void serialize_model(const Model& m, std::string& out) {
    write_json(kModels, m, out);
}

void serialize_project(const Project& p, std::string& out) {
    write_json(kProjects, p, out);
}

void serialize_tag(const Tag& t, std::string& out) {
    write_json(kTags, t, out);
}

} // namespace dizor
