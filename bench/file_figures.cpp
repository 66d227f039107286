// The cache files' writes as the update worker makes them (a file of the write's own,
// flushed to the disk, renamed over the old one, the folder flushed), beside the same
// write and rename left to the disk cache: the difference is what the flush costs. And
// what a check of every member's CRC-32 would add to the start's reading of data.zip,
// for an archive of stored members (the benchmark's) and one of deflated text.

#include "bench_support.hpp"

#include "files/module_files.hpp"
#include "files/new_file.hpp"
#include "zip_bytes.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

namespace {

const std::string head(40, 'a');

void module_write(benchmark::State &state, const std::string &bytes)
{
	TempFolder folder("vexa-bench-files");
	const std::string target = folder.file("data.zip");
	for (auto _ : state)
		if (!write_file(target, bytes)) {
			state.SkipWithError("cannot write the file");
			break;
		}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// A plain write and rename, with nothing forced to the disk.
void unflushed_write(benchmark::State &state, const std::string &bytes)
{
	TempFolder folder("vexa-bench-files");
	const std::string target = folder.file("data.zip");
	const std::string temporary = target + ".tmp";
	for (auto _ : state) {
		std::FILE *file = std::fopen(temporary.c_str(), "wb");
		if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
		    std::fclose(file) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
			state.SkipWithError("cannot write the file");
			break;
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void archive_write_unflushed(benchmark::State &state)
{
	unflushed_write(state, first_archive());
}
BENCHMARK(archive_write_unflushed)->Unit(benchmark::kMillisecond);

void archive_write(benchmark::State &state)
{
	module_write(state, first_archive());
}
BENCHMARK(archive_write)->Unit(benchmark::kMillisecond);

// The flush alone, of an archive just written and not yet renamed: what the disk takes
// to make 16 MiB durable, whatever the file system starts on its own at a rename.
void archive_flush(benchmark::State &state)
{
	TempFolder folder("vexa-bench-files");
	const std::filesystem::path file = folder.path() / "data.zip.tmp";
	for (auto _ : state) {
		state.PauseTiming();
		std::optional<NewFile> out(std::in_place, file);
		const bool written = out->write(first_archive());
		state.ResumeTiming();
		const bool flushed = written && out->flush();
		state.PauseTiming();
		out.reset();
		std::filesystem::remove(file);
		state.ResumeTiming();
		if (!flushed) {
			state.SkipWithError("cannot write the file");
			break;
		}
	}
}
BENCHMARK(archive_flush)->Unit(benchmark::kMillisecond);

void head_write_unflushed(benchmark::State &state)
{
	unflushed_write(state, head);
}
BENCHMARK(head_write_unflushed)->Unit(benchmark::kMillisecond);

void head_write(benchmark::State &state)
{
	module_write(state, head);
}
BENCHMARK(head_write)->Unit(benchmark::kMillisecond);

// One member's bytes as the archive holds them, and what its directory entry says of it.
struct Member {
	std::string bytes;
	bool deflated = false;
	uLong crc = 0;
	size_t size = 0;
};

// What a member check does: each member inflated (or taken as stored) in pieces into one
// buffer, its CRC-32 computed and compared with the directory's.
bool members_whole(const std::vector<Member> &members)
{
	std::vector<unsigned char> piece(256 * 1024);
	for (const Member &member : members) {
		uLong crc = crc32(0, nullptr, 0);
		if (!member.deflated) {
			crc = crc32(crc, reinterpret_cast<const Bytef *>(member.bytes.data()),
				    static_cast<uInt>(member.bytes.size()));
		} else {
			z_stream stream{};
			if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
				return false;
			stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(member.bytes.data()));
			stream.avail_in = static_cast<uInt>(member.bytes.size());
			int status = Z_OK;
			while (status == Z_OK) {
				stream.next_out = piece.data();
				stream.avail_out = static_cast<uInt>(piece.size());
				status = inflate(&stream, Z_NO_FLUSH);
				crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size() - stream.avail_out));
			}
			inflateEnd(&stream);
			if (status != Z_STREAM_END)
				return false;
		}
		if (crc != member.crc)
			return false;
	}
	return true;
}

// The benchmark's archive: one stored member of random bytes, 16 MiB.
const std::vector<Member> &stored_members()
{
	static const std::vector<Member> members = [] {
		const std::string &archive = first_archive();
		Member member;
		member.bytes = archive.substr(30 + 1, archive_size - stored_zip_overhead);
		member.crc = crc32(0, reinterpret_cast<const Bytef *>(member.bytes.data()),
				   static_cast<uInt>(member.bytes.size()));
		member.size = member.bytes.size();
		return std::vector<Member>{member};
	}();
	return members;
}

// An archive at the cap of deflated JSON (emote records with random ids, names and
// addresses), in members of 1 MiB of text, as git deflates what compresses.
const std::vector<Member> &deflated_members()
{
	static const std::vector<Member> members = [] {
		std::vector<Member> made;
		std::mt19937_64 generator(3);
		const auto hex = [&generator](size_t count) {
			static const char digits[] = "0123456789abcdef";
			std::string text;
			for (size_t i = 0; i < count; ++i)
				text += digits[generator() & 15];
			return text;
		};
		size_t archive = 0;
		while (archive < archive_size) {
			std::string text = "[";
			while (text.size() < (1u << 20)) {
				const std::string id = hex(24);
				text += "{\"id\":\"" + id + "\",\"name\":\"Emote" + hex(6) +
					"\",\"animated\":false,\"url\":\"https://cdn.example/emote/" + id +
					"/4x.webp\"},";
			}
			text.back() = ']';
			Member member;
			member.deflated = true;
			member.size = text.size();
			member.crc =
				crc32(0, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size()));
			z_stream stream{};
			deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
			member.bytes.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
			stream.next_in = reinterpret_cast<Bytef *>(text.data());
			stream.avail_in = static_cast<uInt>(text.size());
			stream.next_out = reinterpret_cast<Bytef *>(member.bytes.data());
			stream.avail_out = static_cast<uInt>(member.bytes.size());
			deflate(&stream, Z_FINISH);
			member.bytes.resize(stream.total_out);
			deflateEnd(&stream);
			archive += member.bytes.size() + 30 + 46 + 2 * 16;
			made.push_back(std::move(member));
		}
		return made;
	}();
	return members;
}

void member_check(benchmark::State &state, const std::vector<Member> &members)
{
	size_t checked = 0;
	for (const Member &member : members)
		checked += member.size;
	for (auto _ : state)
		if (!members_whole(members)) {
			state.SkipWithError("a member's CRC differs");
			break;
		}
	state.counters["members"] = static_cast<double>(members.size());
	state.counters["checked_bytes"] = static_cast<double>(checked);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * checked));
}

void member_check_stored(benchmark::State &state)
{
	member_check(state, stored_members());
}
BENCHMARK(member_check_stored)->Unit(benchmark::kMillisecond);

void member_check_deflated(benchmark::State &state)
{
	member_check(state, deflated_members());
}
BENCHMARK(member_check_deflated)->Unit(benchmark::kMillisecond);

} // namespace
