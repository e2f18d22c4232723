#pragma once
// One HTTP(S) GET on the page's behalf, answered as text.
#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace dizor {

struct FetchLimits {
    std::chrono::milliseconds budget{10'000}; // the whole exchange, redirects included
    std::size_t max_body = 10 * 1024 * 1024;  // after decompression
    int max_redirects = 4;
};

// GET `url` (http or https only; no proxy; gzip accepted; TLS verified), following redirects
// itself; the body as UTF-8 with invalid sequences replaced. A final status of 400 or more
// fails with "<url>: status code N" (plus " (redirected from <first url>)" after redirects).
Result<std::string> fetch_text(const std::string& url, const FetchLimits& limits = {});

} // namespace dizor
