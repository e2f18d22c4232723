#include "records.hpp"

#include "categories.hpp"
#include "json_text.hpp"

namespace dizor {

#define DIZOR_READ(target, expr)                                                                   \
    do {                                                                                           \
        auto r_ = (expr);                                                                          \
        if (!r_) return r_.take_error();                                                           \
        target = std::move(*r_);                                                                   \
    } while (0)

namespace {

// Assigning into the record's existing strings reuses their buffers across rows.
Result<void> assign_text(const Statement& row, int col, std::string& out) {
    auto v = row.text_view(col);
    if (!v) return v.take_error();
    out.assign(*v);
    return {};
}

Result<void> assign_optional(const Statement& row, int col, std::optional<std::string>& out) {
    auto v = row.optional_text_view(col);
    if (!v) return v.take_error();
    if (!*v)
        out.reset();
    else if (out)
        out->assign(**v);
    else
        out.emplace(**v);
    return {};
}

} // namespace

namespace {

Result<void> assign_maker(const Statement& row, int col, std::string& out) {
    auto maker = row.optional_text_view(col);
    if (!maker) return maker.take_error();
    if (*maker)
        out.assign(**maker);
    else
        out = default_maker_category();
    return {};
}

// The model's stored columns: how each is read from a row and bound for an insert.
struct ModelColumn {
    const char* name;
    Result<void> (*read)(const Statement&, int, Model&);
    Param (*value)(const Model&);
};

// clang-format off
constexpr ModelColumn kModelColumns[] = {
    {"id", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.id); },
     [](const Model& m) { return Param(m.id); }},
    {"name", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.name); },
     [](const Model& m) { return Param(m.name); }},
    {"description", [](const Statement& r, int c, Model& m) { return assign_optional(r, c, m.description); },
     [](const Model& m) { return Param(m.description); }},
    {"category", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.category); },
     [](const Model& m) { return Param(m.category); }},
    {"extension", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.extension); },
     [](const Model& m) { return Param(m.extension); }},
    {"original_filename", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.original_filename); },
     [](const Model& m) { return Param(m.original_filename); }},
    {"file_path", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.file_path); },
     [](const Model& m) { return Param(m.file_path); }},
    {"thumbnail_path", [](const Statement& r, int c, Model& m) { return assign_optional(r, c, m.thumbnail_path); },
     [](const Model& m) { return Param(m.thumbnail_path); }},
    {"metadata", [](const Statement& r, int c, Model& m) { return assign_optional(r, c, m.metadata); },
     [](const Model& m) { return Param(m.metadata); }},
    {"maker_category", [](const Statement& r, int c, Model& m) { return assign_maker(r, c, m.maker_category); },
     [](const Model& m) { return Param(m.maker_category); }},
    {"created_at", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.created_at); },
     [](const Model& m) { return Param(m.created_at); }},
    {"updated_at", [](const Statement& r, int c, Model& m) { return assign_text(r, c, m.updated_at); },
     [](const Model& m) { return Param(m.updated_at); }},
};
// clang-format on

std::string joined_columns(const char* prefix) {
    std::string out;
    for (const auto& col : kModelColumns) {
        if (!out.empty()) out += ", ";
        out += prefix;
        out += col.name;
    }
    return out;
}

} // namespace

const std::string& model_select_list() {
    static const std::string list = joined_columns("m.");
    return list;
}

Result<ModelInserter> ModelInserter::prepare(Connection& conn) {
    static const std::string sql = [] {
        std::string values;
        for (std::size_t i = 1; i <= std::size(kModelColumns); ++i)
            values += (i > 1 ? ", ?" : "?") + std::to_string(i);
        return "INSERT INTO models (" + joined_columns("") + ") VALUES (" + values + ")";
    }();
    auto stmt = conn.prepare(sql);
    if (!stmt) return stmt.take_error();
    return ModelInserter(std::move(*stmt));
}

Result<void> ModelInserter::insert(const Model& m) {
    int index = 1;
    for (const auto& col : kModelColumns)
        if (auto r = stmt_.bind(index++, col.value(m)); !r) return r;
    auto done = stmt_.step();
    stmt_.reset();
    if (!done) return done.take_error();
    return {};
}

Result<void> insert_model(Connection& conn, const Model& m) {
    auto inserter = ModelInserter::prepare(conn);
    if (!inserter) return inserter.take_error();
    return inserter->insert(m);
}

