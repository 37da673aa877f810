#!/usr/bin/env bash
# Checks that a run of the program under Wine leaves the desktop it is started
# from alone:
#
#   bash e2e/desktop-isolation.sh [BUILD_DIR]      (default build/windows)
#
# A virtual X server stands in for the user's desktop: $DISPLAY points at it and
# its clipboard holds a known text (xclip). scripts/convert then converts a text
# with the program in BUILD_DIR, and an end-to-end test converts another through
# CTest. Afterwards the desktop's clipboard must still hold the known text, and
# no process of the runs may be left: none with the desktop's $DISPLAY (the runs'
# own Xvfb is started with it) but the desktop's clipboard owner, and none with
# one of the runs' Wine prefixes (the Wine servers, explorer.exe, the programs):
# the shared prefix, or a copy in a slot of the end-to-end tests.
set -euo pipefail
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
prefix=$(realpath -m "$root/build/wineprefix")
slots=$build/e2e-environment/
known="the desktop's own clipboard text, $$"

work=$(mktemp -d)
desktop_pid=
owner_pid=
cleanup() {
    [ -z "$owner_pid" ] || kill "$owner_pid" 2>/dev/null || true
    [ -z "$desktop_pid" ] || kill "$desktop_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "desktop-isolation: FAIL: $*" >&2
    exit 1
}

# The stand-in desktop, on a display number Xvfb finds free.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
desktop_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "the stand-in desktop's Xvfb did not start"
desktop=:$(head -n1 "$work/display")

# xclip stays in the foreground with -quiet and owns the clipboard until another
# client takes it.
printf '%s' "$known" | DISPLAY=$desktop xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
owner_pid=$!
clipboard() { DISPLAY=$desktop xclip -selection clipboard -o 2>/dev/null || true; }
for _ in $(seq 100); do
    [ "$(clipboard)" = "$known" ] && break
    sleep 0.1
done
[ "$(clipboard)" = "$known" ] || fail "the known text did not reach the stand-in desktop's clipboard"

# The run as a user starts it from the desktop: only $DISPLAY set, no choice of
# display or prefix.
output=$(env -u CLIPSUBST_DISPLAY -u CLIPSUBST_WINEPREFIX -u WINEPREFIX DISPLAY="$desktop" \
    CLIPSUBST_BUILD="$build" bash "$root/scripts/convert" "$root/examples/encode-only.txt" "ф") ||
    fail "scripts/convert failed"
[ "$output" = "&#1092;" ] || fail "scripts/convert printed '$output', not '&#1092;'"

after=$(clipboard)
[ "$after" = "$known" ] ||
    fail "the desktop's clipboard holds '$after' after the run instead of '$known'"

# The same for an end-to-end test run, which converts on its own clipboard.
env -u CLIPSUBST_DISPLAY -u CLIPSUBST_WINEPREFIX -u WINEPREFIX DISPLAY="$desktop" \
    ctest --test-dir "$build" -R '^e2e\.tied-rules-rotate-position\.en$' >"$work/ctest.log" 2>&1 ||
    fail "the end-to-end test failed: $(cat "$work/ctest.log")"
grep -q '100% tests passed' "$work/ctest.log" || fail "the end-to-end test did not run: $(cat "$work/ctest.log")"
after=$(clipboard)
[ "$after" = "$known" ] ||
    fail "the desktop's clipboard holds '$after' after the end-to-end test instead of '$known'"

# What the run left running: the processes of this user with the desktop's
# display or the run's prefix in their environment (a process that has ended but
# not yet been reaped shows none).
left=()
for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = "$desktop_pid" ] || [ "$pid" = "$owner_pid" ] || [ "$pid" = "$$" ] && continue
    environment=$( { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null) || continue
    if grep -qxF "DISPLAY=$desktop" <<<"$environment" || grep -qxF "WINEPREFIX=$prefix" <<<"$environment" ||
        grep -qF "WINEPREFIX=$slots" <<<"$environment"; then
        left+=("$pid $(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)")
    fi
done
[ ${#left[@]} -eq 0 ] || fail "the run left processes running: $(printf '[%s] ' "${left[@]}")"

echo "desktop-isolation: the desktop's clipboard kept its text and the runs left nothing running"
