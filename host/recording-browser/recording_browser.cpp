/*
 * Stands in for the browser module: it offers the QCef interfaces but loads no pages, and writes
 * each notable call to one shared control object. The factory hands out a cookie manager and
 * numbered widgets; each widget keeps its url, page and load state in the control under its
 * number. A load is played by a zero-length timer, which ends it on a later turn of the event
 * loop. Whoever holds the pointer from recording_browser_control can read the calls and set how
 * the factory answers.
 */
#include "recording_browser.hpp"

#include "core/browser_panel.hpp"

#include <obs-module.h>

#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

OBS_DECLARE_MODULE()

namespace {

RecordingBrowserControl control;

void record(int panel, const char *name, std::string argument = {}, std::string page = {})
{
	control.calls.push_back({panel, name, std::move(argument), std::move(page)});
}

class RecordingCookieManager : public QCefCookieManager {
public:
	bool DeleteCookies(const std::string &url, const std::string &name) override
	{
		record(0, "DeleteCookies", url + " " + name);
		return true;
	}
	bool SetStoragePath(const std::string &storage_path, bool persist) override
	{
		record(0, "SetStoragePath", storage_path + (persist ? " persist" : ""));
		return true;
	}
	bool FlushStore() override
	{
		record(0, "FlushStore");
		return true;
	}
	void CheckForCookie(const std::string &site, const std::string &cookie,
			    std::function<void(bool)> callback) override
	{
		record(0, "CheckForCookie", site + " " + cookie);
		// The answer arrives inside the call, before CheckForCookie returns, and is always that
		// there is no such cookie.
		if (callback)
			callback(false);
	}
};

class RecordingWidget : public QCefWidget {
public:
	RecordingWidget(QWidget *parent, int number, const std::string &url) : QCefWidget(parent), number(number)
	{
		auto *layout = new QVBoxLayout(this);
		label = new QLabel(this);
		label->setWordWrap(true);
		layout->addWidget(label);
		label->setText(QString::fromStdString(url));
		load_end.setSingleShot(true);
		// Zero still means a later turn of the event loop, so a load never ends inside the call
		// that started it.
		load_end.setInterval(0);
		QObject::connect(&load_end, &QTimer::timeout, [this] { end_load(); });
		// Needs the entry for this number to be in control.states already; create_widget adds it
		// before constructing the widget.
		state().url = url;
	}
	~RecordingWidget() override
	{
		// The panel's state stays in the control after the widget is gone, so a load cut short
		// must not look as if it were still running.
		state().loading.clear();
		record(number, "destroyed");
	}

	void setURL(const std::string &url) override
	{
		record(number, "setURL", url);
		// Before the first show only the address is kept, and showEvent loads the latest one. Two
		// calls before showing therefore lead to a single load.
		state().url = url;
		if (state().has_browser)
			start_load(url);
	}
	void setStartupScript(const std::string &script) override
	{
		record(number, "setStartupScript", script);
		// Kept as an index because the list grows. A later call replaces it, and an empty script
		// then means that none runs.
		startup_script_call = control.calls.size() - 1;
	}
	void allowAllPopups(bool allow) override { record(number, "allowAllPopups", allow ? "true" : "false"); }
	void closeBrowser() override { record(number, "closeBrowser"); }
	void reloadPage() override
	{
		if (!state().has_browser) {
			record(number, "reloadPage dropped");
			return;
		}
		record(number, "reloadPage");
		// What the browser reloads is the page it shows, not one still on its way.
		start_load(state().page.empty() ? state().loading : state().page);
	}
	bool zoomPage(int direction) override
	{
		record(number, "zoomPage", std::to_string(direction));
		return true;
	}
	void executeJavaScript(const std::string &script) override
	{
		if (!state().has_browser) {
			record(number, "executeJavaScript dropped", script);
			return;
		}
		// Records the page shown at this moment, which is still empty if the first load has not
		// ended.
		record(number, "executeJavaScript", script, state().page);
	}

protected:
	void showEvent(QShowEvent *event) override
	{
		QCefWidget::showEvent(event);
		// The browser is created by the first show; hiding and showing the panel again neither
		// creates another nor reloads.
		if (state().has_browser)
			return;
		state().has_browser = true;
		record(number, "browser created", state().url);
		start_load(state().url);
	}

private:
	PanelState &state() const { return control.states.at(static_cast<size_t>(number)); }

