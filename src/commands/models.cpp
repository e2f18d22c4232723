#include "models.hpp"

#include "base/file_system.hpp"
#include "base/staged_file.hpp"
#include "categories.hpp"
#include "clock_ids.hpp"
#include "first_projects.hpp"
#include "vault_session.hpp"

#include <filesystem>
#include <sqlite3.h>

namespace dizor {

namespace fs = std::filesystem;

namespace {

// No DISTINCT: a model's id is its primary key and each link pair is unique, so the joins
// never repeat a model, and the sort DISTINCT needs made a full listing several times slower.
std::string models_base(bool project_per_row) {
    return "SELECT " + model_select_list(project_per_row) + " FROM models m";
}

const std::string kGetModel = "SELECT " + model_select_list() + " FROM models m WHERE m.id = ?1";

const std::string kRecentModels =
    "SELECT " + model_select_list() + " FROM models m ORDER BY m.created_at DESC LIMIT ?1";

// The search is literal: LIKE's wildcards and the escape character itself match only themselves.
std::string escape_like(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

ModelQuery build_models_query(const ModelFilter& f) {
    struct Filter {
        const std::optional<std::string>& arg;
        const char* join;
        const char* condition; // "?N" follows; the search names N twice
        bool search;
    };
    const Filter filters[] = {
        {f.project_id, " JOIN project_models pm ON pm.model_id = m.id", "pm.project_id = ?", false},
        {f.tag_id, " JOIN model_tags mt ON mt.model_id = m.id", "mt.tag_id = ?", false},
        {f.category, nullptr, "m.category = ?", false},
        {f.extension, nullptr, "m.extension = ?", false},
        {f.maker_category, nullptr, "m.maker_category = ?", false},
        {f.search, nullptr, nullptr, true},
    };
    ModelQuery q;
    // A link filter narrows the listing before any model is read, so a search of the links per
    // listed model costs less than reading every link; otherwise every model is listed or
    // tested, and one pass over the links serves them all.
    q.project_per_row = f.project_id || f.tag_id;
    q.sql = models_base(q.project_per_row);
    std::string joins, where;
    for (const auto& filter : filters) {
        if (!filter.arg) continue;
        if (filter.join) joins += filter.join;
        const std::string n = std::to_string(q.values.size() + 1);
        if (!where.empty()) where += " AND ";
        if (filter.search) {
            where += "(m.name LIKE ?" + n + " ESCAPE '\\' OR m.original_filename LIKE ?" + n +
                     " ESCAPE '\\')";
            q.values.push_back(escape_like(*filter.arg).insert(0, 1, '%') + '%');
        } else {
            where += filter.condition + n;
            q.values.push_back(*filter.arg);
        }
    }
    q.sql += joins;
    if (!where.empty()) q.sql += " WHERE " + where;
    // Equal times (all models of one archive) list the later inserted first, whichever way
    // the rows are reached; the created_at index holds that order already.
    q.sql += " ORDER BY m.created_at DESC, m.rowid DESC";
    return q;
}

Result<void> get_models(VaultSession& session, const ModelFilter& filter,
                        const std::function<void(const Model&)>& each) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // A pattern over SQLite's limit fails the statement, though it is no damage: nothing can
    // match so long a text, so the list is empty.
    if (filter.search && escape_like(*filter.search).size() + 2 >
                             static_cast<std::size_t>(
                                 sqlite3_limit(conn->raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)))
        return {};
    const ModelQuery q = build_models_query(filter);
    auto stmt = conn->prepare(q.sql);
    if (!stmt) return stmt.take_error();
    for (std::size_t i = 0; i < q.values.size(); ++i) {
        if (auto r = stmt->bind(static_cast<int>(i + 1), q.values[i]); !r) return r;
    }
    if (q.project_per_row) return for_each_model_row(*stmt, true, each);
    auto projects = FirstProjects::read(*conn);
    if (!projects) return projects.take_error();
    std::string_view project;
    return for_each_model_row(*stmt, false, [&](Model& m) {
        switch (projects->find(m.id, project)) {
        case FirstProjects::Found::none:
            m.project_id.reset();
            break;
        case FirstProjects::Found::project:
            if (m.project_id)
                m.project_id->assign(project);
            else
                m.project_id.emplace(project);
            break;
        case FirstProjects::Found::unreadable:
            return; // as the row whose project column does not convert
        }
        each(m);
    });
}

Result<std::vector<Model>> get_models(VaultSession& session, const ModelFilter& filter) {
    std::vector<Model> out;
    auto r = get_models(session, filter, [&](const Model& m) { out.push_back(m); });
    if (!r) return r.take_error();
    return out;
}

Result<Model> get_model(VaultSession& session, const std::string& id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->query_row(kGetModel, {id}, row_to_model);
}

Result<std::vector<Model>> get_recent_models(VaultSession& session, std::int64_t limit) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return query_rows(*conn, kRecentModels, {limit}, row_to_model);
}

Result<Model> update_model(VaultSession& session, const std::string& id, const std::string& name,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& maker_category) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    const std::string now = now_timestamp();
    const std::string maker = maker_category ? *maker_category : default_maker_category();
    auto r = conn->execute("UPDATE models SET name = ?1, description = ?2, maker_category = ?3, "
                           "updated_at = ?4 WHERE id = ?5",
                           {name, description, maker, now, id});
    if (!r) return r.take_error();
    return get_model(session, id);
}

