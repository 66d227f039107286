// The base64 encoders side by side on an archive at the cap: Qt's, as the module used
// it, and each of the module's own that this processor runs.

#include "bench_support.hpp"

#include "update/base64.hpp"
#include "update/base64_encoders.hpp"

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {

void encoder_qt(benchmark::State &state)
{
	const std::string &archive = first_archive();
	for (auto _ : state) {
		QByteArray encoded =
			QByteArray::fromRawData(archive.data(), static_cast<qsizetype>(archive.size())).toBase64();
		benchmark::DoNotOptimize(encoded.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_size));
}
BENCHMARK(encoder_qt)->Unit(benchmark::kMillisecond);

void encoder(benchmark::State &state, base64_encoders::Encoder encode)
{
	const std::string &archive = first_archive();
	std::string out(base64_size(archive.size()), '\0');
	for (auto _ : state) {
		encode(reinterpret_cast<const unsigned char *>(archive.data()), archive.size(), out.data());
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_size));
}

[[maybe_unused]] const bool registered = [] {
	for (const auto &named : base64_encoders::supported_encoders())
		benchmark::RegisterBenchmark((std::string("encoder_") + named.name).c_str(), encoder, named.encode)
			->Unit(benchmark::kMillisecond);
	return true;
}();

} // namespace
