#!/bin/sh
# Fails when a folder includes a header of a layer it must not reach. The build already refuses an include
# of a library a target does not link (each library's include folder holds that library alone); this
# checks what the links cannot say: which of its linked libraries a folder may name, that only the engines
# and data care reach into an engine's folder, that only the engines see SQLite's or libpq's own headers,
# and that the common library stays Qt Core.
set -eu
cd "$(dirname "$0")/.."
status=0
complain() {
    echo "$1"
    echo "$2"
    status=1
}
# A folder, then the folders its includes may name (a name ending in .h allows that one header).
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
    [ -z "$bad" ] || complain "$folder reaches beyond its layer:" "$bad"
}
check src/common common
check src/display common display
check src/store common store
check src/datacare common store datacare
check src/legacy common store datacare legacy
check src/sales common display sales
check src/print common display print
check src/review common display sales review store
check src/stock common display stock store
check src/app common display store datacare legacy sales print review stock app
check tools/newdata common store datacare newdata
check tools/admin common store datacare legacy newdata admin

# An engine's own headers: the store, data care, the old file's import and the new-file maker (which write
# a file through the file engine), and the tests and benches that look at what an engine stored.
bad=$(grep -rnE '#include "store/(file|server)/' src tools --include='*.h' --include='*.cpp' |
    grep -vE '^(src/store|src/datacare|src/legacy|tools/newdata)/' || true)
[ -z "$bad" ] || complain "an engine's own header outside the store and data care:" "$bad"

# SQLite's and libpq's C headers: the engines only (and the power-cut test, which records SQLite's writes).
bad=$(grep -rnE '#include <(sqlite3|libpq-fe)\.h>' src tools tests bench --include='*.h' --include='*.cpp' |
    grep -vE '^(src/store/file|src/store/server)/|^tests/test_durability\.cpp:' || true)
[ -z "$bad" ] || complain "SQLite's or libpq's own header outside the engines:" "$bad"

# The common library: Qt Core only (Qt's other modules are reachable through its root include folder).
bad=$(grep -rnE '#include <(Qt(Gui|Widgets|PrintSupport)/|Q(Widget|Label|Painter|Font|Color|Pixmap|Image|Gui|Application|Cursor))' \
    src/common --include='*.h' --include='*.cpp' || true)
[ -z "$bad" ] || complain "the common library reaches for widgets or Qt Gui:" "$bad"
exit $status
