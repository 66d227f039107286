#pragma once

// The recording browser module: an "obs-browser" whose panels record every call the
// plug-in makes on them, and what a panel of OBS's browser does with it. Tests reach its
// control record through the exported `recording_browser_control` of the loaded module file.
//
// As in OBS, a panel makes its browser only when it is first shown. Until then
// `executeJavaScript` and `reloadPage` do nothing (recorded as "executeJavaScript dropped"
// and "reloadPage dropped"), `setURL` only stores the address and `setStartupScript` only
// the script. The panel's show event records "browser created" and starts the load of the
// stored address. A load ends on a later turn of the event loop; at its end the panel runs
// its startup script, recorded as "startup script ran" with the page it ran in. A reload
// issued while a new address is still loading reloads the page that was shown.

#include <QPointer>
#include <QWidget>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct BrowserCall {
	BrowserCall(int panel, std::string name, std::string argument = {}, std::string page = {})
		: panel(panel), name(std::move(name)), argument(std::move(argument)), page(std::move(page))
	{
	}

	// Which panel: the order of its creation, from 1; 0 for calls on the factory or the cookie store.
	int panel;
	std::string name;
	std::string argument;
	// The page a script ran in ("startup script ran", "executeJavaScript" on a shown panel);
	// empty for a data call while the panel's first load is still in progress.
	std::string page;

	bool operator==(const BrowserCall &other) const
	{
		return panel == other.panel && name == other.name && argument == other.argument && page == other.page;
	}

	// Readable in test failures; long scripts are cut.
	friend std::ostream &operator<<(std::ostream &out, const BrowserCall &call)
	{
		const std::string shown =
			call.argument.size() > 120 ? call.argument.substr(0, 120) + "…" : call.argument;
		out << "{" << call.panel << ", " << call.name << ", \"" << shown << "\"";
		if (!call.page.empty())
			out << ", in " << call.page;
		return out << "}";
	}
};

// What one panel's browser holds at a moment.
struct PanelState {
	bool has_browser = false;
	// The address the panel opens (the last one given, or the one it was made with).
	std::string url;
	// The page whose load ended last: empty until the first load ends.
	std::string page;
	// The page being loaded, or empty when no load is in progress (or the panel is gone).
	std::string loading;
	// Loads that have ended.
	int loads = 0;
};

struct RecordingBrowserControl {
	// What `obs_browser_qcef_version_export` reports.
	int panel_version = 3;
	// Addresses for which `create_widget` gives null.
	std::set<std::string> failing_urls;
	bool null_cookie_manager = false;

	std::vector<BrowserCall> calls;
	// Calls of the two exported lookup functions (the factory and the version).
	int symbol_calls = 0;
	// Every panel ever created, by number (index 0 unused); null once destroyed.
	std::vector<QPointer<QWidget>> panels{nullptr};
	// The state of each panel, by the same number; kept after the panel is destroyed.
	std::vector<PanelState> states{PanelState{}};

	// Calls of one panel, in order.
	std::vector<BrowserCall> calls_of(int panel) const
	{
		std::vector<BrowserCall> result;
		for (const BrowserCall &call : calls)
			if (call.panel == panel)
				result.push_back(call);
		return result;
	}
};

using recording_browser_control_fn = RecordingBrowserControl *(*)(void);
