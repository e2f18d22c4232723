#pragma once
// The sibling viewer and the file manager: finding and starting them.
#include "base/result.hpp"
#include "vault_session.hpp"

#include <optional>
#include <string>

namespace dizor {

// The first candidate viewer path that exists below the program folders the platform names,
// or nothing.
std::optional<std::string> find_viewer();

Result<void> open_in_viewer(const std::string& file_path);
Result<void> open_in_explorer(const std::string& path);
Result<void> open_project_folder(VaultSession& session, const std::string& project_id);

} // namespace dizor
