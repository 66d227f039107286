#pragma once

// Runs once the frontend has finished loading; a startup that stopped early runs again,
// but none runs after the exit event.
void on_finished_loading();

// Runs at OBS exit: nothing the module started may outlive OBS.
void on_exit();

// Runs when OBS unloads the module, after the exit event or without one.
void on_unload();
