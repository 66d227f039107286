#!/usr/bin/env bash
# Runs Vexa in the development host: installs what is missing, builds the module with
# the host on Qt WebEngine, serves a sample emote database from a local git repository
# and starts the host with two sample channels. Everything of the run lives in .run/.
#
#   ./scripts/run.sh             chat pages from the internet when it is reachable
#   ./scripts/run.sh --offline   the host's local sample chat pages
#   ./scripts/run.sh --online    the real chat pages, whatever the check says
#   ./scripts/run.sh --screenshots
#                                refreshes docs/screenshot.png and docs/settings-dialog.png:
#                                a fresh configuration, offline pages, under Xvfb; ends by itself
#                                (a picture equal to the committed one is left as it is)
#   --page-script FILE           FILE as vexa-obs.js in place of the sample page script
#   --devtools PORT              the browser engine's page inspector on 127.0.0.1:PORT
#
# On a display ($DISPLAY) the window opens there; without one the host runs under Xvfb
# and saves a screenshot every few seconds. Ctrl+C or closing the window ends the run.
# One run at a time: a second one stops at once and names the first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=auto
screenshots=no
page_script=
devtools=
usage() {
	echo "usage: $0 [--offline|--online|--screenshots] [--page-script FILE] [--devtools PORT]" >&2
	exit 2
}
while [ $# -gt 0 ]; do
	case "$1" in
	--offline) mode=offline ;;
	--online) mode=online ;;
	--screenshots) screenshots=yes mode=offline ;;
	--page-script)
		[ $# -ge 2 ] || usage
		page_script=$(realpath -- "$2") || exit 2
		[ -f "$page_script" ] || {
			echo "run.sh: the page script $2 is not a file" >&2
			exit 2
		}
		shift
		;;
	--devtools)
		[ $# -ge 2 ] || usage
		devtools=$2
		shift
		;;
	*) usage ;;
	esac
	shift
done

# The module's repository address is compiled in; this port is not the tests' one, so
# a run and the tests can go on side by side.
port=28632
repository_url="http://127.0.0.1:$port/git/vexa/vexa-data"
run="$root/.run"
mkdir -p "$run"

# A run owns .run/ (its profile, cookie store, log and screenshot), the build it runs
# and the data server's port, so a second one must not start at all. The lock goes
# with this script's process; the children do not hold it.
exec 9>"$run/run.lock"
if ! flock -n 9; then
	echo "run.sh: another run is going on: $(cat "$run/run.owner" 2>/dev/null || echo "its details are unknown")." >&2
	echo "run.sh: end that one first (Ctrl+C in its terminal, or close its window); this one stops here." >&2
	exit 1
fi
echo "pid $$ in $root, started $(date '+%Y-%m-%d %H:%M:%S'), data server on 127.0.0.1:$port" >"$run/run.owner"
if timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
	echo "run.sh: port $port on 127.0.0.1 is taken by another program; the data server needs it." >&2
	rm -f "$run/run.owner"
	exit 1
fi

./scripts/install-deps.sh

build=${VEXA_RUN_BUILD_DIR:-build-run}
jobs=${VEXA_RUN_JOBS:-$(nproc 2>/dev/null || echo 2)}
build_log="$run/build.log"
echo "run.sh: building into $build (output in $build_log)"
if ! {
	cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_DEV_HOST=ON -DVEXA_BUILD_TESTS=OFF \
		-DVEXA_DATA_REPO_URL="$repository_url" &&
		cmake --build "$build" --parallel "$jobs" --target vexa vexa-dev-host vexa-data-server
} >"$build_log" 2>&1; then
	tail -n 30 "$build_log" >&2
	echo "run.sh: the build failed, see $build_log" >&2
	exit 1
fi

repository="$run/vexa-data"
config="$run/config"
data="$run/data"
if [ "$screenshots" = yes ]; then
	# What a newcomer sees on a first run, every time.
	config="$run/screenshots-config"
	rm -rf "$config"
fi
mkdir -p "$config/plugin_config/vexa" "$data"

# The sample emote database: a git repository with a few files on branch main. A
# commit made there is served at once; the dialog's update button fetches it.
if [ ! -d "$repository/.git" ]; then
	git init -q -b main "$repository"
	mkdir -p "$repository/emotes"
	cat >"$repository/README.md" <<'EOF'
Sample emote database for the Vexa development host. Commit a change here and press
"Обновить смайлы" in Tools → Vexa… to see it arrive in both docks.
EOF
	cat >"$repository/emotes/index.json" <<'EOF'
{
  "Kappa": {"file": "emotes/kappa.svg", "width": 28, "height": 28},
  "PogChamp": {"file": "emotes/pogchamp.svg", "width": 28, "height": 28}
}
EOF
	cat >"$repository/emotes/kappa.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28"><circle cx="14" cy="14" r="12" fill="#9146ff"/></svg>
