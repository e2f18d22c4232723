#pragma once
// A set of paths that may be reached: single files, and folders with everything below them.
// Grows while the program runs (the user's picks and drops); safe to use from several threads.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dizor::shell {

// An absolute path with no "." or ".." component (empty components, "//", are tolerated).
bool is_plain_absolute(std::string_view path);

class PathScope {
  public:
    void allow_file(std::string_view path);
    void allow_directory(std::string_view path); // the folder and everything below it
    bool is_allowed(std::string_view path) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

} // namespace dizor::shell
