/*
 * Hands files and folders to programs outside the app: a viewer looked up on disk, or the file
 * manager. The launches go through the platform layer, and started() turns its error codes into
 * Results. No lookup is kept, so a viewer installed while the app runs is found at the next call.
 */
#include "viewer.hpp"

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "platform/launch.hpp"
#include "platform/program_folders.hpp"
#include "platform/reveal.hpp"
#include "vault_session.hpp"

#include <filesystem>
#include <sys/stat.h>

namespace dizor {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    const char* folder;
    const char* executable;
};

// The viewer's install folder in three spellings, then the maker's other application.
constexpr Candidate kCandidates[] = {
    {"VANDREL 3D Viewer", "vandrel-3d-viewer.exe"}, {"Vandrel 3D Viewer", "vandrel-3d-viewer.exe"},
    {"Vandrel3DViewer", "vandrel-3d-viewer.exe"},   {"Vandrel Maker", "VandrelMaker.exe"},
    {"VandrelMaker", "VandrelMaker.exe"},
};

// A zero code is success; otherwise the prefix goes before the system's error text.
Result<void> started(std::error_code ec, const char* prefix = "") {
    if (ec) return fail(prefix + os_error_text(ec));
    return {};
}

} // namespace

std::optional<std::string> find_viewer() {
    for (const auto& base : platform::program_folders()) {
        // Folders are the outer loop, so a late candidate in the first folder wins over an early
        // one in the second.
        for (const auto& c : kCandidates) {
            const fs::path candidate = base / c.folder / c.executable;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0) return path_text(candidate);
        }
    }
    return std::nullopt;
}

Result<void> open_in_viewer(const std::string& file_path) {
    const auto viewer = find_viewer();
    if (!viewer) return fail("Vandrel 3D Viewer is not installed");
    return started(platform::spawn_detached({*viewer, file_path}, false),
                   "Failed to launch viewer: ");
}

Result<void> open_in_explorer(const std::string& path) {
    return started(platform::reveal_in_file_manager(path));
}

Result<void> open_project_folder(VaultSession& session, const std::string& project_id) {
    auto conn = get_conn(session);
    if (!conn) return conn.take_error();
    // A NULL folder_path becomes empty text, so the empty check below answers both.
    auto folder = conn->query_text("SELECT COALESCE(folder_path, '') FROM projects WHERE id = ?1",
                                   {project_id});
    if (!folder) return folder.take_error();
    if (folder->empty()) return fail("Project folder not found");
    return started(platform::open_folder(*folder));
}

} // namespace dizor
