#pragma once
// Closing the window, by its close button or by the web view's own close request (which is
// how WebDriver closes it): the page first finishes what it must save, within a short bound,
// then the window goes.
namespace dizor::shell {

struct Shell;

// On shell.window and shell.view, both made.
void guard_window_close(Shell& shell);

} // namespace dizor::shell
