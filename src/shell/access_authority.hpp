#pragma once
// The gate in front of the shell's and its plugins' operations ("plugin:<group>|<op>"): which
// window, from which origin, may call which identifier.
#include "base/result.hpp"
#include "glob.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dizor {

// The shell's own channel operation; it passes the gate unchecked.
inline constexpr std::string_view kChannelFetch = "plugin:__DIZOR_CHANNEL__|fetch";

// Who is calling: the window and web view labels, and whether the calling page is the shell's
// own (local) or some other page (remote, with its address).
struct CallSite {
    std::string_view window_label;
    std::string_view webview_label;
    bool local = true;
    std::string_view url;
};

struct CommandGrant {
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    bool local = true; // false: a remote page whose address matches remote_url
    std::optional<GlobPattern> remote_url;
    std::optional<std::uint64_t> scope; // key into the command scope table
};

using CommandList = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct PluginScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

class AccessAuthority {
  public:
    AccessAuthority(CommandList allow, CommandList deny,
                    std::map<std::string, PluginScope, std::less<>> plugin_scopes,
                    bool has_own_catalogue, std::vector<std::string> catalogues);

    // The grants that admit the call; empty when it is refused.
    std::vector<const CommandGrant*> resolve(std::string_view identifier,
                                             const CallSite& site) const;

    bool has_own_catalogue() const { return has_own_catalogue_; }
    const CommandList& allow_list() const { return allow_; }
    const PluginScope* plugin_scope(std::string_view plugin) const;
    const std::vector<std::string>& catalogues() const { return catalogues_; }

  private:
    CommandList allow_;
    CommandList deny_;
    std::map<std::string, PluginScope, std::less<>> plugin_scopes_;
    bool has_own_catalogue_;
    std::vector<std::string> catalogues_;
};

// Where an admitted call goes.
struct GateDecision {
    bool plugin = false;   // true: `group` and `operation` name a plugin operation
    std::string group;     // plugin name (empty for own commands)
    std::string operation; // operation name, or the own command's name
};

// Applies the gate to one call. A refusal is "Command <identifier> not allowed by ACL".
Result<GateDecision> gate_call(const AccessAuthority& authority, std::string_view identifier,
                               const CallSite& site);

// The allow-list compiled in from config/, with every window pattern compiled.
Result<AccessAuthority> build_access_authority();

} // namespace dizor
