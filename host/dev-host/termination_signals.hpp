#pragma once

// Ctrl+C, a terminal hang-up or a plain kill end the run the way closing the window
// does, so the layout and the logins are saved; a second signal ends it at once.
void quit_on_termination_signals();
