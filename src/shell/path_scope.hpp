#pragma once
// A set of paths that may be reached: single files, and folders with everything below them.
// Grows while the program runs (the user's picks and drops); safe to use from several threads.
// A path is judged by its real path too, so a symbolic link cannot lead out of the set.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dizor::shell {

// An absolute path with no "." or ".." component (empty components, "//", are tolerated).
bool is_plain_absolute(std::string_view path);

class PathScope {
  public:
    // Each is admitted as given and by its real path, which is what later requests resolve to.
    void allow_file(std::string_view path);
    void allow_directory(std::string_view path); // the folder and everything below it

    // By the path's text alone: symbolic links are not followed.
    bool is_allowed(std::string_view path) const;

    struct Reach {
        enum Kind { Outside, Unresolved, Inside } kind;
        std::string real_path; // Inside: the path with every symbolic link resolved
        int error = 0;         // Unresolved: why the real path could not be found
    };
    // Inside only when both the path and its real path are allowed.
    Reach reach(std::string_view path) const;

  private:
    void add(std::vector<std::string>& list, std::string_view path);
    mutable std::mutex mutex_;
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

} // namespace dizor::shell
