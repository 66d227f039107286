#pragma once

// Chromium inside Qt WebEngine reads its switches once, when the engine starts, so
// this runs before the first profile or page exists.
void prepare_engine_environment();
