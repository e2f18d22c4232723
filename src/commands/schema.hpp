#pragma once
// The vault database: schema, migrations, and the connection each command takes.
#include "app_state.hpp"
#include "base/result.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <string>

namespace dizor {

inline constexpr const char* kVaultFolders[] = {"files", "thumbnails", "db", "projects", "models"};

// The catalogue at `db_path` brought up to this app's version (recorded as its user_version),
// and a connection to it. `keeps_commands_off` marks a failure every command that needs the
// catalogue must answer until it is checked again: damage, a newer version, a failed step.
// A failure to open is not one: each command meets its own.
struct CatalogueCheck {
    Result<Connection> conn;
    bool keeps_commands_off = false;
};
CatalogueCheck init_db(const std::string& db_path,
                       Connection::Missing missing = Connection::Missing::fail);
// The version this app makes and reads.
std::int64_t schema_version();
// A connection for a command; the catalogue's fault, when start-up found one.
Result<Connection> get_conn(const AppState& state);
std::string get_vault_path(const AppState& state);

} // namespace dizor
