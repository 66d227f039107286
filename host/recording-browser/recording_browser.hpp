#pragma once

// The recording browser module: an "obs-browser" whose panels record every call the
// plug-in makes on them. Tests reach its control record through the exported
// `recording_browser_control` of the loaded module file.

#include <QPointer>
#include <QWidget>

#include <ostream>
#include <set>
#include <string>
#include <vector>

struct BrowserCall {
	// Which panel: the order of its creation, from 1; 0 for calls on the factory or the cookie store.
	int panel;
	std::string name;
	std::string argument;

	bool operator==(const BrowserCall &other) const
	{
		return panel == other.panel && name == other.name && argument == other.argument;
	}

	// Readable in test failures; long scripts are cut.
	friend std::ostream &operator<<(std::ostream &out, const BrowserCall &call)
	{
		const std::string shown =
			call.argument.size() > 120 ? call.argument.substr(0, 120) + "…" : call.argument;
		return out << "{" << call.panel << ", " << call.name << ", \"" << shown << "\"}";
	}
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
