// The module's file operations as a Windows program, run under Wine. Every path is
// handed over in UTF-8 and checked through the wide Windows API, so a path that went
// through the ANSI code page shows as a missing file. Prints one line per check and
// exits with the number of failed checks.

#include "files/module_files.hpp"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libobs as far as the file operations use it: one module handle, a configuration
// folder, bfree and the log. Declared here, not through libobs's headers: what links is
// the C name.
struct obs_module;
typedef struct obs_module obs_module_t;

namespace {

int module_handle_storage;
obs_module_t *const module_handle = reinterpret_cast<obs_module_t *>(&module_handle_storage);
std::string config_folder; // UTF-8, with a trailing backslash; empty plays "no configuration folder"
int frees = 0;

} // namespace

extern "C" obs_module_t *obs_current_module(void)
{
	return module_handle;
}

extern "C" char *obs_module_get_config_path(obs_module_t *module, const char *file)
{
	if (module != module_handle || config_folder.empty())
		return nullptr;
	const std::string path = config_folder + file;
	char *copy = static_cast<char *>(std::malloc(path.size() + 1));
	std::memcpy(copy, path.c_str(), path.size() + 1);
	return copy;
}

extern "C" void bfree(void *pointer)
{
	if (pointer)
		++frees;
	std::free(pointer);
}

extern "C" void blogva(int, const char *format, va_list args)
{
	std::printf("log: ");
	std::vprintf(format, args);
	std::printf("\n");
}

namespace {

int failures = 0;

void check(bool passed, const std::string &what)
{
	if (!passed)
		++failures;
	std::printf("%s %s\n", passed ? "ok  " : "FAIL", what.c_str());
	std::fflush(stdout);
}

std::wstring wide(const std::string &utf8)
{
	const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
	std::wstring result(static_cast<size_t>(size), L'\0');
	MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), size);
	return result;
}

std::string utf8(const std::wstring &text)
{
	const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
					     nullptr, nullptr);
	std::string result(static_cast<size_t>(size), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
			    nullptr);
	return result;
}

// The file's bytes read through the wide API, or "<missing>".
std::string wide_read(const std::string &path)
{
	const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
					FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return "<missing>";
	std::string bytes;
	char buffer[4096];
	DWORD got = 0;
	while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
		bytes.append(buffer, got);
	CloseHandle(file);
	return bytes;
}

bool wide_write(const std::string &path, const std::string &bytes)
{
	const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
					FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return false;
	DWORD written = 0;
	const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
			  written == bytes.size();
	CloseHandle(file);
	return done;
}

// The names in a folder, by the wide API.
std::vector<std::string> names_in(const std::string &folder)
{
	std::vector<std::string> names;
	WIN32_FIND_DATAW found;
	const HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
	if (search == INVALID_HANDLE_VALUE)
		return names;
	do {
		const std::wstring name = found.cFileName;
		if (name != L"." && name != L"..")
			names.push_back(utf8(name));
	} while (FindNextFileW(search, &found));
	FindClose(search);
	return names;
}

