#pragma once
// The page's call channel between the web process extension and the shell. Header only: both
// sides include it, and neither links the other.
//
// In every frame the extension defines, before the frame's own scripts run,
//
//   window.dizorBridge.post(callJson: string): Promise<string>
//
// and sends each call to the web view as a user message kCallMessage with the parameters
// kCallFormat: (top frame?, the frame's address, the call's JSON text). The page cannot choose
// the first two: they come from WebKit's view of the frame at the moment of the call. The shell
// answers with kReplyFormat: (ok?, bytes), the bytes being the answer's JSON text when ok and
// the error text otherwise; the promise resolves with that text or rejects with it.

namespace dizor::channel {

inline constexpr const char* kGlobalName = "dizorBridge";
inline constexpr const char* kCallMessage = "dizor-call";
inline constexpr const char* kCallFormat = "(bss)";
inline constexpr const char* kReplyMessage = "dizor-reply";
inline constexpr const char* kReplyFormat = "(b@ay)";

} // namespace dizor::channel
