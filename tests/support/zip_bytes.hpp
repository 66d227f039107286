#pragma once

// Zip archives made by hand, laid out as `git archive` writes members it stores: local
// headers with the members' bytes, the central directory and the end record.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Stored members (name, content) in this order, and `comment` as the archive's comment.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>> &members,
		       const std::string &comment = "");

// One stored member `name` holding `content`.
std::string stored_zip(const std::string &content, const std::string &comment = "", const std::string &name = "e");

// A stored one-member archive of exactly `size` bytes (at least stored_zip_overhead),
// its member filled with `fill`.
std::string stored_zip_of_size(size_t size, char fill = '\0');

// Bytes that do not compress, so that git stores them and an archive is as large as they are.
std::string noise(size_t size, unsigned seed = 7);

// The bytes stored_zip adds to a member of a one-character name and no comment.
constexpr size_t stored_zip_overhead = 30 + 1 + 46 + 1 + 22;
