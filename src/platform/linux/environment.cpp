/*
 * Copies a variable's text out of the environment once GLib has checked it as UTF-8.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <glib.h>

namespace dizor::platform {

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !g_utf8_validate(v, -1, nullptr)) return std::nullopt;
    return std::string(v);
}

} // namespace dizor::platform
