// The opener plugin: an address that matches the open pattern goes to the desktop's default
// handler, which is not waited for.
#include "shell/opener_rules.hpp"
#include "shell_internal.hpp"

namespace dizor::shell {

Result<nlohmann::json> open_with_default_handler(const nlohmann::json& args) {
    auto address = address_to_open(args);
    if (!address) return address.take_error();
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address->c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "the address could not be opened";
        g_clear_error(&error);
        return fail(text);
    }
    return nlohmann::json(nullptr);
}

} // namespace dizor::shell