EOF
	cat >"$repository/emotes/pogchamp.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28"><rect x="3" y="3" width="22" height="22" rx="5" fill="#ffb31a"/></svg>
EOF
	cat >"$repository/badges.json" <<'EOF'
{"vexa_viewer": ["supporter"]}
EOF
	git -C "$repository" add -A
	git -C "$repository" -c user.name="Vexa sample" -c user.email="sample@localhost" commit -q -m "Sample emote database"
fi

# The module's data folder: data/ of the tree and the build's manifest, with the sample
# page script in place of the real vexa-obs.js, which ships separately.
cp -R "$root/data/." "$data/"
cp "$build/data/manifest.json" "$data/"
cp "$root/host/dev-host/sample-vexa-obs.js" "$data/vexa-obs.js"

settings="$config/plugin_config/vexa/settings.json"
if [ ! -f "$settings" ]; then
	printf '{"twitch": "vexa_streamer", "vk": "vexa_streamer"}\n' >"$settings"
fi

if [ "$mode" = auto ]; then
	mode=offline
	if timeout 5 bash -c 'exec 3<>/dev/tcp/www.twitch.tv/443' 2>/dev/null; then
		mode=online
	fi
fi
host_options=(--config "$config" --data "$data" --quiet)
[ "$mode" = offline ] && host_options+=(--offline)
# The host copies a page script of one's own over the sample in the data folder.
[ -n "$page_script" ] && host_options+=(--page-script "$page_script")
[ -n "$devtools" ] && host_options+=(--devtools "$devtools")

server_pid=
xvfb_pid=
host_pid=
stop_all() {
	trap - EXIT INT TERM
	# The host saves its layout and logins on a signal; give it time to.
	if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
		kill -TERM "$host_pid" 2>/dev/null || true
		for _ in $(seq 1 100); do
			kill -0 "$host_pid" 2>/dev/null || break
			sleep 0.1
		done
		kill -KILL "$host_pid" 2>/dev/null || true
	fi
	for pid in "$server_pid" "$xvfb_pid"; do
		[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
	done
	wait 2>/dev/null || true
	rm -f "$run/run.owner"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Every child runs in a session of its own, so Ctrl+C reaches only this script, which
# then stops them in order: the host first, while its display is still there.
setsid "$build/host/dev-host/vexa-data-server" --repository "$repository" --url "$repository_url" \
	>"$run/data-server.log" 2>&1 9>&- &
server_pid=$!
for _ in $(seq 1 50); do
	timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && break
	kill -0 "$server_pid" 2>/dev/null || {
		cat "$run/data-server.log" >&2
		echo "run.sh: the data server did not start, see $run/data-server.log" >&2
		exit 1
	}
	sleep 0.1
done

echo "run.sh: the sample emote database is served at $repository_url"
echo "run.sh:   from the git repository $repository (commit there, then «Обновить смайлы»)"
if [ "$screenshots" = no ] && [ -n "${DISPLAY:-}" ]; then
	echo "run.sh: the host opens on $DISPLAY ($mode chat pages)."
	echo "run.sh: to stop: close its window or press Ctrl+C here."
else
	display_file="$run/xvfb-display"
	rm -f "$display_file"
	setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" >"$run/xvfb.log" 2>&1 9>&- &
	xvfb_pid=$!
	for _ in $(seq 1 100); do
		[ -s "$display_file" ] && break
		sleep 0.1
	done
	[ -s "$display_file" ] || {
		echo "run.sh: Xvfb did not start, see $run/xvfb.log" >&2
		exit 1
	}
	export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
	if [ "$screenshots" = yes ]; then
		# The documentation's pictures show the Russian interface.
		host_options+=(--locale ru-RU --screenshot "$root/docs/screenshot.png" --screenshot-after 15
			--dialog-screenshot "$root/docs/settings-dialog.png" --quit-after 20)
		echo "run.sh: the host runs under Xvfb ($DISPLAY) for 20 seconds and saves docs/screenshot.png"
		echo "run.sh:   and docs/settings-dialog.png."
	else
		screenshot="$run/screenshot.png"
		host_options+=(--screenshot "$screenshot" --screenshot-after 15 --screenshot-every 5)
		echo "run.sh: no display, so the host runs under Xvfb ($DISPLAY, $mode chat pages)."
		echo "run.sh: the window is saved every 5 seconds, from 15 seconds on, to $screenshot"
		echo "run.sh: to stop: press Ctrl+C here."
	fi
fi

setsid "$build/host/dev-host/vexa-dev-host" "${host_options[@]}" 9>&- &
host_pid=$!
status=0
wait "$host_pid" || status=$?
host_pid=
exit "$status"
