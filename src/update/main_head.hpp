#pragma once

#include <string>

// The commit id at the head of refs/heads/main in a git smart-HTTP reference
// advertisement: 40 lowercase hexadecimal digits, or empty when none is named.
// Pure text search over the bytes; safe on any thread.
std::string parse_main_head(const std::string &advertisement);
