#!/bin/sh
# CPack builds a Debian package that names itself, its version and the Qt 6
# runtime libraries the program links, holds the program, its catalogues, the
# man page and the profile script (as a configuration file), and whose
# unpacked program prints its usage with the VORNEXDIR the profile script sets.
# The packaged /usr/bin/kelsplit is the wrapper that runs the program in any
# shell: unpacked, with the tree it names moved under the unpack directory,
# it passes the checks of wrapper.sh.
# Usage: package.sh <build dir> <kelsplit of that build>
set -u
BUILD=$1
KELSPLIT=$2

for tool in cpack dpkg-deb; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed"; exit 77; }
done

. "$(dirname "$0")/wrapper.sh"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail=0
problem() {
    echo "FAIL: $*"
    fail=1
}

if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TMP/out" >"$TMP/log" 2>&1; then
    echo "FAIL: cpack failed:"
    cat "$TMP/log"
    exit 1
fi
set -- "$TMP"/out/kelsplit_*.deb
[ -f "$1" ] || { echo "FAIL: no kelsplit_*.deb written"; ls "$TMP/out"; exit 1; }
deb=$1

version=$(VORNEXDIR=$BUILD/vornex "$KELSPLIT" -version 2>&1 | sed -n 's/^Vornex kelsplit //p')
[ "$(dpkg-deb -f "$deb" Package)" = kelsplit ] || problem "Package is '$(dpkg-deb -f "$deb" Package)'"
[ -n "$version" ] && [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    problem "Version is '$(dpkg-deb -f "$deb" Version)', the program says '$version'"
for field in Maintainer Description Architecture; do
    [ -n "$(dpkg-deb -f "$deb" $field)" ] || problem "no $field field"
done
# Every Qt library the program really links must be a dependency.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in $(ldd "$KELSPLIT" | sed -n 's/^[[:space:]]*\(libQt6[A-Za-z0-9]*\)\.so.*/\1/p'); do
    case $lib in
    libQt6Core) package=libqt6core6 ;;
    libQt6Core5Compat) package=libqt6core5compat6 ;;
    *) package=unknown-$lib ;;
    esac
    echo "$depends" | grep -q "\(^\|, \)$package\( \|,\|$\)" ||
        problem "$lib is linked but $package is not in Depends: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$TMP/contents"
for file in /usr/bin/kelsplit /usr/lib/vornex/bin/kelsplit /usr/lib/vornex/lib/locale/kelsplit_fr.qm \
    /usr/lib/vornex/lib/locale/plonident_fr.qm /usr/share/man/man1/kelsplit.1.gz \
    /usr/share/doc/kelsplit/tcf-syntax.md /usr/share/doc/kelsplit/copyright \
    /etc/profile.d/vornex.sh; do
    grep -qx "$file" "$TMP/contents" || problem "the package lacks $file"
done
grep -q '^/usr/lib/locale' "$TMP/contents" && problem "the package writes into the system's /usr/lib/locale"
mkdir "$TMP/control"
dpkg-deb -e "$deb" "$TMP/control"
grep -qx /etc/profile.d/vornex.sh "$TMP/control/conffiles" 2>/dev/null ||
    problem "/etc/profile.d/vornex.sh is not a configuration file of the package"

# Unpacked: the profile script names /usr/lib/vornex; with that tree moved
# under the unpack directory the program prints its usage.
dpkg-deb -x "$deb" "$TMP/root"
named=$(env -u VORNEXDIR sh -c ". '$TMP/root/etc/profile.d/vornex.sh'; echo \"\$VORNEXDIR\"")
[ "$named" = /usr/lib/vornex ] || problem "the packaged profile script sets VORNEXDIR='$named'"
VORNEXDIR=$TMP/root$named LANG=C "$TMP/root/usr/lib/vornex/bin/kelsplit" -h 2>"$TMP/usage" >/dev/null
head -n 1 "$TMP/usage" | grep -q '^Usage: kelsplit ' ||
    problem "the packaged kelsplit printed no usage: $(head -n 3 "$TMP/usage")"

wrapper=$TMP/root/usr/bin/kelsplit
[ "$(grep -c "'/usr/lib/vornex[/']" "$wrapper")" = 2 ] ||
    problem "the packaged /usr/bin/kelsplit does not name /usr/lib/vornex: $(cat "$wrapper")"
sed "s|'/usr/lib/vornex|'$TMP/root/usr/lib/vornex|" "$wrapper" >"$TMP/kelsplit"
chmod 755 "$TMP/kelsplit"
check_wrapper "$TMP/kelsplit" "$TMP/root/usr/lib/vornex/bin/kelsplit" "$TMP"

[ "$fail" = 0 ] && echo "$(basename "$deb"): Depends: $depends"
exit $fail
