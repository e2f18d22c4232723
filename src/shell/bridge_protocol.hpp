#pragma once
// The page's calls, apart from WebKit. The page posts one message per call to the script
// message handler "dizor" and awaits the promise that postMessage returns:
//
//   await window.webkit.messageHandlers.dizor.postMessage({cmd: "<identifier>", args: {...}})
//
// - cmd: one of the program's own commands ("get_models", …), or a shell or plugin operation
//   "plugin:<group>|<op>", which must pass the allow-list gate first. args: a JSON object
//   (absent means {}).
// - The promise resolves with the JSON value of the answer (null for none) and rejects with
//   the error text as a plain string.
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
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dizor::shell {

inline constexpr const char* kMessageHandler = "dizor";

struct PageCall {
    std::string cmd;
    nlohmann::json args; // an object, or whatever non-object value the page sent
};

// nullopt when the message is not an object with a text "cmd".
std::optional<PageCall> parse_page_call(const std::string& message_json);

} // namespace dizor::shell
