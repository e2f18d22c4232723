#pragma once
// The content security policy that the page scheme sends with the page.
#include <string>
#include <string_view>

namespace dizor::shell {

// The policy with its frame-src directive replaced by "frame-src <source>" (added when it has
// none). The test build admits one loopback source this way, so its tests can put a page from
// elsewhere into an iframe of the app's page and show that the bridge still refuses it.
std::string with_frame_source(std::string_view policy, std::string_view source);

} // namespace dizor::shell
