/*
 * Finds the Documents folder from the user-dirs file, read line by line up to the first matching
 * entry, then falls back to a folder under HOME. The path is only put together as text, so it may
 * name a folder that does not exist.
 */
#include "platform/documents.hpp"

#include <cstdlib>
#include <fstream>

namespace dizor::platform {

namespace {

// Unset and empty come out the same, so callers test only empty().
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Reads XDG_DOCUMENTS_DIR="$HOME/Docs" from the user-dirs file, expanding a leading $HOME.
std::optional<std::string> xdg_documents(const std::string& home) {
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty()) return std::nullopt;
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/u, $HOME/Docs becomes /home/u/Docs: substr(5) drops the five characters
        // of $HOME.
        if (value.rfind("$HOME", 0) == 0) {
            if (home.empty()) return std::nullopt;
            value = home + value.substr(5);
        }
        // A relative path ends the search here, and documents_folder falls back to HOME.
        if (value.empty() || value.front() != '/') return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> documents_folder() {
    const std::string home = env("HOME");
    if (auto xdg = xdg_documents(home)) return xdg;
    if (home.empty()) return std::nullopt;
    return home + "/Documents";
}

} // namespace dizor::platform
