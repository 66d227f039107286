#!/usr/bin/env bash
# Installs the Debian 12 packages Vexa builds, tests and runs with. Safe to run again:
# packages already present are not fetched, and the package lists are refreshed only
# when something is missing.
set -euo pipefail

packages=(
	build-essential cmake ninja-build pkg-config git ca-certificates openssl
	libobs-dev
	qt6-base-dev qt6-base-dev-tools libgl-dev
	libcurl4-openssl-dev libssl-dev
	libgtest-dev libgmock-dev libbenchmark-dev
	xvfb xauth
	# The development host and the engine tests: Qt WebEngine, and OpenGL that also works under Xvfb.
	qt6-webengine-dev libgl1-mesa-dri
	# The HTTP client's WinHTTP side: built with the MinGW-w64 cross compiler, run under Wine.
	g++-mingw-w64-x86-64-posix wine64
	# The release packages (CPack's .deb needs dpkg-shlibdeps, the tarball xz) and the format check.
	dpkg-dev xz-utils clang-format
	"$@"
)

missing=()
for package in "${packages[@]}"; do
	if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
		missing+=("$package")
	fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
	as_root=()
else
	as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
