#pragma once
// One answer of the app's schemes: status, body, type and headers, handed to WebKit at once.
#include <gio/gio.h>
#include <string>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace dizor::shell {

struct Answer {
    int status = 200;
    GInputStream* body = nullptr; // owned until finish()
    gint64 length = 0;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
};

void finish(WebKitURISchemeRequest* request, Answer a);

Answer empty(int status);

// An answer whose body is a copy of `bytes`.
Answer bytes_answer(const std::string& bytes, std::string content_type);

} // namespace dizor::shell