	// A new load replaces one still in progress.
	void start_load(const std::string &url)
	{
		state().loading = url;
		// Starting a running timer restarts it, so two addresses set in the same turn end as one
		// load, of the second, and loads grows by one.
		load_end.start();
	}

	void end_load()
	{
		// The state is brought up to date before the signal, so a slot sees the new page and may
		// itself start another load. The startup script comes after the signal and runs again on
		// each finished load.
		PanelState &panel = state();
		panel.page = panel.loading;
		panel.loading.clear();
		++panel.loads;
		label->setText(QString::fromStdString(panel.page));
		emit urlChanged(QString::fromStdString(panel.page));
		if (startup_script_call) {
			// The reference points into the list that record appends to. That works because record
			// takes its arguments by value, so the text is copied before the list grows.
			const std::string &script = control.calls[*startup_script_call].argument;
			if (!script.empty())
				record(number, "startup script ran", script, panel.page);
		}
	}

	int number;
	QLabel *label;
	// The panel's own copy of its startup script, as OBS's panel keeps one, is the record
	// of the call that gave it (the record only grows): a second copy would make every
	// start look slower than in OBS.
	std::optional<size_t> startup_script_call;
	QTimer load_end;
};

class RecordingQCef : public QCef {
public:
	bool init_browser(void) override
	{
		record(0, "init_browser");
		return true;
	}
	bool initialized(void) override { return true; }
	bool wait_for_browser_init(void) override
	{
		record(0, "wait_for_browser_init");
		return true;
	}
	QCefWidget *create_widget(QWidget *parent, const std::string &url, QCefCookieManager *cookie_manager) override
	{
		// The pointer tells whether the panel was given this factory's cookie manager; null or any
		// other is noted as "without store".
		record(0, "create_widget", url + (cookie_manager == &cookies ? " with store" : " without store"));
		if (control.failing_urls.count(url))
			return nullptr;
		// The number is the panel's index in both lists, so each must gain one entry per widget:
		// with two panels present the new one gets 2. A failing address returns earlier and uses
		// up no number.
		const int number = static_cast<int>(control.panels.size());
		control.states.emplace_back();
		auto *widget = new RecordingWidget(parent, number, url);
		control.panels.emplace_back(widget);
		return widget;
	}
	QCefCookieManager *create_cookie_manager(const std::string &storage_path, bool persist) override
	{
		record(0, "create_cookie_manager", storage_path + (persist ? " persist" : ""));
		// The same manager is returned for each path; the record alone shows which one was asked
		// for.
		return control.null_cookie_manager ? nullptr : &cookies;
	}
	// BPtr releases its pointer with bfree, so the copy has to come from libobs's allocator.
	BPtr<char> get_cookie_path(const std::string &storage_path) override { return bstrdup(storage_path.c_str()); }
	void add_popup_whitelist_url(const std::string &url, QObject *) override
	{
		record(0, "add_popup_whitelist_url", url);
	}
	void add_force_popup_url(const std::string &url, QObject *) override { record(0, "add_force_popup_url", url); }

private:
	RecordingCookieManager cookies;
};

} // namespace

bool obs_module_load(void)
{
	return true;
}

extern "C" EXPORT RecordingBrowserControl *recording_browser_control(void)
{
	// Points into this module's static data, so it is valid only while the module stays loaded.
	return &control;
}

#ifndef RECORDING_BROWSER_WITHOUT_FACTORY
extern "C" EXPORT QCef *obs_browser_create_qcef(void)
{
	// One factory for the life of the module, as the plug-in never deletes it.
	static RecordingQCef factory;
	// Counted together with the version call below, so the total covers both exported functions.
	++control.symbol_calls;
	return &factory;
}
#endif

#ifndef RECORDING_BROWSER_WITHOUT_VERSION
// With the macro defined the symbol does not exist, and a lookup by name finds nothing, as with a
// browser module that lacks this export.
extern "C" EXPORT int obs_browser_qcef_version_export(void)
{
	++control.symbol_calls;
	return control.panel_version;
}
#endif