namespace {

// The file taken out of its place until the commit, under a staged name beside itself: a
// kill before the commit leaves it there, where no clean-up of staged files looks.
Result<std::optional<StagedFile>> set_aside(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::optional<StagedFile>{};
    return StagedFile::set_aside(*path, fs::path(*path).parent_path());
}

// Back where it was; when something took its name meanwhile, beside it, never lost.
Result<void> put_back(std::optional<StagedFile>& aside, const std::string& path) {
    if (!aside) return {};
    if (auto r = aside->place(path, false); !r) {
        if (auto kept = aside->place(path + ".restored", false); !kept)
            return fail("Could not put " + path + " back: " + r.error());
    }
    return {};
}

} // namespace

Result<void> delete_model_with_files(Connection& conn, const ModelFileRow& model) {
    // The row and the files go together: the files are set aside before the commit and removed
    // after it, and a commit that fails (a full or read-only disk) puts them back. A file that
    // cannot be moved keeps the row, so a retry finds it.
    auto tx = Transaction::begin(conn);
    if (!tx) return tx.take_error();
    if (auto r = conn.execute("DELETE FROM models WHERE id = ?1", {model.id}); !r) return r;
    auto thumbnail = set_aside(model.thumbnail_path);
    if (!thumbnail) return thumbnail.take_error();
    auto file = set_aside(model.file_path);
    if (!file) {
        (void)put_back(*thumbnail, *model.thumbnail_path);
        return file.take_error();
    }
    if (auto r = tx->commit(); !r) {
        auto back = put_back(*file, model.file_path);
        if (model.thumbnail_path) (void)put_back(*thumbnail, *model.thumbnail_path);
        return back ? r : fail(r.error() + "; " + back.error());
    }
    return {}; // the set-aside files go with their guards
}

Result<void> delete_model(VaultSession& session, const std::string& id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    auto model =
        conn->query_row("SELECT " + model_file_select_list() + " FROM models m WHERE m.id = ?1",
                        {id}, row_to_model_file);
    if (!model) return model.take_error();
    return delete_model_with_files(*conn, *model);
}

Result<void> link_model_to_project(Connection& conn, const std::string& project_id,
                                   const std::string& model_id) {
    return conn.execute(kLinkModelToProject, {new_id(), project_id, model_id});
}

} // namespace dizor
