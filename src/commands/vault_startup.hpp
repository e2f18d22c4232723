#pragma once
// Start-up's vault steps: find the root, make its folders, set up the database. Nothing
// here can stop the program; a failure shows later as the error text of each command.
#include "commands/app_state.hpp"

#include <memory>

namespace dizor {

inline constexpr const char* kVaultFolderName = "VANDREL3RAvoda";

std::unique_ptr<AppState> prepare_vault();

} // namespace dizor
