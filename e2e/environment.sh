#!/usr/bin/env bash
# The environment of the end-to-end tests in CTest (e2e/CMakeLists.txt): a
# virtual X display and a Wine server that live from the first test to the last,
# and the way each test runs a Windows program in them.
#
#   environment.sh start BUILD_DIR    starts the display and the Wine server (the
#                                     prefix made on first use), fills the work
#                                     folder BUILD_DIR/e2e-work with the cases'
#                                     rule files, and writes BUILD_DIR/e2e-environment
#   environment.sh stop BUILD_DIR     ends all that start started
#   environment.sh case BUILD_DIR LOCALE NAME [archive]
#                                     runs the case NAME of e2e/cases.txt under
#                                     LOCALE (en or ru); with archive, the program and
#                                     the examples are the unpacked release archive's
#   environment.sh run BUILD_DIR LOCALE PROGRAM ARGS...
#                                     runs a Windows program in the environment
#
# What start starts is also ended when the process that ran it (CTest) ends
# without running stop, e.g. when the run is interrupted. The display, the prefix
# and what they mean for a desktop session are those of e2e/wine-env.sh.
#
# Every Wine program's output goes through a file: a Wine process that starts
# others (the server, explorer.exe) would otherwise hand them the test's output
# pipe, and CTest would wait for them to close it.
set -uo pipefail
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:?usage: environment.sh start|stop|case|run BUILD_DIR ...}
build=$(realpath "${2:?the build folder is missing}")
shift 2
state=$build/e2e-environment
work=$build/e2e-work

# shellcheck source=e2e/wine-env.sh
. "$root/e2e/wine-env.sh"

# The state that start wrote: the display, the prefix, what to end.
load() {
    if [ ! -f "$state" ]; then
        echo "environment: not started ($state is missing): run the e2e tests through CTest" >&2
        exit 2
    fi
    # shellcheck source=/dev/null
    . "$state"
    export DISPLAY WINEPREFIX
    wine_env_settings
}

stop() {
    [ -f "$state" ] || return 0
    # shellcheck source=/dev/null
    . "$state"
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
    [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "${XVFB_DIR:-/nonexistent}" "$state"
    # The watcher leads a process group of its own: its sleep ends with it.
    if [ -n "${WATCHER_PID:-}" ] && [ "$WATCHER_PID" != $$ ]; then
        kill -- "-$WATCHER_PID" 2>/dev/null || true
    fi
}

# A Wine program under the Unix locale for LOCALE (en or ru), its output and
# errors passed on through a file; its exit code is returned.
in_wine() {
    local locale=$1
    shift
    case $locale in
        en) locale=C.UTF-8 ;;
        ru)
            locale=ru_RU.UTF-8
            if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
                echo "environment: the ru_RU.UTF-8 locale is not installed (scripts/setup generates it)" >&2
                return 2
            fi
            ;;
        *) echo "environment: unknown locale $locale" >&2; return 2 ;;
    esac
    local output status
    output=$(mktemp "$work/output.XXXXXX")
    WINE_LOCALE=$locale wine_env_run "$@" >"$output" 2>&1 </dev/null
    status=$?
    cat "$output"
    rm -f "$output"
    return $status
}

case $action in
    start)
        stop
        rm -rf "$work"
        mkdir -p "$work"
        # On any failure from here on, what was started is ended again.
        trap 'wine_env_stop' EXIT
        wine_env_prefix "$root" || exit 2
        # A server that stays when its last program ends, so that each test's
        # program starts without starting a server too.
        wineserver -p </dev/null >/dev/null 2>&1
        # A watcher ends everything when the process that started the
        # environment has ended without stopping it.
        parent=$PPID
        setsid bash "$0" watch "$build" "$parent" </dev/null >/dev/null 2>&1 &
        watcher=$!
        {
            printf 'DISPLAY=%q\nWINEPREFIX=%q\n' "$DISPLAY" "$WINEPREFIX"
            printf 'XVFB_PID=%q\nXVFB_DIR=%q\nWATCHER_PID=%q\n' "${WINE_ENV_XVFB_PID:-}" \
                "${WINE_ENV_XVFB_DIR:-}" "$watcher"
        } >"$state"
        trap - EXIT
        load
        in_wine en "$build/e2e/clipdriver.exe" prepare "$(wine_env_path "$root/e2e/fixtures")" \
            "$(wine_env_path "$work")" || { stop; exit 1; }
        echo "environment: display $DISPLAY, Wine prefix $WINEPREFIX"
        ;;
    watch)
        parent=$1
        while kill -0 "$parent" 2>/dev/null && [ -f "$state" ]; do sleep 1; done
        stop
        ;;
    stop)
        stop
        echo "environment: stopped"
        ;;
    case)
        load
        locale=$1 name=$2 from=${3:-}
        app=$build/clipsubst.exe examples=$root/examples
        if [ "$from" = archive ]; then
            top=$(find "$build/e2e-archive/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n1)
            app=$top/clipsubst.exe examples=$top/examples
        fi
        in_wine "$locale" "$build/e2e/clipdriver.exe" case "$(wine_env_path "$root/e2e/cases.txt")" \
            "$name" "$locale" "$(wine_env_path "$app")" "$(wine_env_path "$work")" \
            "$(wine_env_path "$examples")" "$(wine_env_path "$root/docs/images")"
        ;;
    run)
        load
        in_wine "$@"
        ;;
    *)
        echo "environment: unknown action $action" >&2
        exit 2
        ;;
esac
