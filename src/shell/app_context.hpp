/*
 * Nests plain records under AppContext, which build_app_context either fills completely or refuses
 * with an error. Url and SemanticVersion come from text through their own parse functions. Some
 * members own their data and others are views, so whatever the views refer to must outlive the
 * context and its copies.
 */
#pragma once
// The compiled-in configuration that the shell runs with: product, the window "main",
// security, the page's files and the gate. Built once, read-only afterwards.
#include "access_authority.hpp"
#include "asset_table.hpp"
#include "base/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dizor {

struct WindowSettings {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    bool center = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, focus = true, visible = true, decorations = true;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool use_https_scheme = false;
    bool zoom_hotkeys_enabled = false;
};

struct SecuritySettings {
    // Unset when the configured policy is empty.
    std::optional<std::string> csp;
    bool freeze_prototype = false;
    std::string pattern;
    std::vector<std::string> asset_scope; // "$VAULT/**": the vault root and all below it
};

struct Url {
    std::string scheme, host;
    // 0 when the address names no port.
    unsigned port = 0;
    std::string path;
    static Result<Url> parse(std::string_view text);
};

struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
    static Result<SemanticVersion> parse(std::string_view text);
};

struct BuildSettings {
    Url dev_url;
    std::string frontend_dist;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::string webview_install_mode;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    BuildSettings build;
    BundleSettings bundle;
};

struct ProductInfo {
    std::string name;
    SemanticVersion version;
    // These three are views, unlike the name, which is a copy.
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct AppContext {
    AppConfiguration config;
    ProductInfo product;
    std::span<const unsigned char> window_icon; // 32 x 32 RGBA, rows top to bottom
    AccessAuthority authority;
    FrontendAssetTable assets;

    // Needs at least one window, as front() on an empty vector is undefined; build_app_context
    // puts in exactly one.
    const WindowSettings& main_window() const { return config.windows.front(); }
};

// Fails when the development URL or the version does not parse, or when the access authority
// cannot be built.
Result<AppContext> build_app_context(FrontendAssetTable assets);

} // namespace dizor
