#pragma once
// The vault database: its schema and the steps that bring an older one up to date.
#include "base/result.hpp"
#include "connection_pool.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <string>

namespace dizor {

inline constexpr const char* kVaultFolders[] = {"files", "thumbnails", "db", "projects", "models"};

// The catalogue at `db_path` brought up to this app's version (recorded as its user_version),
// and a connection to it from `pool`. `keeps_commands_off` marks a failure every command that needs
// the catalogue must answer until it is checked again: damage, a newer version, a failed step. A
// failure to open is not one: each command meets its own.
struct CatalogueCheck {
    Result<Connection> conn;
    bool keeps_commands_off = false;
};
CatalogueCheck init_db(ConnectionPool& pool, const std::string& db_path,
                       Connection::Missing missing = Connection::Missing::fail);
// The version this app makes and reads.
std::int64_t schema_version();

} // namespace dizor
