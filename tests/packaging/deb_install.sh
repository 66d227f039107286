#!/usr/bin/env bash
# Installs the .deb with dpkg into a scratch root whose own dpkg database is that of this
# machine with OBS's own package in place of Debian's OBS: the packages the .deb names,
# taken from this machine's database (read only), less Debian's split OBS packages, and
# a stand-in obs-studio of the given version with no files. PACKAGE=VERSION gives one of
# those packages another version, as an older system has it. dpkg alone decides.
#   deb_install.sh DEB SCRATCH OBS_VERSION installs|refused [PACKAGE=VERSION]
set -euo pipefail
deb=$1 root=$2 obs_version=$3 expect=$4 older=${5:-}
older_package=${older%%=*} older_version=${older#*=}
refused_by=${older:+$older_package}
refused_by=${refused_by:-obs-studio}
arch=$(dpkg --print-architecture)
admin=$root/var/lib/dpkg
# Where the test command runs as a user, dpkg is asked to work in the scratch root all the same.
not_root=$([ "$(id -u)" -eq 0 ] || echo yes)

rm -rf "$root"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log" "$root/stand-in/DEBIAN"
touch "$admin/status" "$admin/available"
in_root() { dpkg ${not_root:+--force-not-root} --root="$root" --admindir="$admin" --log="$root/var/log/dpkg.log" "$@"; }

# Debian's OBS is libobs0, obs-plugins and obs-studio; OBS's own package replaces all three.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(echo "$depends" | tr ',|' '\n' | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$' |
	grep -vxE 'libobs0|libobs-dev|obs-plugins|obs-studio' || true)
if [ -n "$older" ] && ! echo "$names" | grep -qx "$older_package"; then
	echo "the .deb does not depend on $older_package: $depends" >&2
	exit 2
fi
for name in $names; do
	entry=$(dpkg-query -s "$name:$arch" 2>/dev/null || dpkg-query -s "$name")
	if [ -n "$older" ] && [ "$name" = "$older_package" ]; then
		entry=$(echo "$entry" | sed "s/^Version: .*/Version: $older_version/")
	fi
	printf '%s\n\n' "$entry" >>"$admin/status"
	for list in "/var/lib/dpkg/info/$name:$arch.list" "/var/lib/dpkg/info/$name.list"; do
		if [ -f "$list" ]; then cp "$list" "$admin/info/"; fi
	done
done

cat >"$root/stand-in/DEBIAN/control" <<CONTROL
Package: obs-studio
Version: $obs_version
Architecture: $arch
Maintainer: Vexa tests <tests@localhost>
Description: stand-in for OBS's own package, with no files
CONTROL
dpkg-deb --root-owner-group --build "$root/stand-in" "$root/obs-studio.deb" >/dev/null
in_root -i "$root/obs-studio.deb" >/dev/null

status=0
output=$(in_root -i "$deb" 2>&1) || status=$?
echo "$output"
state=$(dpkg-query --admindir="$admin" -W -f '${Status}' vexa 2>/dev/null || true)
echo "Depends: $depends"
echo "obs-studio $obs_version; dpkg's exit status $status; vexa: ${state:-not known}"

case $expect in
installs)
	[ "$status" -eq 0 ] && [ "$state" = "install ok installed" ] || exit 1
	# Every file of the package is in the scratch root, and none of them outside it.
	files=$(dpkg-query --admindir="$admin" -L vexa)
	echo "$files" | grep -q '/obs-plugins/vexa\.so$'
	while read -r file; do
		[ -e "$root$file" ] || { echo "missing in the scratch root: $file"; exit 1; }
	done <<<"$files"
	;;
refused)
	[ "$status" -ne 0 ] && [ "$state" != "install ok installed" ] &&
		echo "$output" | grep -q "vexa depends on $refused_by"
	;;
*)
	echo "unknown expectation: $expect" >&2
	exit 2
	;;
esac
