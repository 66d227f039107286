#pragma once

// vexa in the development host's pieces: real libobs, the Qt WebEngine browser module
// with the host's offline chat pages, and the sample page script in the data folder.

#include "dev_host_run.hpp"
#include "temp_folder.hpp"

#include <QString>

#include <chrono>
#include <string>

class QAction;
class QWebEngineView;

class EngineRun {
public:
	EngineRun();
	~EngineRun();

	// Written where the module reads it (call before start()).
	void write_settings(const std::string &twitch, const std::string &vk);
	// Throws when the host cannot start. Without `place_docks` the new docks stay as OBS
	// adds them: floating and hidden, so their panels have no page yet.
	void start(bool place_docks = true);
	void close();

	QWebEngineView *view(const std::string &dock_id) const;
	QAction *tools_action() const;

	// JSON.stringify of `expression` evaluated in the dock's page; empty when there is no
	// page or no answer came.
	QString json(const std::string &dock_id, const QString &expression) const;
	// Waits until `condition` holds in the dock's page.
	bool wait_for(const std::string &dock_id, const QString &condition,
		      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

	TempFolder config{"vexa-engine-config"};
	TempFolder data{"vexa-engine-data"};

private:
	DevHostRun run;
};

// The sample chat page has loaded and the panel's startup script has run in it.
inline const QString sample_page_ready =
	"window.__sampleChat && document.readyState === 'complete' && window.__sampleChat.startupScript";
