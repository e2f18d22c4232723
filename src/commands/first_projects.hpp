#pragma once
// Every model's first project, read in one pass over the project links: a listing of the whole
// catalogue looks each model's project up here instead of searching the links once per model.
#include "base/result.hpp"
#include "sqlite.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dizor {

class FirstProjects {
  public:
    // The first link of each model in the order of the link index (project ids compared as
    // SQLite's BINARY collation does), which is the project a per-model search finds first.
    // A step that fails is the answer: a partial map would leave models without their project.
    static Result<FirstProjects> read(Connection& conn);

    enum class Found { none, project, unreadable };
    // `project` is set when found; `unreadable` when the first link's project id is no text.
    Found find(std::string_view model_id, std::string_view& project) const;

  private:
    struct Entry {
        const char* model;
        const char* project; // null when the project id is no text
        std::uint32_t model_len, project_len;
    };
    // Copies `text` into blocks that never move, so the entries can point at it.
    const char* keep(std::string_view text);
    void index();

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_; // open addressing: entry index + 1, 0 for empty
};

} // namespace dizor
