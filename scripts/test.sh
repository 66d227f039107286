#!/usr/bin/env bash
# Installs what is missing, builds Vexa with its test host, and runs every test under
# a virtual X display (libobs and the Qt widgets need one).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build=${VEXA_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)

# Every ctest run goes through run_tests NAME COMMAND...: its totals are kept, a failed
# run does not stop the next one, and the script ends with one line for all runs.
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
run_tests() {
	local name=$1 log status=0
	shift
	log=$(mktemp)
	"$@" 2>&1 | tee "$log" || status=$?
	# ctest counts skipped tests among the passed ones and leaves disabled ones out.
	local totals skipped disabled
	totals=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$log" | tail -n 1)
	skipped=$(grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' "$log" || true)
	disabled=$(grep -c '^[[:space:]]*[0-9]* - .* (Disabled)$' "$log" || true)
	rm -f "$log"
	echo "$name ${totals:-0 0} $skipped $disabled $status" >>"$runs"
}
summarize_runs() {
	awk '
		{ total += $2; failed += $3; skipped += $4; disabled += $5; if ($6 != 0) bad = bad " " $1
		  runs = runs (runs ? ", " : "") $1 " " $2 }
		END {
			printf "All test runs: %d tests, %d passed, %d failed, %d skipped, %d disabled (%s)",
				total, total - failed - skipped, failed, skipped, disabled, runs
			if (bad) printf "; runs that failed:%s", bad
			printf "\n"
			exit bad ? 1 : 0
		}' "$runs"
}

# The tests serve the emote database from a local git server, so this build of the
# module is pointed at it (VEXA_TEST_PORT moves it, for two test runs at once).
repo_url=http://127.0.0.1:${VEXA_TEST_PORT:-28631}/git/vexa/vexa-data
# The development host's Qt WebEngine pieces are built too, for the tests in a real engine.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_DEV_HOST=ON \
	-DVEXA_DATA_REPO_URL="$repo_url"
cmake --build "$build" --parallel "$jobs"
run_tests main xvfb-run -a -s "-screen 0 1600x1000x24" \
	ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 --label-exclude packages

# The HTTP client's tests and the update worker's hand-over once more under
# ThreadSanitizer, as they cross threads: a small build of its own, without Qt.
cmake -S tests/http/sanitize -B "$build-tsan"
cmake --build "$build-tsan" --parallel "$jobs"
run_tests tsan ctest --test-dir "$build-tsan" --output-on-failure --parallel "$jobs" --timeout 300

# The module's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer: a
# build of its own, without the web engine, whose module file, browser stand-ins and
# tests are all instrumented. The Windows and package checks stay with the main run.
# (The browser panel classes' type information lives only in the browser modules, so
# UBSan's vptr check, which needs it in every file, is left out.)
sanitize_flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BUILD_DEV_HOST=OFF -DVEXA_BUILD_BENCHMARKS=OFF \
	-DCMAKE_CXX_FLAGS="$sanitize_flags" -DVEXA_DATA_REPO_URL="$repo_url"
cmake --build "$build-asan" --parallel "$jobs"
# Leaks are not checked: libobs, Qt and the fonts keep allocations until the process ends.
run_tests asan env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	xvfb-run -a -s "-screen 0 1600x1000x24" \
	ctest --test-dir "$build-asan" --output-on-failure --parallel "$jobs" --timeout 300 \
	--label-exclude packages --exclude-regex 'Windows'

# The Linux packages, a step of their own: a release build with the ubuntu-x86_64 preset
# and the sample page script (inside "$build"), CPack's .deb and tarball, their file lists
# and control fields, the module loaded by libobs from each unpacked package, and dpkg
# installing the .deb into scratch roots beside stand-ins of OBS's own package.
run_tests packages xvfb-run -a -s "-screen 0 1600x1000x24" \
	ctest --test-dir "$build" --output-on-failure --timeout 600 --label-regex '^packages$'

# Code format: Debian's clang-format with the tree's .clang-format, over every C++ file.
format=0
find src host tests bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
	xargs -0 clang-format --dry-run --Werror || format=$?
[ "$format" -eq 0 ] || echo "The code format check failed: run clang-format -i on the files above."

summarize_runs
exit "$format"
