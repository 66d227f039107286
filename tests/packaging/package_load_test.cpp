// The packages as OBS meets them: unpacked where OBS looks for plug-ins, found there by
// libobs's own module search and loaded from there.

#include "obs_run.hpp"
#include "obs_host.hpp"

#include <gtest/gtest.h>

#include <obs-module.h>
#include <util/bmem.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layout {
	const char *name;
	// A shell command unpacking the package ($1) into a folder ($2).
	const char *unpack;
	const char *package;
	// The folder it is unpacked into, and the module search paths below it as OBS adds them.
	const char *folder;
	const char *bin;
	const char *data;
};

// libobs puts a module's name in place of %module%, so the tarball's binary is sought in
// plugins/vexa/bin/64bit. The deb's modules share one binary folder, and only the data path
// differs by module.
const Layout layouts[] = {
	{"PerUserTarball", "tar -xJf \"$1\" -C \"$2\"", VEXA_PACKAGE_TARBALL, "plugins", "plugins/%module%/bin/64bit",
	 "plugins/%module%/data"},
	{"SystemDeb", "dpkg -x \"$1\" \"$2\"", VEXA_PACKAGE_DEB, "root", "root/usr/lib/x86_64-linux-gnu/obs-plugins",
	 "root/usr/share/obs/obs-plugins/%module%"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Layout &layout, std::ostream *out)
{
	*out << layout.name;
}

struct FoundModule {
	std::string bin_path;
	std::string data_path;
};

bool is_under(const std::string &path, const fs::path &folder)
{
	// The slash keeps siblings out: /tmp/ab/x is not under /tmp/a.
	const std::string prefix = folder.u8string() + "/";
	return path.compare(0, prefix.size(), prefix) == 0;
}

class PackageLoad : public testing::TestWithParam<Layout> {
protected:
	TempFolder unpacked{"vexa-package"};
	TempFolder config{"vexa-config"};
};

TEST_P(PackageLoad, LibobsFindsAndLoadsTheModuleWithItsDataFolder)
{
	const Layout &layout = GetParam();
	const fs::path target = unpacked.path() / layout.folder;
	fs::create_directories(target);
	// After sh -c and its script, the next word becomes $0, so the extra "sh" makes the package $1
	// and the target $2.
	const std::string unpack =
		"sh -c '" + std::string(layout.unpack) + "' sh '" + layout.package + "' '" + target.u8string() + "'";
	ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;

	ObsRun run{config.path()};
	obs_add_module_path((unpacked.path() / layout.bin).u8string().c_str(),
			    (unpacked.path() / layout.data).u8string().c_str());
	std::vector<FoundModule> found;
	// The C callback can capture nothing, so the list travels through param; the paths are copied
	// into strings that outlast the call.
	obs_find_modules2(
		[](void *param, const obs_module_info2 *info) {
			if (std::string(info->name) == "vexa")
				static_cast<std::vector<FoundModule> *>(param)->push_back(
					{info->bin_path, info->data_path});
		},
		&found);
	// Stops the test here on an empty list, as found[0] is read next.
	ASSERT_EQ(found.size(), 1u) << "libobs's search finds the module once";
	ASSERT_TRUE(is_under(found[0].bin_path, unpacked.path())) << found[0].bin_path;

	obs_module_t *module = host::load_module(found[0].bin_path, found[0].data_path);
	ASSERT_NE(module, nullptr);
	EXPECT_EQ(host::log_lines_with("[vexa]"), std::vector<std::string>{"[vexa] plugin loaded (version 0.8.0)"});
	EXPECT_EQ(host::log_lines_with("Failed to load"), std::vector<std::string>{});

	// The returned path is null when the file does not exist; otherwise the caller owns it and
	// releases it with bfree.
	char *script = obs_find_module_file(module, "vexa-obs.js");
	ASSERT_NE(script, nullptr) << "the page script is in the data folder";
	EXPECT_TRUE(is_under(script, unpacked.path())) << script;
	EXPECT_EQ(read_whole_file(fs::u8path(script)), read_whole_file(VEXA_SAMPLE_PAGE_SCRIPT));
	bfree(script);

	char *locale = obs_find_module_file(module, "locale/en-US.ini");
	// Not fatal, since bfree takes null as well.
	EXPECT_NE(locale, nullptr);
	bfree(locale);
}

// The layout's name ends the test's name, as in "/SystemDeb", so it has to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Packages, PackageLoad, testing::ValuesIn(layouts),
			 [](const testing::TestParamInfo<Layout> &info) { return std::string(info.param.name); });

} // namespace
