#!/usr/bin/env bash
# Builds Vexa optimised, with its test host, and prints every figure of the module
# beside its floor, measured in the same run, with a table at the end. Not part of the
# tests: its figures depend on the machine. Extra arguments go to the benchmark program
# (e.g. --benchmark_filter=download, --benchmark_repetitions=9).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build=${VEXA_BENCH_BUILD_DIR:-build-bench}
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$((jobs > ${VEXA_BENCH_JOBS:-8} ? ${VEXA_BENCH_JOBS:-8} : jobs))
# The exit and whole-update figures serve the repository on the address compiled into
# this build, a port of its own (VEXA_BENCH_PORT moves it), so it can run while the tests
# or the development host run.
port=${VEXA_BENCH_PORT:-28633}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXA_BUILD_TESTS=ON -DVEXA_BUILD_BENCHMARKS=ON \
	-DVEXA_DATA_REPO_URL=http://127.0.0.1:$port/git/vexa/vexa-data
cmake --build "$build" --parallel "$jobs" --target vexa_bench
# Qt wants a runtime folder of its own.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench/vexa_bench" "$@"
