#pragma once
// Where the web process extension (the page's call channel) is at run time: in web-extensions/
// beside the executable (the build folder), or in ../lib/vandrel-3d-dizor/web-extensions/ (the
// installed layout). Without it no page can call the native side, so the shell will not start.
#include <filesystem>
#include <optional>
#include <string_view>

namespace dizor::shell {

inline constexpr std::string_view kPageChannelModule = "dizor-page-channel.so";

// The first folder that holds the module, looked for from the executable's folder.
std::optional<std::filesystem::path> page_channel_folder(const std::filesystem::path& exe_dir);

// The folder of the running executable; empty when it cannot be read.
std::filesystem::path executable_folder();

} // namespace dizor::shell
