/*
 * Opens a path as a C stream and returns either its owner or an error with the path and the
 * system's reason.
 */
#pragma once
// An open C stream that closes itself.
#include "commands/result.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace dizor::imaging {

struct FileCloser {
    // A unique_ptr skips its deleter when null, so fclose never gets a null stream here.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline Result<File> open_file(const std::filesystem::path& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (!file) return fail(path.string() + ": " + std::strerror(errno));
    return file;
}

} // namespace dizor::imaging