bool is_folder(const std::string &path)
{
	const DWORD attributes = GetFileAttributesW(wide(path).c_str());
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Bytes that text mode would change: NUL, LF, CR LF, Ctrl-Z (end of file to the C
// runtime's text mode), bytes above 0x7F that are not UTF-8.
const std::string awkward_bytes = std::string("a\0b\nc\r\nd\x1a"
					      "e\xff\xfe\x80\0",
					      15) +
				  std::string(70000, '\0') + "end";

void cyrillic_folders(const std::string &base)
{
	const std::string folder = base + "\\Векса настройки\\вложенная";
	const std::string path = folder + "\\данные.zip";
	check(write_file(path, awkward_bytes), "write_file creates two Cyrillic folders and a Cyrillic file name");
	check(is_folder(folder), "the Cyrillic folder exists under its wide name");
	check(wide_read(path) == awkward_bytes, "the file holds the bytes exactly (NUL, CR LF, Ctrl-Z, 70000 NULs)");

	std::string out = "untouched";
	check(read_file(path, out) && out == awkward_bytes, "read_file reads them back through the UTF-8 path");

	const std::string other = folder + "\\ёжик.head";
	const std::string written_wide = std::string("\0\r\n\x1a", 4);
	check(wide_write(other, written_wide), "(a file written through the wide API)");
	out = "untouched";
	check(read_file(other, out) && out == written_wide, "read_file reads a file it did not write itself");

	create_parent_folder(base + "\\Щука\\Ягода\\x.json");
	check(is_folder(base + "\\Щука\\Ягода"), "create_parent_folder makes the missing Cyrillic ancestors");
}

void replacing(const std::string &base)
{
	const std::string folder = base + "\\замена";
	const std::string path = folder + "\\settings.json";
	check(write_file(path, "{\"twitch\":\"a much longer first content\"}"), "a first write");
	check(write_file(path, std::string("{\0}", 3)), "a second write replaces the existing file");
	check(wide_read(path) == std::string("{\0}", 3), "the shorter content leaves no tail of the first");
	check(names_in(folder) == std::vector<std::string>{"settings.json"}, "no temporary file is left beside it");

	check(write_file(path, ""), "an empty write replaces it too");
	std::string out = "untouched";
	check(read_file(path, out) && out.empty(), "and reads back empty");

	// A folder where the file should be: the write fails and the folder stays.
	const std::string blocked = folder + "\\data.zip";
	CreateDirectoryW(wide(blocked).c_str(), nullptr);
	check(!write_file(blocked, "bytes"), "write_file onto a folder fails");
	check(is_folder(blocked), "the folder is still there");
	const std::vector<std::string> names = names_in(folder);
	check(names.size() == 2, "and no temporary file is left (" + std::to_string(names.size()) + " names)");
	out = "untouched";
	check(!read_file(blocked, out) && out == "untouched", "read_file of a folder fails and leaves out alone");
}

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

// Makes the file at `path` look written two hours ago.
bool make_old(const std::string &path)
{
	const HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
					nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (file == INVALID_HANDLE_VALUE)
		return false;
	FILETIME now;
	GetSystemTimeAsFileTime(&now);
	ULARGE_INTEGER time{};
	time.LowPart = now.dwLowDateTime;
	time.HighPart = now.dwHighDateTime;
	time.QuadPart -= 2ull * 3600 * 10000000; // in 100 ns steps
	const FILETIME written{time.LowPart, time.HighPart};
	const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
	CloseHandle(file);
	return set;
}

// Each write makes a new file of its own beside the target: an old leftover of an earlier
// run goes, a young one (another OBS's write under way) stays, and a symbolic link at such
// a name is removed rather than written through.
void temporary_names(const std::string &base)
{
	const std::string folder = base + "\\временные";
	const std::string path = folder + "\\data.zip";
	const std::string young = path + ".0123456789abcdef.tmp";
	CreateDirectoryW(wide(folder).c_str(), nullptr);
	check(wide_write(path + ".tmp", std::string(5000, 'o')) && make_old(path + ".tmp"),
	      "(an old leftover under an earlier version's name)");
	check(wide_write(young, "another writer's"), "(a young one)");
	check(write_file(path, "PK new"), "write_file writes beside leftovers");
	check(wide_read(path) == "PK new", "the file holds exactly the new bytes");
	check(wide_read(path + ".tmp") == "<missing>", "the old leftover is gone");
	check(wide_read(young) == "another writer's", "the young one stays");
	check(names_in(folder).size() == 2, "and no temporary file of its own is left");

	const std::string victim = folder + "\\victim";
	check(wide_write(victim, "precious"), "(a file elsewhere)");
	if (!CreateSymbolicLinkW(wide(path + ".tmp").c_str(), wide(victim).c_str(),
				 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
		std::printf("skip: no symbolic link can be made here (error %lu)\n", GetLastError());
		return;
	}
	check(write_file(path, "PK newer"), "write_file passes a symbolic link at a temporary name");
	check(wide_read(victim) == "precious", "what the link pointed to is untouched");
	check(wide_read(path) == "PK newer", "the file holds the newer bytes");
	check(GetFileAttributesW(wide(path + ".tmp").c_str()) == INVALID_FILE_ATTRIBUTES, "and the link is gone");
}

void missing_and_empty(const std::string &base)
{
	std::string out = "untouched";
	check(!read_file(base + "\\нет такого.json", out) && out == "untouched",
	      "read_file of a missing file fails and leaves out alone");
	check(!read_file("", out) && out == "untouched", "read_file of an empty path fails");
	check(!write_file("", "bytes"), "write_file of an empty path fails");
}

void config_path(const std::string &base)
{
	config_folder = base + "\\plugin_config\\vexa\\";
	frees = 0;
	check(module_config_path("settings.json") == config_folder + "settings.json",
	      "module_config_path asks libobs for this module's path of the name");
	check(frees == 1, "and frees libobs's string with bfree");
	config_folder.clear();
	check(module_config_path("settings.json").empty(), "no configuration folder gives an empty path");
}

void remove_tree(const std::wstring &folder)
{
	WIN32_FIND_DATAW found;
	const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
	if (search != INVALID_HANDLE_VALUE) {
		do {
			const std::wstring name = found.cFileName;
			if (name == L"." || name == L"..")
				continue;
			const std::wstring path = folder + L"\\" + name;
			if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
				remove_tree(path);
			else
				DeleteFileW(path.c_str());
		} while (FindNextFileW(search, &found));
		FindClose(search);
	}
	RemoveDirectoryW(folder.c_str());
}

} // namespace

int main()
{
	// With a UTF-8 ANSI code page a path handed over in narrow form would pass by luck.
	check(GetACP() != CP_UTF8, "the ANSI code page is not UTF-8 (code page " + std::to_string(GetACP()) + ")");

	wchar_t temp[MAX_PATH];
	GetTempPathW(MAX_PATH, temp);
	const std::wstring base = std::wstring(temp) + L"vexa-файлы-" + std::to_wstring(GetCurrentProcessId());
	const std::string base_utf8 = utf8(base);
	// A fresh Wine prefix may not have made the user's temporary folder yet.
	for (size_t slash = base.find(L'\\', 3); slash != std::wstring::npos; slash = base.find(L'\\', slash + 1))
		CreateDirectoryW(base.substr(0, slash).c_str(), nullptr);
	check(CreateDirectoryW(base.c_str(), nullptr), "a scratch folder " + base_utf8);

	cyrillic_folders(base_utf8);
	replacing(base_utf8);
	temporary_names(base_utf8);
	missing_and_empty(base_utf8);
	config_path(base_utf8);

	remove_tree(base);
	std::printf("%d failed\n", failures);
	return failures;
}
