#pragma once

#include <string>

// Path of `name` in the module's configuration folder, or empty when libobs has none.
std::string module_config_path(const char *name);

// Whole-file binary read; `out` is replaced only on success.
bool read_file(const std::string &path, std::string &out);

// Replaces the file at `path` with exactly `bytes`, atomically: on failure the
// previous file is left as it was.
bool write_file(const std::string &path, const std::string &bytes);

// Creates the folder that is to hold `path`, with any missing ancestors.
// Failure is not reported; the caller's own open decides.
void create_parent_folder(const std::string &path);
