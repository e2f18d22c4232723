#include "extension_folder.hpp"

namespace dizor::shell {

std::optional<std::filesystem::path> page_channel_folder(const std::filesystem::path& exe_dir) {
    for (const char* relative : {"web-extensions", "../lib/vandrel-3d-dizor/web-extensions"}) {
        const auto folder = (exe_dir / relative).lexically_normal();
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / kPageChannelModule, ec)) return folder;
    }
    return std::nullopt;
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace dizor::shell
