#include "fs_util.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

std::string path_text(const std::filesystem::path& p) {
    return p.string();
}

Result<void> make_dirs(const std::filesystem::path& p) {
    // mkdir(2) component by component, so a file in the way reports what the system says
    // about it ("File exists") rather than a library's reworded error.
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return {};
    const auto parent = p.parent_path();
    if (!parent.empty() && parent != p) {
        if (auto r = make_dirs(parent); !r) return r;
    }
    if (::mkdir(p.c_str(), 0777) != 0) {
        const int err = errno;
        if (err == EEXIST && std::filesystem::is_directory(p, ec)) return {};
        return errno_error(err);
    }
    return {};
}

void remove_file_quietly(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return;
    std::filesystem::remove(path, ec);
}

} // namespace dizor
