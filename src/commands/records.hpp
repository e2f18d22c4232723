#pragma once
// The records the catalogue answers: their select lists, row readers, inserts and JSON writers.
#include "base/result.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dizor {

struct Model {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string category;
    std::string extension;
    std::string original_filename;
    std::string file_path;
    std::optional<std::string> thumbnail_path;
    std::optional<std::string> metadata;
    std::string maker_category;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> project_id;
};

struct Project {
    std::string id;
    std::string name;
    std::string created_at;
    std::optional<std::int64_t> model_count;
    std::optional<std::string> folder_path; // never the empty text
    std::optional<std::string> notes;       // never the empty text
};

struct Tag {
    std::string id;
    std::string name;
};

// What deleting a model, alone or with its project, reads of it.
struct ModelFileRow {
    std::string id;
    std::string file_path;
    std::optional<std::string> thumbnail_path;
};

// Each record has one column table (column_table.hpp; the tables are in records.cpp) naming
// its fields in the order of its JSON: from it come the select lists, the row readers, the
// inserts and the JSON writers, so a column is added in one place. The select lists name each table by the alias given
// (models m, projects p, tags t); a query writes its FROM clause with that alias.

// The model's stored columns, "m.id, m.name, …, m.updated_at"; with the project, the id of
// a project the model is in follows them (a look-up per row), read by read_model_row when
// asked to.
const std::string& model_select_list(bool with_project = false);
// A project's columns with its model count, "p.id, …".
const std::string& project_select_list();
// "t.id, t.name"
const std::string& tag_select_list();
// "m.id, m.file_path, m.thumbnail_path"
const std::string& model_file_select_list();

// INSERT INTO models with every stored column, bound from the record.
Result<void> insert_model(Connection& conn, const Model& m);

// The same insert prepared once for many models (an archive's entries).
class ModelInserter {
  public:
    static Result<ModelInserter> prepare(Connection& conn);
    Result<void> insert(const Model& m);

  private:
    explicit ModelInserter(Statement stmt) : stmt_(std::move(stmt)) {}
    Statement stmt_;
};

// The project's stored columns; a folder or notes it has none of are stored as ''.
Result<void> insert_project(Connection& conn, const Project& p);
// A tag whose name is taken already is left as it is.
Result<void> insert_tag_unless_named(Connection& conn, const Tag& t);

// Row readers, each of its own select list: the first column that fails to convert is the
// result. read_model_row fills an existing record, whose buffers a long listing reuses;
// without the project, the record's project id is cleared.
Result<void> read_model_row(const Statement& row, Model& m, bool with_project);
Result<Model> row_to_model(const Statement& row);
Result<Project> row_to_project(const Statement& row);
Result<Tag> row_to_tag(const Statement& row);
Result<ModelFileRow> row_to_model_file(const Statement& row);

// Reads every row of a started query. A row whose values do not convert is left out; a
// database error while stepping (a damaged page, an I/O error) is the answer, never the part
// of the list read before it.
template <class Reader>
auto collect_query_rows(Statement& stmt, Reader reader)
    -> Result<std::vector<std::decay_t<decltype(*reader(stmt))>>> {
    std::vector<std::decay_t<decltype(*reader(stmt))>> out;
    auto walked = stmt.for_each_row([&](const Statement& row) {
        if (auto rec = reader(row)) out.push_back(std::move(*rec));
    });
    stmt.reset();
    if (!walked) return walked.take_error();
    return out;
}

// Prepares and binds a list query and collects its rows, with the rules of collect_query_rows.
template <class Reader>
auto query_rows(Connection& conn, std::string_view sql, std::initializer_list<Param> params,
                Reader reader) -> decltype(collect_query_rows(std::declval<Statement&>(), reader)) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return stmt.take_error();
    if (auto r = stmt->bind_all(params); !r) return r.take_error();
    return collect_query_rows(*stmt, reader);
}

// Streams every model row that converts to `each(const Model&)`, with the rules of
// collect_query_rows; one record is reused, so a long listing holds no list. A failed step
// ends the walk with its error, after the rows already handed on.
// `each` may take the record as `Model&` to complete it before passing it on.
template <class Each>
Result<void> for_each_model_row(Statement& stmt, bool with_project, Each each) {
    Model m;
    auto walked = stmt.for_each_row([&](const Statement& row) {
        if (read_model_row(row, m, with_project)) each(m);
    });
    stmt.reset();
    return walked;
}

// The record as a JSON object, its keys the column table's names.
void serialize_model(const Model& m, std::string& out);
void serialize_project(const Project& p, std::string& out);
void serialize_tag(const Tag& t, std::string& out);

} // namespace dizor
