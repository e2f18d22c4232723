// Scripts put into the top frame before its own: the page's alert becomes the dialog plugin's
// message box, and links with a blank target open in the desktop's default handler.
#include "shell_internal.hpp"

namespace dizor::shell {

namespace {

// Unlike the built-in alert, this one returns at once and does not hold the page's script until
// the box is closed. A null or undefined message becomes empty text, while 0 is shown as "0".
constexpr const char* kAlertScript = R"js((() => {
  const post = (cmd, args) => window.dizorBridge.post(JSON.stringify({ cmd, args }));
  window.alert = (message) => {
    post("plugin:dialog|message", { message: String(message ?? "") }).catch(console.error);
  };
})();)js";

// The listener sits on the body, so it also serves links added later, and it climbs from the
// clicked element: a click on an image inside a link finds the link. At document start there is no
// body yet, hence the wait for DOMContentLoaded. The href property is the resolved address, so a
// relative link is judged by the scheme it resolves to.
constexpr const char* kLinkOpenScript = R"js((() => {
  const post = (cmd, args) => window.dizorBridge.post(JSON.stringify({ cmd, args }));
  const opensOutside = (href) =>
    href.startsWith("http://") || href.startsWith("https://") ||
    href.startsWith("mailto:") || href.startsWith("tel:");
  const install = () => {
    document.body.addEventListener("click", (event) => {
      let el = event.target;
      while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
      if (!el) return;
      const href = el.href;
      if (href && opensOutside(href) && el.target === "_blank") {
        event.preventDefault();
        post("plugin:shell|open", { path: href }).catch(console.error);
      }
    });
  };
  if (document.readyState === "interactive" || document.readyState === "complete") install();
  else window.addEventListener("DOMContentLoaded", install);
})();)js";

void add_script(WebKitUserContentManager* ucm, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    // The manager holds its own reference to the script, so ours is given back.
    webkit_user_script_unref(script);
}

} // namespace

void install_page_scripts(WebKitUserContentManager* ucm) {
    add_script(ucm, kAlertScript);
    add_script(ucm, kLinkOpenScript);
}

} // namespace dizor::shell
