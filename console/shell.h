// The user's shell, run from the editor on the terminal it gave back:
// started, or resumed when the user stopped it the time before, waited for,
// and ended with the editor should it still be stopped then.
#pragma once

namespace con {

// Run the user's shell (a stopped one goes on; else $SHELL -i, or /bin/sh
// -i) until it ends or stops; the keyboard's signals are the shell's
// meanwhile. A quit signal hangs the shell up. The editor's process group
// has the terminal again afterwards.
void run_user_shell();

// End a shell the user stopped and left behind, so that it does not outlive the editor.
void end_stopped_shell();

}  // namespace con
