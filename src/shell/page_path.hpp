#pragma once
// Which embedded asset answers a request of the page origin. The page's own routes have no
// asset, so a reload on "/projects/<id>" falls back to "index.html".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dizor::shell {

// The asset key ("/…") for a request path (still percent-encoded, without query or fragment):
// the path itself, else path + ".html", else path + "/index.html", else "/index.html".
// nullopt only when not even "/index.html" exists.
std::optional<std::string> resolve_page_asset(std::string_view request_path,
                                              const std::function<bool(std::string_view)>& exists);

// The asset key made from a decoded relative path: "/" and its components joined by "/" ('\'
// separates components too; empty components are dropped).
std::string asset_key(std::string_view relative_path);

} // namespace dizor::shell
