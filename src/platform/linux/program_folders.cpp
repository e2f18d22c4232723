#include "platform/program_folders.hpp"

#include "platform/environment.hpp"

namespace dizor::platform {

// The viewer is a Windows program, and Linux has no per-user or machine program folders that
// would hold it. Rather than answer nothing, this reads the Windows variables (LOCALAPPDATA,
// its Programs folder, ProgramFiles, ProgramFiles(x86)) where the environment sets them, so a
// test or a compatibility layer can point them at a folder holding the viewer.
std::vector<std::filesystem::path> program_folders() {
    std::vector<std::filesystem::path> out;
    if (auto local = env_text("LOCALAPPDATA")) {
        out.emplace_back(*local);
        out.push_back(std::filesystem::path(*local) / "Programs");
    }
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"})
        if (auto v = env_text(name)) out.emplace_back(*v);
    return out;
}

} // namespace dizor::platform
