#pragma once
// Glob patterns for window and web-view labels: '*' any run, '?' one character, '[…]' a set.
#include "base/result.hpp"

#include <string>
#include <string_view>

namespace dizor {

class GlobPattern {
  public:
    static Result<GlobPattern> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& text() const { return pattern_; }

  private:
    explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
    std::string pattern_;
};

} // namespace dizor
