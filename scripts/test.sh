#!/usr/bin/env bash
# Installs what is missing, builds Vexa with its test host, and runs every test under
# a virtual X display (libobs and the Qt widgets need one).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build=${VEXA_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$jobs"
xvfb-run -a -s "-screen 0 1600x1000x24" \
	ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300
