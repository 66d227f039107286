#pragma once

#include "core/background_release.hpp"
#include "core/browser_panel.hpp"
#include "core/channel_settings.hpp"
#include "core/download_pacing.hpp"
#include "core/download_progress.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QTimer;
class StartPreparation;

struct ChatDock {
	const char *id = nullptr;
	const char *title_key = nullptr; // in data/locale/*.ini
	// OBS owns the container once it is docked and may destroy it at any time
	// (user, main window teardown); guarded pointers then read as null.
	QPointer<QWidget> container;
	QPointer<QCefWidget> browser;
	std::string url;
};

// What the status says of a database that the last check could not find current.
struct DatabaseNote {
	enum class Kind {
		none,
		head_unknown,   // the head lookup failed: `reason`
		archive_behind, // the archive is another commit than main's head
		earlier_head,   // main went back to a head loaded earlier
	};
	Kind kind = Kind::none;
	QString reason;
};

struct PluginState {
	QCef *panel_factory = nullptr;
	QCefCookieManager *cookie_manager = nullptr;
	QWidget *main_window = nullptr;
	QTimer *update_timer = nullptr;
	QLabel *status_label = nullptr;
	ChannelSettings channels;
	std::string page_script;
	// The loaded database as the pages get it, its data call, whose one literal is the
	// archive's base64 text (base64_of); null without a database. Never changed once made:
	// threads that compose from it share it, and a new database replaces it whole.
	SharedText data_call;
	std::string data_head;
	uint64_t data_size = 0;
	// The loaded archive never reached data.zip (its write failed), so data.head must
	// not be given a head for it: that file would then vouch for an archive not on disk.
	bool data_unsaved = false;
	// data.head could not be given data_head: the next check writes it.
	bool head_unsaved = false;
	// When a check last found the loaded database to be main's head.
	QDateTime checked_at;
	QString last_error;
	// Why the last check could not call the database current, when no download failed.
	DatabaseNote database_note;
	// When automatic downloads may come again, after downloads that did not bring main's head.
	DownloadPacing download_pacing;
	// Named after their sites (chat_sites.hpp).
	ChatDock twitch_dock;
	ChatDock vk_dock;
	std::thread worker;
	// Update results are posted to this object; it lives from startup until OBS exits.
	std::unique_ptr<QObject> result_receiver;
	// Where replaced texts go to be freed, off the interface thread.
	BackgroundRelease releaser;
	// The start's reading and composing, from module load to the finished-loading event:
	// made and ended with the state, in the module's own file of it.
	std::unique_ptr<StartPreparation> start_preparation;
	std::atomic<bool> updating{false};
	// The dialog's OK composes the docks' startup script on a thread, its events running
	// meanwhile: a new database applied then is handed to the panels by the dialog, with
	// the script it composes for it.
	bool dialog_composing = false;
	// Shared with the worker of the check under way, which may outlive a dialog.
	std::shared_ptr<DownloadProgress> download_progress = std::make_shared<DownloadProgress>();
	bool started = false;
	// Set by the exit event, for good: a finished-loading event after it starts nothing.
	bool exited = false;

	PluginState();
	PluginState(const PluginState &) = delete;
	PluginState &operator=(const PluginState &) = delete;
	~PluginState();
};

extern PluginState plugin_state;
