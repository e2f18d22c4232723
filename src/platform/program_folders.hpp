#pragma once
// Where installed desktop programs live, for looking up the sibling viewer.
#include <filesystem>
#include <vector>

namespace dizor::platform {

// The per-user and machine program folders, in the order to search them.
std::vector<std::filesystem::path> program_folders();

} // namespace dizor::platform
