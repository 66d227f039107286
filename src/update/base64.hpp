#pragma once
// TEMPORARY shim until the fast encoder lands.
#include <string>
#include <string_view>
size_t base64_size(size_t byte_count);
void base64_encode(std::string_view bytes, std::string &out);
bool base64_equals(std::string_view bytes, std::string_view encoded);
