#!/bin/sh
# Installs every Debian package the build, the tests and the program need (Debian 12, as root).
set -eu

# mdbtools-dev: libmdb, the reader of the old program's Access 97 data file; mdbtools: its command line,
# which the tests check against; locales: the tests read numbers under a comma locale (de_DE).
# libcups2-dev: receipts sent raw to a CUPS queue; libqrencode-dev: the bill's payment code. zbar-tools reads
# the codes back in the tests; cups (cupsd, lpadmin, the socket backend) gives them a real printer queue.
# libxxhash-dev: the digests a backup checks its copy with.
PACKAGES="cmake g++ make pkg-config
  qt6-base-dev libsqlcipher-dev sqlcipher libssl-dev libxxhash-dev
  libcups2-dev libqrencode-dev zbar-tools cups
  mdbtools-dev mdbtools locales
  fonts-lohit-taml fonts-taml-tscu fonts-dejavu-core fonts-liberation2
  poppler-utils
  libpq-dev postgresql postgresql-common
  clang-format clang-tidy
  dpkg-dev fakeroot lintian desktop-file-utils appstream file"
# The desktop pieces the program starts: the help page's handler and a calculator.
if [ "${1:-}" = "--desktop" ]; then
  PACKAGES="$PACKAGES xdg-utils x11-apps"
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 $missing
fi

# The comma locale the tests use; a fresh system has none but C and POSIX.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
