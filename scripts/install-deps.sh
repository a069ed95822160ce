#!/bin/sh
# Installs the Debian packages that building and testing kelsplit need
# (clang and valgrind for the fuzz targets and the memory checks; groff, man-db,
# dpkg-dev and fakeroot for the man page and the .deb package; file for the
# library-dependency scan of CPack, which fails without it). A minimal
# Debian 12 with make, git and ca-certificates needs nothing else.
# Idempotent: does nothing (and needs no network) when everything is present.
set -e

PACKAGES="make cmake g++ pkg-config qt6-base-dev qt6-5compat-dev qt6-l10n-tools qt6-tools-dev \
qt6-tools-dev-tools libgtest-dev googletest locales clang libclang-rt-14-dev valgrind \
groff-base man-db dpkg-dev fakeroot file"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "install-deps: installing:$missing"
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The tests run the program under a French locale; generate it once.
if ! locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\{0,1\}8'; then
    echo "install-deps: generating the fr_FR.UTF-8 locale"
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    if grep -q '^# *fr_FR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        $SUDO sed -i 's/^# *\(fr_FR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^fr_FR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'fr_FR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi
