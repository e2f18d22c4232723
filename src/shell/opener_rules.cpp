/*
 * Decides whether the arguments of an open request hold an address that may be opened; it opens
 * nothing itself and returns the address unchanged or a refusal.
 */
#include "opener_rules.hpp"

#include <regex>

namespace dizor::shell {

bool matches_open_pattern(std::string_view address) {
    // ECMAScript '.' stops at line terminators, as the pattern's "any but a line break" needs.
    static const std::regex pattern(std::string(kOpenPattern), std::regex::ECMAScript);
    // At least two word characters are needed in "tel:55": `\w+` gives one back so that `.+` has
    // something to match, and "tel:5" fails.
    return std::regex_search(address.begin(), address.end(), pattern);
}

Result<std::string> address_to_open(const nlohmann::json& args) {
    const nlohmann::json* path =
        args.is_object() && args.contains("path") ? &args["path"] : nullptr;
    if (!path || !path->is_string())
        return fail("invalid args `path` for command `open`: expected a text");
    // A null "with" counts as absent.
    if (auto with = args.find("with"); with != args.end() && !with->is_null())
        return fail("opening with a named program is not supported");
    std::string address = path->get<std::string>();
    if (!matches_open_pattern(address))
        return fail("argument `path` does not match the open pattern " + std::string(kOpenPattern) +
                    ": " + address);
    return address;
}

} // namespace dizor::shell
