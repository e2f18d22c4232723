/*
 * Keeps the files and folders that may be read, and tells whether a path lies among them. Entries
 * and questions go through the same collapse, so they compare as plain text. is_allowed looks at
 * the text only, while reach also follows links on disk and asks is_allowed again about the
 * result. The mutex guards both lists.
 */
#include "path_scope.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace dizor::shell {

namespace {

// "/a//b/" -> "/a/b": one separator between components, none at the end.
std::string collapse(std::string_view path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

bool is_plain_absolute(std::string_view path) {
    if (!path.starts_with('/')) return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

void PathScope::add(std::vector<std::string>& list, std::string_view path) {
    if (!is_plain_absolute(path)) return;
    std::error_code ec;
    // Resolves the part that exists and keeps the rest, so a path can be allowed before it is
    // created. The disk is read before the lock is taken.
    const auto real = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    std::lock_guard lock(mutex_);
    list.push_back(collapse(path));
    // Both spellings are needed: requests arrive with the given one, and reach compares the real
    // one.
    if (!ec && collapse(real.string()) != list.back()) list.push_back(collapse(real.string()));
}

void PathScope::allow_file(std::string_view path) {
    add(files_, path);
}

void PathScope::allow_directory(std::string_view path) {
    add(folders_, path);
}

bool PathScope::is_allowed(std::string_view raw) const {
    if (!is_plain_absolute(raw)) return false;
    const std::string path = collapse(raw);
    std::lock_guard lock(mutex_);
    if (std::find(files_.begin(), files_.end(), path) != files_.end()) return true;
    return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& dir) {
        // "/" needs its own case, as no collapsed path has a second '/' after it.
        if (dir == "/") return true;
        // The separator test lets "/data" hold "/data/x" but not "/database".
        return path == dir || (path.starts_with(dir) && path[dir.size()] == '/');
    });
}

PathScope::Reach PathScope::reach(std::string_view path) const {
    if (!is_allowed(path)) return {Reach::Outside, {}};
    // Given a null buffer, realpath allocates the result with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(std::string(path).c_str(), nullptr), &std::free);
    if (!real) return {Reach::Unresolved, {}, errno};
    // A real path has no links left, so only entries that are real paths themselves can hold it.
    if (!is_allowed(real.get())) return {Reach::Outside, {}};
    return {Reach::Inside, real.get()};
}

} // namespace dizor::shell
