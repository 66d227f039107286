#pragma once

// Runs once the frontend has finished loading; a startup that stopped early runs again.
void on_finished_loading();

// Runs at OBS exit: nothing the module started may outlive OBS.
void on_exit();
