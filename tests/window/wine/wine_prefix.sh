#!/usr/bin/env bash
# The window tests' own wine prefix: "make PREFIX" makes it afresh, "remove PREFIX" ends its programs and removes
# it. They keep one of their own because wine's desktop belongs to the first program of a prefix: one started
# without a display (the other Windows tests run without one, and so does wineboot here) leaves every later
# window of that prefix without a screen. So the prefix is made, then its server is waited for to end.
set -euo pipefail
action=${1:?usage: wine_prefix.sh make|remove PREFIX}
prefix=${2:?usage: wine_prefix.sh make|remove PREFIX}
root=$(cd "$(dirname "$0")/../../.." && pwd)
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)
end() {
  if [ -d "$prefix" ]; then WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true; fi
  rm -rf "$prefix"
}
case "$action" in
  make)
    end
    mkdir -p "$prefix"
    WINEPREFIX="$prefix" env -u DISPLAY "$root/scripts/wine" wineboot --init >/dev/null 2>&1
    WINEPREFIX="$prefix" "$server" -w
    ;;
  remove) end ;;
  *) echo "usage: wine_prefix.sh make|remove PREFIX" >&2; exit 2 ;;
esac
