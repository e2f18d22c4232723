/*
 * Draws a picture through the imaging helper, turns the outcome into a verdict, and remembers
 * verdicts for later asks. Refusals are keyed by file version alone and looked up first; drawn
 * pictures are keyed by version and size. The drawn map and the recency list refer to each other,
 * so an entry must enter and leave both together.
 */
#include "picture_renders.hpp"

#include "imaging/picture_render.hpp"

namespace dizor {

PictureRender render_for_page(const PictureAsk& ask, const std::string& lower_extension,
                              std::chrono::milliseconds time) {
    imaging::ThumbnailLimits limits;
    limits.memory_bytes = kRenderMemoryBytes;
    limits.time = time;
    auto drawn =
        imaging::render_picture(ask.file.path, lower_extension, {ask.width, ask.height}, limits);
    PictureRender out;
    if (drawn.png) {
        out.verdict = RenderVerdict::Drawn;
        // Shared, so copies handed out by the cache point at the same bytes.
        out.png = std::make_shared<const std::string>(std::move(*drawn.png));
        return out;
    }
    out.reason = drawn.reason;
    switch (drawn.failure) {
    case imaging::RenderFailure::Unreadable:
        out.verdict = RenderVerdict::Unreadable;
        break;
    case imaging::RenderFailure::OverLimits:
        out.verdict = RenderVerdict::TooLarge;
        break;
    case imaging::RenderFailure::NotRun:
        out.verdict = RenderVerdict::Unavailable;
        break;
    }
    return out;
}

std::optional<PictureRender> PictureRenderCache::find(const PictureAsk& ask) {
    if (auto refused = refused_.find(ask.file); refused != refused_.end()) return refused->second;
    auto drawn = drawn_.find(ask);
    if (drawn == drawn_.end()) return std::nullopt;
    // Splicing moves the node without invalidating the iterator the map holds.
    order_.splice(order_.begin(), order_, drawn->second.second);
    return drawn->second.first;
}

void PictureRenderCache::keep(const PictureAsk& ask, const PictureRender& render) {
    if (render.verdict == RenderVerdict::Unavailable) return;
    if (render.verdict != RenderVerdict::Drawn) {
        // A bounded set: past it the oldest refusals are simply tried again.
        if (refused_.size() >= 10'000) refused_.clear();
        refused_[ask.file] = render;
        return;
    }
    const std::size_t size = render.png ? render.png->size() : 0;
    // An oversized picture would push out all the others, itself included; a repeated ask would be
    // listed and counted twice.
    if (size > max_bytes_ || drawn_.contains(ask)) return;
    order_.push_front(ask);
    drawn_.emplace(ask, std::make_pair(render, order_.begin()));
    bytes_ += size;
    // With a limit of 64, 60 held and 10 added make 70, so entries leave from the back until 64 or
    // less remain.
    while (bytes_ > max_bytes_) {
        auto last = drawn_.find(order_.back());
        bytes_ -= last->second.first.png->size();
        drawn_.erase(last);
        order_.pop_back();
    }
}

} // namespace dizor
