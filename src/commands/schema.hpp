#pragma once
// The vault database: schema, migrations, and the connection each command takes.
#include "app_state.hpp"
#include "base/result.hpp"
#include "sqlite.hpp"

#include <string>

namespace dizor {

inline constexpr const char* kVaultFolders[] = {"files", "thumbnails", "db", "projects", "models"};

// Tables, migrations and indexes on the database at `db_path`; answers the connection.
Result<Connection> init_db(const std::string& db_path,
                           Connection::Missing missing = Connection::Missing::fail);
Result<Connection> get_conn(const AppState& state);
std::string get_vault_path(const AppState& state);

} // namespace dizor
