/*
 * Keeps a project's row, its links to models and its folder in the vault in step. The session
 * functions fetch the connection first and pass on its error; the folder helpers work on a
 * connection the caller already has. Deleting is the step with the strictest order: models found
 * in no other project, then the app's files, then the row with the file records in one
 * transaction, and last the emptied folders. Imports enter through the target function, which
 * makes sure of the folder before naming where to write.
 */
#include "projects.hpp"

#include "base/file_system.hpp"
#include "clock_ids.hpp"
#include "extracted_files.hpp"
#include "models.hpp"
#include "vault_session.hpp"

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace dizor {

namespace fs = std::filesystem;

namespace {

const std::string kProjectQuery = "SELECT " + project_select_list() + " FROM projects p";

// The join finds models linked to this project and the count covers links to all projects, so a
// count of 1 means this project alone. A model in two projects counts 2 and survives the delete.
const std::string kSoleModelsOfProject =
    "SELECT " + model_file_select_list() +
    " FROM models m JOIN project_models pm ON pm.model_id = m.id WHERE pm.project_id = ?1"
    " AND (SELECT COUNT(*) FROM project_models p2 WHERE p2.model_id = m.id) = 1";

const std::string kProjectModels = "SELECT " + model_select_list() +
                                   " FROM models m"
                                   " JOIN project_models pm ON pm.model_id = m.id"
                                   " WHERE pm.project_id = ?1 ORDER BY m.created_at DESC";

constexpr const char* kProjectSubfolders[] = {"files", "images", "documentation"};

// Failures are dropped here; prepare_project_target makes "files" again and reports its failure,
// as an import cannot do without it.
void make_project_subfolders(const fs::path& folder) {
    for (const char* sub : kProjectSubfolders)
        (void)make_dirs(folder / sub);
}

// Removes the project's folders that are left empty, deepest first. Files stay: those a model
// still names, and those the app did not write or that were changed since.
void remove_empty_project_folders(const fs::path& folder) {
    // The error-code forms end the walk at the first failure instead of throwing; folders gathered
    // so far are still tried.
    std::error_code ec;
    std::vector<fs::path> dirs;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate code, so an entry that cannot be examined does not end the walk. is_directory
        // follows links, hence the second test that leaves out links to folders.
        std::error_code sec;
        if (it->is_directory(sec) && !it->is_symlink(sec)) dirs.push_back(it->path());
    }
    // The walk lists a folder before what it holds, so "a", "a/b" is taken backwards: b goes first
    // and may leave a empty. rmdir refuses a folder that still holds something, which is what
    // protects the remaining files.
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
        (void)::rmdir(d->c_str());
    (void)::rmdir(folder.c_str());
}

} // namespace

// The folder is named by id, so a rename never moves it, and it is made before the row, so no row
// is inserted when the folder cannot be made.
Result<Project> create_project(VaultSession& session, const std::string& name) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    const std::string id = new_id();
    const std::string created_at = now_timestamp();
    const fs::path folder = fs::path(get_vault_path(session)) / "projects" / id;
    if (auto r = make_dirs(folder); !r) return r.take_error();
    make_project_subfolders(folder);
    const std::string folder_text = path_text(folder);
    Project p{id, name, created_at, 0, folder_text, std::nullopt};
    if (auto r = insert_project(*conn, p); !r) return r.take_error();
    return p;
}

Result<std::vector<Project>> get_projects(VaultSession& session) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return query_rows(*conn, kProjectQuery + " ORDER BY p.created_at DESC", {}, row_to_project);
}

Result<Project> get_project(VaultSession& session, const std::string& id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->query_row(kProjectQuery + " WHERE p.id = ?1", {id}, row_to_project);
}

Result<Project> update_project(VaultSession& session, const std::string& id,
                               const std::string& name) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // An UPDATE that matches no row is no error in SQL, so an unknown id can only show in the read
    // that follows.
    if (auto r = conn->execute("UPDATE projects SET name = ?1 WHERE id = ?2", {name, id}); !r)
        return r.take_error();
    return get_project(session, id);
}

