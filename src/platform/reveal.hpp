#pragma once
// Showing files and folders in the desktop's file manager.
#include <string>
#include <system_error>

namespace dizor::platform {

// Shows the item at `path` selected in its folder: the file manager's D-Bus ShowItems when a
// session bus answers it, else the default handler on the containing folder (never on a file).
// The path is not checked. The error is the system's error for starting the handler.
std::error_code reveal_in_file_manager(const std::string& path);

// Opens a folder with the desktop's default handler. The folder is not checked.
std::error_code open_folder(const std::string& folder);

} // namespace dizor::platform
