#include "fs_util.hpp"

namespace dizor {

std::string fs_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string path_text(const std::filesystem::path& p) { return p.string(); }

Result<void> make_dirs(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return fail(fs_error_text(ec));
    // create_directories reports success when a file already stands at the path.
    if (!std::filesystem::is_directory(p, ec))
        return fail(fs_error_text(std::make_error_code(std::errc::file_exists)));
    return {};
}

void remove_file_quietly(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return;
    std::filesystem::remove(path, ec);
}

} // namespace dizor
