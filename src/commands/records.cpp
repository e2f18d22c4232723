#include "records.hpp"

#include "categories.hpp"
#include "json_text.hpp"

#include <span>
#include <variant>

namespace dizor {

namespace {

// How a column's stored value stands in the record.
enum class Rule {
    as_stored,
    empty_is_none,         // '' (the column's default) is none in the record and its JSON
    null_is_default_maker, // a NULL reads as the default maker category
};

// One field of a record: its column, which is also its JSON key, and the member it fills.
template <class R> struct Field {
    const char* name;
    std::variant<std::string R::*, std::optional<std::string> R::*,
                 std::optional<std::int64_t> R::*>
        member;
    Rule rule = Rule::as_stored;
    // Set: the field is no column of the table but this expression, selected by the queries
    // that ask for the record's derived fields and never inserted.
    const char* expression = nullptr;
};

template <class R> struct Table {
    const char* name;
    const char* alias; // in the select lists
    std::span<const Field<R>> fields;
};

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
constexpr Table<Model> kModels{"models", "m", kModelFields};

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
constexpr Table<ModelFileRow> kModelFiles{"models", "m", kModelFileFields};

// Whether a field is read and written where the derived fields are (or are not) asked for.
template <class R> bool selected(const Field<R>& f, bool derived) {
    return derived || !f.expression;
}

template <class R> std::string select_list(const Table<R>& table, bool derived) {
    std::string out;
    for (const auto& f : table.fields) {
        if (!selected(f, derived)) continue;
        if (!out.empty()) out += ", ";
        if (f.expression) {
            out += f.expression;
            out += " AS ";
        } else {
            out += table.alias;
            out += '.';
        }
        out += f.name;
    }
    return out;
}

template <class R> std::string insert_sql(const Table<R>& table, const char* verb) {
    std::string columns, values;
    int n = 0;
    for (const auto& f : table.fields) {
        if (f.expression) continue;
        if (n++) {
            columns += ", ";
            values += ", ";
        }
        columns += f.name;
        values += '?';
        values += std::to_string(n);
    }
    return std::string(verb) + " INTO " + table.name + " (" + columns + ") VALUES (" + values + ")";
}

// Assigning into the record's existing strings reuses their buffers across rows.
Result<void> read_value(const Statement& row, int col, Rule rule, std::string& out) {
    if (rule == Rule::null_is_default_maker) {
        auto v = row.optional_text_view(col);
        if (!v) return v.take_error();
        if (*v)
            out.assign(**v);
        else
            out = default_maker_category();
        return {};
    }
    auto v = row.text_view(col);
    if (!v) return v.take_error();
    out.assign(*v);
    return {};
}

Result<void> read_value(const Statement& row, int col, Rule rule, std::optional<std::string>& out) {
    auto v = row.optional_text_view(col);
    if (!v) return v.take_error();
    if (!*v || (rule == Rule::empty_is_none && (*v)->empty()))
        out.reset();
    else if (out)
        out->assign(**v);
    else
        out.emplace(**v);
    return {};
}

Result<void> read_value(const Statement& row, int col, Rule, std::optional<std::int64_t>& out) {
    auto v = row.optional_integer(col);
    if (!v) return v.take_error();
    out = *v;
    return {};
}

// Reads the fields of select_list(table, derived) in its order; unread derived fields are
// cleared.
template <class R>
Result<void> read_record(const Statement& row, const Table<R>& table, R& rec, bool derived) {
    int col = 0;
    for (const auto& f : table.fields) {
        if (!selected(f, derived)) {
            std::visit([&](auto member) { rec.*member = {}; }, f.member);
            continue;
        }
        auto r = std::visit([&](auto member) { return read_value(row, col, f.rule, rec.*member); },
                            f.member);
        if (!r) return r;
        ++col;
    }
    return {};
}

template <class R> Result<R> read_new_record(const Statement& row, const Table<R>& table) {
    R rec;
    if (auto r = read_record(row, table, rec, true); !r) return r.take_error();
    return rec;
}

Param stored_value(Rule, const std::string& v) {
    return Param(v);
}
Param stored_value(Rule rule, const std::optional<std::string>& v) {
    if (!v && rule == Rule::empty_is_none) return Param("");
    return Param(v);
}
Param stored_value(Rule, const std::optional<std::int64_t>& v) {
    return v ? Param(*v) : Param(nullptr);
}

template <class R> Result<void> bind_record(Statement& stmt, const Table<R>& table, const R& rec) {
    int index = 1;
    for (const auto& f : table.fields) {
        if (f.expression) continue;
        const Param value =
            std::visit([&](auto member) { return stored_value(f.rule, rec.*member); }, f.member);
        if (auto r = stmt.bind(index++, value); !r) return r;
    }
    return {};
}

Result<void> step_once(Statement& stmt) {
    auto done = stmt.step();
    stmt.reset();
    if (!done) return done.take_error();
    return {};
}

template <class R>
Result<void> insert_record(Connection& conn, const Table<R>& table, const char* verb,
                           const R& rec) {
    auto stmt = conn.prepare(insert_sql(table, verb));
    if (!stmt) return stmt.take_error();
    if (auto r = bind_record(*stmt, table, rec); !r) return r;
    return step_once(*stmt);
}

void write_value(std::string& out, const std::string& v) {
    append_json_string(out, v);
}
void write_value(std::string& out, const std::optional<std::string>& v) {
    append_json_optional(out, v);
}
void write_value(std::string& out, const std::optional<std::int64_t>& v) {
    if (v)
        append_json_int(out, *v);
    else
        out += "null";
}

template <class R> void write_json(const Table<R>& table, const R& rec, std::string& out) {
    out.push_back('{');
    for (const auto& f : table.fields) {
        append_json_key(out, f.name, &f == table.fields.data());
        std::visit([&](auto member) { write_value(out, rec.*member); }, f.member);
    }
    out.push_back('}');
}

} // namespace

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

Result<ModelInserter> ModelInserter::prepare(Connection& conn) {
    static const std::string sql = insert_sql(kModels, "INSERT");
    auto stmt = conn.prepare(sql);
    if (!stmt) return stmt.take_error();
    return ModelInserter(std::move(*stmt));
}

Result<void> ModelInserter::insert(const Model& m) {
    if (auto r = bind_record(stmt_, kModels, m); !r) {
        stmt_.reset();
        return r;
    }
    return step_once(stmt_);
}

Result<void> insert_model(Connection& conn, const Model& m) {
    return insert_record(conn, kModels, "INSERT", m);
}

Result<void> insert_project(Connection& conn, const Project& p) {
    return insert_record(conn, kProjects, "INSERT", p);
}

Result<void> insert_tag_unless_named(Connection& conn, const Tag& t) {
    return insert_record(conn, kTags, "INSERT OR IGNORE", t);
}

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
