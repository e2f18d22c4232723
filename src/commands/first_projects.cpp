/*
 * Reads the links sorted by model, keeps the first row of each model, and builds a hash table over
 * the result for lookups by id. The texts are copied into blocks owned by the object, and the
 * entries point into them. index() must run after the last entry is added, since find() sees only
 * what is in the slots.
 */
#include "first_projects.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace dizor {

namespace {

std::string_view model_of(const auto& e) {
    return {e.model, e.model_len};
}

} // namespace

Result<FirstProjects> FirstProjects::read(Connection& conn) {
    // The index on (model_id, project_id) answers this in order without a sort.
    auto stmt = conn.prepare(
        "SELECT model_id, project_id FROM project_models ORDER BY model_id, project_id");
    if (!stmt) return stmt.take_error();
    FirstProjects out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return more.take_error();
        if (!*more) break;
        auto model = stmt->text_view(0);
        if (!model) continue; // no model's id is anything but text
        // Rows of one model are adjacent, so comparing with the last entry is enough to drop its
        // later links.
        if (!out.entries_.empty() && *model == model_of(out.entries_.back())) continue;
        // The statement's text lasts only until the next step, hence the copy.
        Entry e{out.keep(*model), nullptr, static_cast<std::uint32_t>(model->size()), 0};
        if (auto project = stmt->text_view(1)) {
            e.project = out.keep(*project);
            e.project_len = static_cast<std::uint32_t>(project->size());
        }
        out.entries_.push_back(e);
    }
    out.index();
    return out;
}

const char* FirstProjects::keep(std::string_view text) {
    constexpr std::size_t kBlock = 1 << 20;
    // What remains of the old block is given up; a text longer than 1 MiB gets a block of its own
    // size.
    if (text.size() > left_) {
        left_ = std::max(kBlock, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(left_));
        free_ = blocks_.back().get();
    }
    const char* at = free_;
    std::memcpy(free_, text.data(), text.size());
    free_ += text.size();
    left_ -= text.size();
    return at;
}

void FirstProjects::index() {
    // A power of two, so the mask can replace a modulo, and under half full, so probing always
    // meets an empty slot: 3 entries give 7, rounded to 8. No entries give one empty slot.
    slots_.assign(std::bit_ceil(entries_.size() * 2 + 1), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t at = std::hash<std::string_view>{}(model_of(entries_[i])) & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

FirstProjects::Found FirstProjects::find(std::string_view model_id,
                                         std::string_view& project) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(model_id)&mask; slots_[at] != 0;
         at = (at + 1) & mask) {
        const Entry& e = entries_[slots_[at] - 1];
        if (model_of(e) != model_id) continue;
        if (!e.project) return Found::unreadable;
        project = {e.project, e.project_len};
        return Found::project;
    }
    return Found::none;
}

} // namespace dizor
