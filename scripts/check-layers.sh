#!/bin/sh
# Fails when a folder includes a header of a layer it must not reach. Each line below: a folder, then the
# folders its includes may name. The store keeps widgets out; the sales and print panels know each other
# only through the plain bill types of the common library (src/common outside display/), which is Qt Core.
set -eu
cd "$(dirname "$0")/.."
status=0
check() {
    folder=$1
    shift
    allowed=""
    for name in "$@"; do
        case "$name" in
        *.h) allowed="$allowed|$name\"" ;;
        *) allowed="$allowed|$name/" ;;
        esac
    done
    bad=$(grep -rnoE '#include "[a-z]+/[a-z/]+\.h"' "$folder" --include='*.h' --include='*.cpp' |
        grep -vE "#include \"(${allowed#|})" || true)
    if [ -n "$bad" ]; then
        echo "$folder reaches beyond its layer:"
        echo "$bad"
        status=1
    fi
}
# The store's errors are allowed where a layer only reports a failed save.
check src/store common store
check src/datacare common store datacare
check src/legacy common store datacare legacy
check src/sales common sales
check src/print common print store/storeerror.h
check src/review common sales review store
check src/stock common stock store
# The common library: no display helpers and no Qt Gui or Widgets header.
bad=$(grep -rnE '#include "common/display/|#include <Q(Widget|Label|Painter|Font|Color|Pixmap|Image|Gui|Application|Cursor)' \
    src/common --include='*.h' --include='*.cpp' | grep -v '^src/common/display/' || true)
if [ -n "$bad" ]; then
    echo "the common library (src/common outside display/) reaches for widgets or Qt Gui:"
    echo "$bad"
    status=1
fi
exit $status
