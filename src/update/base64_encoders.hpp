#pragma once

// The individual encoders behind base64.hpp, for the tests and the benchmarks that
// compare them. Each writes exactly base64_size(size) characters to `out`.

#include <cstddef>
#include <vector>

namespace base64_encoders {

using Encoder = void (*)(const unsigned char *in, size_t size, char *out);

struct NamedEncoder {
	const char *name;
	Encoder encode;
};

void encode_scalar(const unsigned char *in, size_t size, char *out);

#if defined(__x86_64__) || defined(_M_X64)
#define VEXA_BASE64_X86 1
void encode_ssse3(const unsigned char *in, size_t size, char *out);
void encode_avx2(const unsigned char *in, size_t size, char *out);
#endif

// Every encoder this processor can run, the slowest first.
std::vector<NamedEncoder> supported_encoders();

// The last of supported_encoders(), chosen once.
Encoder fastest_encoder();

} // namespace base64_encoders
