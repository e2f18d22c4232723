/*
 * Turns errno values and error codes into one text form: the system's message, then its number in
 * brackets.
 */
#include "base/os_error.hpp"

namespace dizor {

std::string os_error_text(int err) {
    return os_error_text(std::error_code(err, std::system_category()));
}

std::string os_error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

Error errno_error(int err) {
    return fail(os_error_text(err));
}

} // namespace dizor
