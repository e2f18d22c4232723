/*
 * Builds answers to URI scheme requests and passes them to WebKit. An Answer starts in empty or
 * bytes_answer, and the caller may adjust its status before finish turns it into a response.
 * finish uses up the Answer's reference to the body stream, so each Answer can be finished only
 * once.
 */
#include "scheme_answer.hpp"

#include <libsoup/soup.h>

namespace dizor::shell {

namespace {

const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 503:
        return "Service Unavailable";
    // Only the phrase falls back: another status keeps its number but is sent with this text, so a
    // new status needs its own case.
    default:
        return "Internal Server Error";
    }
}

} // namespace

void finish(WebKitURISchemeRequest* request, Answer a) {
    // The response is built around a stream, so an answer without a body gets an empty one.
    if (!a.body) a.body = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(a.body, a.length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status),
                                          reason_phrase(a.status));
    webkit_uri_scheme_response_set_content_type(response, a.content_type.c_str());
    // With headers set, Content-Type must be among them or fetch() sees none.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", a.content_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(a.length).c_str());
    // Appended, not replaced: a Content-Type or Content-Length among these would be sent as a
    // second header.
    for (const auto& [name, value] : a.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds its own reference to the stream, and the request to the response, so both
    // of ours can go even if the body is read later.
    g_object_unref(response);
    g_object_unref(a.body);
}

Answer empty(int status) {
    Answer a;
    a.status = status;
    return a;
}

Answer bytes_answer(const std::string& bytes, std::string content_type) {
    Answer a;
    a.length = static_cast<gint64>(bytes.size());
    // g_bytes_new copies the data, so the caller's string may go away before the stream is read.
    // The length counts bytes, not characters: "é" in UTF-8 is 2.
    GBytes* gbytes = g_bytes_new(bytes.data(), bytes.size());
    a.body = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    a.content_type = std::move(content_type);
    return a;
}

} // namespace dizor::shell
