#pragma once
// What the test build adds to the shell, so end-to-end tests can pick files and drop them
// without a person at the screen. Only the test build's entry links this; the shipped app has
// no such handler.
//
// The page (driven by WebDriver) posts to the script message handler "dizorTest":
//   {op: "queue_open_dialog", answer: [paths] | null | {error: text}}  the next open dialog
//       answers this instead of showing itself (null: cancelled); answers queue in order
//   {op: "open_dialog_requests"} → the options of every open dialog since the last ask
//   {op: "drag", paths, x, y}   files dragged over the window: enter, then over
//   {op: "drop", paths, x, y}   the same drag, then the drop of those paths
//   {op: "leave"}               the drag leaves the window
//   {op: "context_click", x, y}   a right click on the view, as GTK delivers it
//   {op: "close_menus"}           closes the context menus that are open
//   {op: "observed"} → what the shell showed or did since the last ask, by kind: {context_menu:
//       [[names of the entries kept], ...], script_dialog: [title, ...], page_loaded: [address,
//       ...], page_title: [title, ...], navigation_refused: [address, ...], opened_outside:
//       [address, ...], asset_served: [{path, range, status}, ...], resource_requested:
//       [address of every load the web view starts, ...]}; each is also written to
//       standard error as "dizor-observed {what, detail}"
// The page also finds shorter time limits in window.dizorTestLimits (see
// web/src/lib/testLimits.ts), and its uncaught errors are kept in window.dizorPageErrors. Drags run through the same steps as GTK's drag signals, from where
// GTK hands over the paths.

namespace dizor::shell {

struct Shell;

void install_test_hooks(Shell& shell);

} // namespace dizor::shell
