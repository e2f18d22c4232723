#include "fs_util.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace dizor {

std::string fs_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

Error errno_error(int err) {
    return fail(fs_error_text(std::error_code(err, std::system_category())));
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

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
