/*
 * Offers the operations on projects: their rows, notes, links to models and folders. Most take the
 * session and find the connection themselves; the two folder functions take an open connection and
 * the vault root, so an import can use them with the connection it already holds.
 */
#pragma once
#include "base/result.hpp"
#include "records.hpp"
#include "vault_session.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace dizor {

Result<Project> create_project(VaultSession& session, const std::string& name);
Result<std::vector<Project>> get_projects(VaultSession& session);
Result<Project> get_project(VaultSession& session, const std::string& id);
// Changes the name only, leaving the folder where it is, and answers the row as read back.
Result<Project> update_project(VaultSession& session, const std::string& id,
                               const std::string& name);
// Also deletes the models that are in no other project, with their files. A failure can leave some
// of them already deleted; calling again continues from there.
Result<void> delete_project(VaultSession& session, const std::string& id);
Result<void> add_model_to_project(VaultSession& session, const std::string& project_id,
                                  const std::string& model_id);
Result<void> remove_model_from_project(VaultSession& session, const std::string& project_id,
                                       const std::string& model_id);
Result<std::vector<Model>> get_project_models(VaultSession& session, const std::string& project_id);
Result<std::string> get_project_notes(VaultSession& session, const std::string& project_id);
Result<void> set_project_notes(VaultSession& session, const std::string& project_id,
                               const std::string& notes);

// Makes sure the project has its folder (recording it when none is) and answers its path.
Result<std::string> ensure_project_folder(Connection& conn, const std::string& project_id,
                                          const std::string& vault_root);

// Where an import into a project writes: its "files" folder (made here) and "images" folder.
struct ProjectTarget {
    std::filesystem::path files;
    // Named without a check that it exists: a failure to make it is not reported.
    std::filesystem::path images;
};
Result<ProjectTarget> prepare_project_target(Connection& conn, const std::string& project_id,
                                             const std::string& vault_root);

} // namespace dizor
