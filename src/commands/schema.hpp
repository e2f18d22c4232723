#pragma once
// The vault database: schema, migrations, the connection each command takes, and the two
// commands about the vault as a whole.
#include "app_state.hpp"
#include "base/result.hpp"
#include "sqlite.hpp"

#include <string>

namespace dizor {

inline constexpr const char* kVaultFolders[] = {"files", "thumbnails", "db", "projects", "models"};

Result<void> init_db(const std::string& db_path);
Result<Connection> get_conn(const AppState& state);

Result<void> initialize_vault(const AppState& state);
std::string get_vault_path(const AppState& state);

} // namespace dizor
