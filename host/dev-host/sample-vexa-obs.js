// A sample page script for the development host; the real vexa-obs.js ships
// separately. It shows in a small corner badge the Twitch channel the page was
// configured with and the size of each emote database handed to it.
(function () {
	var config = window.__vexaConfig || {};
	var state = (window.__vexaSample = {
		twitchChannel: String(config.twitchChannel || ''),
		databases: []
	});
	var badge = null;

	function kilobytes(bytes) {
		return (bytes / 1024).toFixed(1) + ' KB';
	}

	function render() {
		if (!document.body)
			return;
		if (!badge) {
			badge = document.createElement('div');
			badge.id = 'vexa-sample-badge';
			badge.style.cssText =
				'position:fixed;right:6px;bottom:6px;z-index:2147483647;padding:4px 8px;border-radius:6px;' +
				'background:rgba(145,70,255,.92);color:#fff;font:12px/1.35 "DejaVu Sans",sans-serif;' +
				'box-shadow:0 1px 4px rgba(0,0,0,.4);pointer-events:none';
			document.body.appendChild(badge);
		}
		var databases = state.databases.length ? state.databases.map(kilobytes).join(' → ') : 'none yet';
		badge.textContent = 'Vexa sample · Twitch: ' + (state.twitchChannel || '—') + ' · database: ' + databases;
	}

	window.__vexaSetData = function (base64) {
		state.databases.push(atob(base64).length);
		render();
	};

	// A panel runs its startup script once the page has loaded, so the body is there.
	render();
})();