Result<void> delete_project(VaultSession& session, const std::string& id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // The whole list is read before the first delete. Each model is then deleted in its own
    // transaction, so those already gone stay gone when a later one fails, and a retry's list no
    // longer has them.
    auto sole_models = query_rows(*conn, kSoleModelsOfProject, {id}, row_to_model_file);
    if (!sole_models) return sole_models.take_error();
    std::string folder; // none recorded, or no such project
    // A missing row is let through: the folder stays empty, the folder steps are skipped and the
    // DELETE matches nothing, so a repeated delete can still succeed.
    if (auto f =
            conn->query_text("SELECT COALESCE(folder_path, '') FROM projects WHERE id = ?1", {id}))
        folder = std::move(*f);
    else if (f.error() != kNoRows)
        return f.take_error();

    // A model whose file cannot be removed stops the delete with the project still there, so
    // that a retry goes on from it.
    for (const auto& m : *sole_models)
        if (auto r = delete_model_with_files(*conn, m); !r) return r;
    // The files first, their records with the row: a stop between leaves records of files
    // that are gone, which a retry passes by.
    if (!folder.empty())
        if (auto r = remove_app_files_below(*conn, folder); !r) return r;
    // Begun only now because delete_model_with_files begins transactions on this same connection,
    // and SQLite does not nest them. The row and the file records go in one commit, so neither is
    // left without the other.
    auto tx = Transaction::begin(*conn);
    if (!tx) return tx.take_error();
    if (auto r = conn->execute("DELETE FROM projects WHERE id = ?1", {id}); !r) return r;
    if (!folder.empty())
        if (auto r = forget_extracted_files_below(*conn, folder); !r) return r;
    if (auto r = tx->commit(); !r) return r;
    // Only after the commit, so a failed one leaves the folders alone. Folders that remain do not
    // turn the delete into an error.
    if (!folder.empty()) remove_empty_project_folders(folder);
    return {};
}

// Linking a pair that is already linked is ignored and counts as success; the fresh id is then
// unused.
Result<void> add_model_to_project(VaultSession& session, const std::string& project_id,
                                  const std::string& model_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->execute(
        "INSERT OR IGNORE INTO project_models (id, project_id, model_id) VALUES (?1, ?2, ?3)",
        {new_id(), project_id, model_id});
}

// Only the link goes: the model's row and files stay, even when this was its last project.
Result<void> remove_model_from_project(VaultSession& session, const std::string& project_id,
                                       const std::string& model_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->execute("DELETE FROM project_models WHERE project_id = ?1 AND model_id = ?2",
                         {project_id, model_id});
}

Result<std::vector<Model>> get_project_models(VaultSession& session,
                                              const std::string& project_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return query_rows(*conn, kProjectModels, {project_id}, row_to_model);
}

// Notes that were never set read as the empty text.
Result<std::string> get_project_notes(VaultSession& session, const std::string& project_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->query_text("SELECT COALESCE(notes, '') FROM projects WHERE id = ?1", {project_id});
}

Result<void> set_project_notes(VaultSession& session, const std::string& project_id,
                               const std::string& notes) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    return conn->execute("UPDATE projects SET notes = ?1 WHERE id = ?2", {notes, project_id});
}

Result<std::string> ensure_project_folder(Connection& conn, const std::string& project_id,
                                          const std::string& vault_root) {
    auto stored = conn.query_text("SELECT COALESCE(folder_path, '') FROM projects WHERE id = ?1",
                                  {project_id});
    if (!stored) return stored.take_error();
    std::string folder = std::move(*stored);
    // A recorded path wins over the vault root. Without one, root "/v" and id "p1" give
    // "/v/projects/p1", recorded before the folder is made; if making it fails, the next call
    // finds the path and tries again.
    if (folder.empty()) {
        folder = path_text(fs::path(vault_root) / "projects" / project_id);
        if (auto r = conn.execute("UPDATE projects SET folder_path = ?1 WHERE id = ?2",
                                  {folder, project_id});
            !r)
            return r.take_error();
    }
    // Done for a recorded path too, so a folder missing from the disk is made again.
    if (auto r = make_dirs(folder); !r) return r.take_error();
    make_project_subfolders(folder);
    return folder;
}

Result<ProjectTarget> prepare_project_target(Connection& conn, const std::string& project_id,
                                             const std::string& vault_root) {
    auto folder = ensure_project_folder(conn, project_id, vault_root);
    if (!folder) return folder.take_error();
    ProjectTarget target{fs::path(*folder) / "files", fs::path(*folder) / "images"};
    if (auto r = make_dirs(target.files); !r) return r.take_error();
    return target;
}

} // namespace dizor
