/*
 * Maps a request path to an asset key by trying candidates in order against the caller's `exists`.
 */
#include "page_path.hpp"

#include "uri_text.hpp"

namespace dizor::shell {

std::string asset_key(std::string_view relative_path) {
    std::string key;
    std::size_t start = 0;
    while (start <= relative_path.size()) {
        std::size_t end = relative_path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative_path.size();
        // Empty components add nothing: "a//b\c" becomes "/a/b/c".
        if (end > start) {
            key += '/';
            key.append(relative_path.substr(start, end - start));
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::optional<std::string> resolve_page_asset(std::string_view request_path,
                                              const std::function<bool(std::string_view)>& exists) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode_lossy(request_path);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    // "/projects/7" tries "/projects/7", "/projects/7.html" and "/projects/7/index.html" before
    // "/index.html". The order matters, since the first hit wins.
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        std::string key = asset_key(candidate);
        if (exists(key)) return key;
    }
    return std::nullopt;
}

} // namespace dizor::shell
