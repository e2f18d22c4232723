#pragma once
#include "base/result.hpp"
#include "records.hpp"
#include "vault_session.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dizor {

// The library's filters; each absent filter is not applied, an empty text is a value.
struct ModelFilter {
    std::optional<std::string> category = std::nullopt;
    std::optional<std::string> extension = std::nullopt;
    std::optional<std::string> project_id = std::nullopt;
    std::optional<std::string> tag_id = std::nullopt;
    std::optional<std::string> search = std::nullopt;
    std::optional<std::string> maker_category = std::nullopt;
};

// The statement and its bound values for a filter (exposed so tests can read it).
struct ModelQuery {
    std::string sql;
    std::vector<std::string> values;
    bool project_per_row = false; // the statement selects project_id itself
};
ModelQuery build_models_query(const ModelFilter& filter);

Result<std::vector<Model>> get_models(VaultSession& session, const ModelFilter& filter);
// The same listing handed over one model at a time, for replies that stream it.
Result<void> get_models(VaultSession& session, const ModelFilter& filter,
                        const std::function<void(const Model&)>& each);
Result<Model> get_model(VaultSession& session, const std::string& id);
Result<std::vector<Model>> get_recent_models(VaultSession& session, std::int64_t limit);
Result<Model> update_model(VaultSession& session, const std::string& id, const std::string& name,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& maker_category);
// The model's row and its two files, or, when a file cannot be removed or the row's delete
// cannot commit, nothing (an error that names the file or the cause).
Result<void> delete_model(VaultSession& session, const std::string& id);
Result<void> delete_model_with_files(Connection& conn, const ModelFileRow& model);

// Shared by the import commands (with insert_model): link a model to a project.
inline constexpr const char* kLinkModelToProject =
    "INSERT OR IGNORE INTO project_models (id, project_id, model_id) VALUES (?1, ?2, ?3)";
Result<void> link_model_to_project(Connection& conn, const std::string& project_id,
                                   const std::string& model_id);

} // namespace dizor
