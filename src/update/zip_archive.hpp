#pragma once

#include <string_view>

// Whether `bytes` can be a whole zip archive: it starts with "PK", and its end record
// (signature PK\5\6) lies within its last 65,557 bytes and points at a central
// directory inside the file. A truncated download or a page that merely starts with
// "PK" fails.
bool is_whole_zip(std::string_view bytes);
