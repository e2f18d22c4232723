#pragma once
// The page's calls, apart from WebKit. The page sends one call at a time through the channel
// that the web process extension offers in every frame (web_extension/page_channel.hpp):
//
//   const text = await window.dizorBridge.post(JSON.stringify({cmd: "<identifier>", args: {...}}))
//
// - cmd: one of the program's own commands ("get_models", …), or a shell or plugin operation
//   "plugin:<group>|<op>", which must pass the allow-list gate first. args: a JSON object
//   (absent means {}).
// - The promise resolves with the answer's JSON text ("null" for none), which the page parses
//   once, and rejects with the error text as a plain string.
// - A call is local only from the top frame showing the app's own page; any other frame (an
//   iframe, a page the view was navigated to) is remote and gets the gate's remote refusal.
// - Own commands run one at a time, in arrival order, off the main thread.
//
// Plugin operations (arguments → answer):
//   plugin:dialog|open     {options: {multiple?, directory?, filters?: [{name, extensions}],
//                           title?, defaultPath?}} → path | [paths] | null (cancelled)
//   plugin:dialog|save     {options: {filters?, title?, defaultPath?}} → path | null
//   plugin:dialog|message  {message, title?, kind?: "info"|"warning"|"error",
//                           buttons?: "Ok"|"OkCancel"|"YesNo"} → "Ok" | "Cancel" | "Yes" | "No"
//                          (ask and confirm are message with "YesNo" and "OkCancel")
//   plugin:shell|open      {path, with?: null} → null; path must match the open pattern
//   plugin:event|listen    {event, handler} → listener id; handler is a number N such that the
//                          page has defined window["_" + N] as a function; the shell calls it
//                          with {event, id, payload} each time the event fires
//   plugin:event|unlisten  {event, eventId} → null
//   plugin:event|emit      {event, payload?} → null; every listener of the event is called
//   plugin:fs|read_file | read_text_file | exists | stat | read_dir   {path} → see fs_plugin.hpp
//   plugin:app|name | version | identifier → text
// Window events (listen to them by name):
//   "dizor://drag-enter" {paths, position: {x, y}}   "dizor://drag-over" {position: {x, y}}
//   "dizor://drag-drop"  {paths, position: {x, y}}   "dizor://drag-leave" null
//   Positions are physical pixels of the window's content area; paths are full paths.
#include "base/result.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dizor::shell {

inline constexpr std::string_view kPageScheme = "dizor";
inline constexpr std::string_view kPageOrigin = "dizor://localhost";

// Whether an address is a document of the app's own page: the origin itself or a path below it.
bool is_own_page(std::string_view uri);

// Local only when the top frame sent the call, it shows the app's own page, and so does the view.
bool is_local_call(bool top_frame, std::string_view frame_uri, std::string_view view_uri);

struct PageCall {
    std::string cmd;
    nlohmann::json args; // an object, or whatever non-object value the page sent
};

// Copying, printing and comparing a JSON value recurse once per level; a call nested deeper
// than this is refused before it is parsed, so no such value is ever made.
inline constexpr std::size_t kMaxCallNesting = 256;

// Whether the JSON text opens more than `limit` lists and objects inside one another (brackets
// within strings do not count). Reads the text only; the text need not be valid JSON.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

// The call, or the error text for the page: a message nested deeper than kMaxCallNesting, or
// one that is not an object with a text "cmd".
Result<PageCall> parse_page_call(const std::string& message_json);

} // namespace dizor::shell
