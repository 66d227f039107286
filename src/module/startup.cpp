#include "module/startup.hpp"

void on_finished_loading() {}

void on_exit() {}
