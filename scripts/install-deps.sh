#!/bin/sh
# Installs every Debian package the build, the tests and the program need (Debian 12, as root).
set -eu

PACKAGES="cmake g++ make pkg-config
  qt6-base-dev libsqlcipher-dev sqlcipher libssl-dev
  fonts-lohit-taml fonts-dejavu-core fonts-liberation2
  poppler-utils
  libpq-dev postgresql postgresql-common
  clang-format"
# The desktop pieces the program starts: the help page's handler and a calculator.
if [ "${1:-}" = "--desktop" ]; then
  PACKAGES="$PACKAGES xdg-utils x11-apps"
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 $missing
