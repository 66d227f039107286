#pragma once

class HostWindow;

// Docks start hidden and floating, as in OBS. On a first run, with no layout saved
// yet, a person starting the development host wants to see them: the hidden floating
// docks are put into the window side by side on the right and shown. From then on the
// layout saved at exit decides.
void place_new_docks(HostWindow &window);
