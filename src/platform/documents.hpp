#pragma once
#include <optional>
#include <string>

namespace dizor::platform {

// The user's Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents.
// nullopt when neither can be resolved.
std::optional<std::string> documents_folder();

} // namespace dizor::platform
