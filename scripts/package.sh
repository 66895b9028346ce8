#!/bin/sh
# Builds the Debian package build-package/kavolar_<version>_amd64.deb with Debian's compiler and linker
# flags, and checks it with lintian (packages: sh scripts/install-deps.sh).
set -eu
cd "$(dirname "$0")/.."

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

# shellcheck disable=SC2086
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVOLAR_TESTS=OFF $launcher \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
cmake --build build-package --parallel "$(nproc)"
rm -f build-package/kavolar_*.deb
(cd build-package && cpack -G DEB)

deb="$(ls build-package/kavolar_*_amd64.deb)"
lintian --fail-on error,warning "$deb"
echo "Package: $deb"
