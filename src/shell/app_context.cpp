/*
 * Turns the generated configuration constants into one AppContext. The development URL, the
 * version and the access authority are built first, and the first of them to fail ends the build
 * with its error before any setting is copied. The rest is copied into a window record and the
 * configuration, which are then moved into the result. Both text parsers read their numbers
 * through the same strict helper.
 */
#include "app_context.hpp"

#include "config/app_config.generated.hpp"

#include <charconv>

namespace dizor {

namespace {

// The whole text must be decimal digits. from_chars takes no sign or leading space here, the end
// check refuses leftovers such as "80a", and a value too large for unsigned comes back as an error
// code.
Result<unsigned> parse_number(std::string_view text, std::string_view what) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return fail("invalid " + std::string(what) + ": " + std::string(text));
    return v;
}

} // namespace

Result<Url> Url::parse(std::string_view text) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return fail("invalid URL: " + std::string(text));
    Url u;
    u.scheme = std::string(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // Without a colon the port stays 0. With one, a number must follow, so "localhost:" fails on
    // the empty port text.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        auto port = parse_number(authority.substr(colon + 1), "port");
        if (!port) return port.take_error();
        u.port = *port;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return fail("invalid URL: " + std::string(text));
    u.host = std::string(authority);
    return u;
}

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return fail("invalid version: " + std::string(text));
        auto n = parse_number(text.substr(0, dot), "version");
        if (!n) return n.take_error();
        *parts[i] = *n;
        // The last round has no dot to skip, so dot + 1 would be one past the size, which
        // remove_prefix does not allow.
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    return v;
}

Result<AppContext> build_app_context(FrontendAssetTable assets) {
    namespace c = config;
    auto dev_url = Url::parse(c::kDevUrl);
    if (!dev_url) return dev_url.take_error();
    auto version = SemanticVersion::parse(c::kVersion);
    if (!version) return version.take_error();
    auto authority = build_access_authority();
    if (!authority) return authority.take_error();

    WindowSettings w;
    w.label = c::kWindowLabel;
    w.create = c::kWindowCreate;
    w.url = c::kWindowUrl;
    w.title = c::kWindowTitle;
    w.width = c::kWindowWidth;
    w.height = c::kWindowHeight;
    w.min_width = c::kWindowMinWidth;
    w.min_height = c::kWindowMinHeight;
    w.center = c::kWindowCenter;
    w.resizable = c::kWindowResizable;
    w.maximizable = c::kWindowMaximizable;
    w.minimizable = c::kWindowMinimizable;
    w.closable = c::kWindowClosable;
    w.fullscreen = c::kWindowFullscreen;
    w.focus = c::kWindowFocus;
    w.visible = c::kWindowVisible;
    w.decorations = c::kWindowDecorations;
    w.drag_drop_enabled = c::kWindowDragDropEnabled;
    w.incognito = c::kWindowIncognito;
    w.use_https_scheme = c::kWindowUseHttpsScheme;
    w.zoom_hotkeys_enabled = c::kWindowZoomHotkeysEnabled;

    AppConfiguration cfg;
    cfg.product_name = c::kProductName;
    cfg.version = c::kVersion;
    cfg.identifier = c::kIdentifier;
    // AppContext::main_window() relies on this one entry.
    cfg.windows.push_back(std::move(w));
    // An empty policy leaves the field unset, so readers test the optional and not the text.
    if (!c::kCsp.empty()) cfg.security.csp = std::string(c::kCsp);
    cfg.security.freeze_prototype = c::kFreezePrototype;
    cfg.security.pattern = c::kPattern;
    cfg.security.asset_scope.assign(std::begin(c::kAssetScope), std::end(c::kAssetScope));
    cfg.build.dev_url = std::move(*dev_url);
    cfg.build.frontend_dist = c::kFrontendDist;
    cfg.bundle.icons.assign(std::begin(c::kBundleIcons), std::end(c::kBundleIcons));
    cfg.bundle.webview_install_mode = c::kWebviewInstallMode;

    ProductInfo product{std::string(c::kProductName), *version, c::kAuthors, c::kDescription,
                        c::kPackageName};
    return AppContext{std::move(cfg), std::move(product), c::kWindowIcon, std::move(*authority),
                      assets};
}

} // namespace dizor