Result<void> read_model_row(const Statement& row, Model& m, bool with_project) {
    int col = 0;
    for (const auto& column : kModelColumns)
        if (auto r = column.read(row, col++, m); !r) return r;
    if (!with_project) {
        m.project_id.reset();
        return {};
    }
    return assign_optional(row, col, m.project_id);
}

Result<Model> row_to_model(const Statement& row) {
    Model m;
    if (auto r = read_model_row(row, m, false); !r) return r.take_error();
    return m;
}

Result<Model> row_to_model_with_project(const Statement& row) {
    Model m;
    if (auto r = read_model_row(row, m, true); !r) return r.take_error();
    return m;
}

static std::optional<std::string> non_empty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

Result<Project> row_to_project(const Statement& row) {
    Project p;
    DIZOR_READ(p.folder_path, row.optional_text(4));
    DIZOR_READ(p.notes, row.optional_text(5));
    p.folder_path = non_empty(std::move(p.folder_path));
    p.notes = non_empty(std::move(p.notes));
    DIZOR_READ(p.id, row.text(0));
    DIZOR_READ(p.name, row.text(1));
    DIZOR_READ(p.created_at, row.text(2));
    DIZOR_READ(p.model_count, row.optional_integer(3));
    return p;
}

Result<Tag> row_to_tag(const Statement& row) {
    Tag t;
    DIZOR_READ(t.id, row.text(0));
    DIZOR_READ(t.name, row.text(1));
    return t;
}

Result<ModelFileRow> row_to_model_file(const Statement& row) {
    ModelFileRow f;
    DIZOR_READ(f.id, row.text(0));
    DIZOR_READ(f.file_path, row.text(1));
    DIZOR_READ(f.thumbnail_path, row.optional_text(2));
    return f;
}

#undef DIZOR_READ

namespace {

// Writes `"key":` with the separator that comes before every field but the first.
void key(std::string& out, const char* name, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out += name;
    out += "\":";
}

} // namespace

void serialize_model(const Model& m, std::string& out) {
    out.push_back('{');
    key(out, "id", true);
    append_json_string(out, m.id);
    key(out, "name");
    append_json_string(out, m.name);
    key(out, "description");
    append_json_optional(out, m.description);
    key(out, "category");
    append_json_string(out, m.category);
    key(out, "extension");
    append_json_string(out, m.extension);
    key(out, "original_filename");
    append_json_string(out, m.original_filename);
    key(out, "file_path");
    append_json_string(out, m.file_path);
    key(out, "thumbnail_path");
    append_json_optional(out, m.thumbnail_path);
    key(out, "metadata");
    append_json_optional(out, m.metadata);
    key(out, "maker_category");
    append_json_string(out, m.maker_category);
    key(out, "created_at");
    append_json_string(out, m.created_at);
    key(out, "updated_at");
    append_json_string(out, m.updated_at);
    key(out, "project_id");
    append_json_optional(out, m.project_id);
    out.push_back('}');
}

void serialize_project(const Project& p, std::string& out) {
    out.push_back('{');
    key(out, "id", true);
    append_json_string(out, p.id);
    key(out, "name");
    append_json_string(out, p.name);
    key(out, "created_at");
    append_json_string(out, p.created_at);
    key(out, "model_count");
    if (p.model_count)
        append_json_int(out, *p.model_count);
    else
        out += "null";
    key(out, "folder_path");
    append_json_optional(out, p.folder_path);
    key(out, "notes");
    append_json_optional(out, p.notes);
    out.push_back('}');
}

void serialize_tag(const Tag& t, std::string& out) {
    out.push_back('{');
    key(out, "id", true);
    append_json_string(out, t.id);
    key(out, "name");
    append_json_string(out, t.name);
    out.push_back('}');
}

void serialize_stats(const Stats& s, std::string& out) {
    out.push_back('{');
    key(out, "total_models", true);
    append_json_int(out, s.total_models);
    key(out, "total_projects");
    append_json_int(out, s.total_projects);
    key(out, "three_d_count");
    append_json_int(out, s.three_d_count);
    key(out, "laser_vector_count");
    append_json_int(out, s.laser_vector_count);
    key(out, "laser_raster_count");
    append_json_int(out, s.laser_raster_count);
    key(out, "other_count");
    append_json_int(out, s.other_count);
    out.push_back('}');
}

} // namespace dizor
