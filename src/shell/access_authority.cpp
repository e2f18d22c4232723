/*
 * Decides whether a call may go ahead and where an admitted one goes. build_access_authority turns
 * the compiled-in tables into an AccessAuthority, and gate_call asks its resolve for the grants
 * that fit the caller's labels and origin. No grants means a refusal wherever gate_call makes that
 * check; an admitted plugin identifier is then split into group and operation.
 */
#include "access_authority.hpp"

#include "config/app_config.generated.hpp"

namespace dizor {

AccessAuthority::AccessAuthority(CommandList allow, CommandList deny,
                                 std::map<std::string, PluginScope, std::less<>> plugin_scopes,
                                 bool has_own_catalogue, std::vector<std::string> catalogues)
    : allow_(std::move(allow)), deny_(std::move(deny)), plugin_scopes_(std::move(plugin_scopes)),
      has_own_catalogue_(has_own_catalogue), catalogues_(std::move(catalogues)) {}

namespace {

// An empty list matches nothing, so a grant naming neither windows nor web views admits no call.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view text) {
    for (const auto& p : patterns)
        if (p.matches(text)) return true;
    return false;
}

// Either label is enough, but the origin must fit too: a local grant never admits a remote page,
// and a remote grant never admits a local one or works without a URL pattern.
bool grant_matches(const CommandGrant& g, const CallSite& site) {
    const bool label =
        any_matches(g.webviews, site.webview_label) || any_matches(g.windows, site.window_label);
    if (!label) return false;
    if (g.local) return site.local;
    return !site.local && g.remote_url && g.remote_url->matches(site.url);
}

std::string refusal(std::string_view identifier) {
    return "Command " + std::string(identifier) + " not allowed by ACL";
}

} // namespace

std::vector<const CommandGrant*> AccessAuthority::resolve(std::string_view identifier,
                                                          const CallSite& site) const {
    std::vector<const CommandGrant*> out;
    // A deny entry refuses the identifier for every caller; the windows and origin in its grants
    // are not consulted.
    if (deny_.find(identifier) != deny_.end()) return out;
    auto it = allow_.find(identifier);
    if (it == allow_.end()) return out;
    // The pointers lead into allow_, so they must not outlive this authority.
    for (const auto& g : it->second)
        if (grant_matches(g, site)) out.push_back(&g);
    return out;
}

const PluginScope* AccessAuthority::plugin_scope(std::string_view plugin) const {
    auto it = plugin_scopes_.find(plugin);
    return it == plugin_scopes_.end() ? nullptr : &it->second;
}

Result<GateDecision> gate_call(const AccessAuthority& authority, std::string_view identifier,
                               const CallSite& site) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!identifier.starts_with(kPrefix)) {
        // The program's own commands: checked only for remote pages or an own catalogue, and
        // nothing grants them.
        if (!site.local || authority.has_own_catalogue())
            if (authority.resolve(identifier, site).empty()) return fail(refusal(identifier));
        return GateDecision{false, {}, std::string(identifier)};
    }
    if (identifier != kChannelFetch && authority.resolve(identifier, site).empty())
        return fail(refusal(identifier));
    std::string_view rest = identifier.substr(kPrefix.size());
    // "plugin:a|b|c" gives group "a" and operation "b", dropping the rest. Without a bar, the
    // whole remainder is the group and the operation stays empty. The grant lookup above used the
    // full identifier.
    const std::size_t bar = rest.find('|');
    GateDecision d{true, std::string(rest.substr(0, bar)), {}};
    if (bar != std::string_view::npos) {
        std::string_view op = rest.substr(bar + 1);
        d.operation = std::string(op.substr(0, op.find('|')));
    }
    return d;
}

Result<AccessAuthority> build_access_authority() {
    std::vector<GlobPattern> windows;
    CommandList allow;
    for (const auto& row : config::kAllowList) {
        // Rows repeating an identifier add to the same list. A row with zero grants still makes an
        // entry, which resolves to nothing.
        auto& grants = allow[std::string(row.identifier)];
        for (unsigned i = 0; i < row.grants; ++i) {
            // Only windows is filled in, so local keeps its default of true and these grants admit
            // local pages only.
            CommandGrant g;
            for (std::string_view w : config::kGrantWindows) {
                auto pattern = GlobPattern::compile(w);
                if (!pattern) return pattern.take_error();
                g.windows.push_back(std::move(*pattern));
            }
            grants.push_back(std::move(g));
        }
    }
    std::map<std::string, PluginScope, std::less<>> scopes;
    // A listed plugin gets an empty scope, which plugin_scope tells apart from an unlisted one by
    // returning null for the latter.
    for (std::string_view name : config::kPluginScopes)
        scopes[std::string(name)] = {};
    std::vector<std::string> catalogues(std::begin(config::kCatalogues),
                                        std::end(config::kCatalogues));
    return AccessAuthority(std::move(allow), {}, std::move(scopes), config::kHasOwnCatalogue,
                           std::move(catalogues));
}

} // namespace dizor
