#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Standard alphabet, "=" padding, no line breaks: byte for byte QByteArray::toBase64's output.

// Length of the encoding of `byte_count` bytes.
size_t base64_size(size_t byte_count);

// Writes the encoding of `bytes`, base64_size(bytes.size()) characters, at `out`. The
// encodings of consecutive pieces whose sizes are multiples of three, but for the last,
// make the encoding of the whole.
void base64_encode_to(std::string_view bytes, char *out);

// Whether `encoded` is the encoding of `bytes`, without building the whole encoding:
// the lengths first, then piece by piece on the stack up to the first difference.
bool base64_equals(std::string_view bytes, std::string_view encoded);

// `out` becomes the bytes `encoded` stands for; false, with `out` untouched, when it is not
// such an encoding.
bool base64_decode(std::string_view encoded, std::string &out);
