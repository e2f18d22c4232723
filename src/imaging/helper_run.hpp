#pragma once
// Running the decoding helper: found beside the running program or installed under lib/, given
// its memory and CPU limits on its command line and killed at the deadline.
#include "base/result.hpp"
#include "imaging/thumbnail.hpp"
#include "platform/limited_child.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace dizor::imaging {

// Runs the helper with its limits followed by `args`, and answers what it wrote. `end`, when
// given, says how a helper that did not answer ended.
Result<std::string> run_helper(const std::vector<std::string>& args, const ThumbnailLimits& limits,
                               std::size_t max_output, platform::ChildEnd* end = nullptr);

} // namespace dizor::imaging
