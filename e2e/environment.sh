#!/usr/bin/env bash
# The environment of the end-to-end tests in CTest (e2e/CMakeLists.txt): a pool
# of slots that live from the first test to the last, each a virtual X display,
# a Wine prefix and a Wine server of its own, so each has a clipboard of its own
# and tests in different slots run side by side. A test runs its Windows
# programs in one slot, which it holds alone while it runs. Each slot also runs a
# keeper, a Wine program that lives as long as the slot (wine_env_keep), so that
# Wine's desktop process starts once a slot, before any test.
#
#   environment.sh start BUILD_DIR SLOTS
#                                     fills the work folder BUILD_DIR/e2e-work with
#                                     the cases' rule files, through the Wine prefix
#                                     of e2e/wine-env.sh (made on first use), and
#                                     starts SLOTS slots, each with a copy of that
#                                     prefix, in BUILD_DIR/e2e-environment
#   environment.sh stop BUILD_DIR     ends all that start started
#   environment.sh case BUILD_DIR LOCALE NAME [archive]
#                                     runs the case NAME of e2e/cases.txt under
#                                     LOCALE (en or ru); with archive, the program and
#                                     the examples are the unpacked release archive's
#   environment.sh run BUILD_DIR LOCALE PROGRAM ARGS...
#                                     runs a Windows program in the environment
#
# The slot of a test: the one CTest allocated to it (its resource "wine", when
# CTest was given the file of resources that e2e/CMakeLists.txt writes), or
# else the first one no other test holds. A lock file a slot keeps two tests out
# of one slot either way.
#
# What start starts is also ended when the process that ran it (CTest) ends
# without running stop, e.g. when the run is interrupted. The display, the prefix
# and what they mean for a desktop session are those of e2e/wine-env.sh; with
# CLIPSUBST_DISPLAY set there is one slot, on that display, as the slots'
# Wine programs would otherwise share its clipboard.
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
driver=$build/e2e/clipdriver.exe

# shellcheck source=e2e/wine-env.sh
. "$root/e2e/wine-env.sh"

# Ends the slots and the watcher that start recorded, and removes their folder.
stop() {
    [ -d "$state" ] || return 0
    local slot ending=()
    for slot in "$state"/slot-*/state; do
        [ -f "$slot" ] || continue
        (
            # shellcheck source=/dev/null
            . "$slot"
            WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
            WINEPREFIX=$WINEPREFIX wineserver -w 2>/dev/null
            wine_env_forget_server "$WINEPREFIX"
            [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null
            [ -z "${XVFB_DIR:-}" ] || rm -rf "$XVFB_DIR"
        ) &
        ending+=($!)
    done
    # Not a bare wait: in start, the watcher is a child of this shell too.
    [ ${#ending[@]} -eq 0 ] || wait "${ending[@]}"
    # The shared prefix's server, which start used to prepare the rule files
    # and the checks may have used since, and the folder of its socket.
    local shared=${CLIPSUBST_WINEPREFIX:-$root/build/wineprefix}
    WINEPREFIX=$shared wineserver -k 2>/dev/null
    WINEPREFIX=$shared wineserver -w 2>/dev/null
    wine_env_forget_server "$shared"
    local watcher=
    # shellcheck source=/dev/null
    [ -f "$state/environment" ] && watcher=$(. "$state/environment" && echo "${WATCHER_PID:-}")
    rm -rf "$state"
    # The watcher leads a process group of its own: its sleep ends with it.
    if [ -n "$watcher" ] && [ "$watcher" != $$ ]; then
        kill -- "-$watcher" 2>/dev/null || true
    fi
}

# Starts slot number $1: the copy of the prepared prefix $2, a display and a
# server. What it started is written to the slot's state file as soon as it
# runs, so that stop ends it even when start is interrupted.
start_slot() {
    local dir=$state/slot-$1 base=$2
    # Run in a subshell of its own: ended, it ends what it has started so far.
    trap 'wine_env_stop; exit 143' TERM
    mkdir -p "$dir"
    : >"$dir/lock"
    # Hard links for the prefix's files, which the tests only read; the
    # registry files are real copies, as the Wine server rewrites a file of
    # several links in place.
    if ! cp -al "$base" "$dir/prefix" 2>/dev/null; then
        rm -rf "$dir/prefix"
        cp -a "$base" "$dir/prefix" || return 1
    fi
    local file
    for file in "$base"/*.reg; do
        cp --remove-destination "$file" "$dir/prefix/" || return 1
    done
    wine_env_display || return 1
    export WINEPREFIX=$dir/prefix
    WINE_ENV_PREFIX=$WINEPREFIX
    printf 'DISPLAY=%q\nWINEPREFIX=%q\nXVFB_PID=%q\nXVFB_DIR=%q\n' "$DISPLAY" "$WINEPREFIX" \
        "$WINE_ENV_XVFB_PID" "$WINE_ENV_XVFB_DIR" >"$dir/state"
    # A server that stays when its last program ends, so that each test's
    # program starts without starting a server too, and the keeper, so that
    # the slot's desktop process starts once, before any test (wine-env.sh).
    wineserver -p </dev/null >/dev/null 2>&1
    WINE_LOCALE=C.UTF-8 wine_env_keep "$driver" "$dir/keeper.log"
}

# Ends the slots that start is still starting (the process numbers in the
# array starting) and waits until they have ended what they had started. Polled
# rather than waited for: a wait in a trap that ran during a wait can wait for
# the watcher too.
end_starting() {
    [ ${#starting[@]} -gt 0 ] || return 0
    kill "${starting[@]}" 2>/dev/null
    local job
    for _ in $(seq 100); do
        for job in "${starting[@]}"; do
            kill -0 "$job" 2>/dev/null && break
        done
        kill -0 "$job" 2>/dev/null || return 0
        sleep 0.1
    done
}

# Takes a slot for this test, holding its lock on descriptor 9 until the test
# ends, and exports its display and prefix.
take_slot() {
    local slots slot=
    # shellcheck source=/dev/null
    slots=$(. "$state/environment" 2>/dev/null && echo "${SLOTS:-}")
    if [ -z "$slots" ]; then
        echo "environment: not started ($state is missing): run the e2e tests through CTest" >&2
        exit 2
    fi
    if [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ]; then
        # CTEST_RESOURCE_GROUP_0_WINE is "id:N,slots:1". Fewer slots than
        # CTest knows of (one, on a display of the user's choice) are shared
        # by turns.
        slot=${CTEST_RESOURCE_GROUP_0_WINE#id:}
        slot=$((${slot%%,*} % slots))
        exec 9>"$state/slot-$slot/lock" && flock 9
    else
        while [ -z "$slot" ]; do
            for ((i = 0; i < slots; i++)); do
                exec 9>"$state/slot-$i/lock" && flock -n 9 && { slot=$i; break; }
            done
            [ -n "$slot" ] || sleep 0.1
        done
    fi
    if [ ! -f "$state/slot-$slot/state" ]; then
        echo "environment: slot $slot was not started" >&2
        exit 2
    fi
    # shellcheck source=/dev/null
    . "$state/slot-$slot/state"
    export DISPLAY WINEPREFIX
    wine_env_settings
    # An interrupted test ends its Wine programs, which are alone in its slot:
    # they would keep the slot busy and CTest waiting.
    trap 'wineserver -k 2>/dev/null; exit 130' INT
    trap 'wineserver -k 2>/dev/null; exit 143' TERM
    trap 'wineserver -k 2>/dev/null; exit 129' HUP
}

# A Wine program under the Unix locale for LOCALE (en or ru), its output and
# errors passed on through a file; its exit code is returned. The slot's lock
# stays with this shell: no Wine process that outlives the test holds it.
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
    # Waited for in the background, so that a signal reaches this shell's trap
    # at once: a Wine program itself does not end on one.
    WINE_LOCALE=$locale wine_env_run "$@" >"$output" 2>&1 </dev/null 9>&- &
    wait $!
    status=$?
    cat "$output"
    rm -f "$output"
    return $status
}

# The Windows path of a Unix path. Every prefix maps the drive Z: to the Unix
# root (start checks it), so no Wine program has to say it.
windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

case $action in
    start)
        slots=${1:?the number of slots is missing}
        [ -z "${CLIPSUBST_DISPLAY:-}" ] || slots=1
        stop
        rm -rf "$work"
        mkdir -p "$work" "$state"
        # On any failure from here on, what was started is ended again, the
        # slots that are still starting first.
        starting=()
        # shellcheck disable=SC2016 # expanded when the trap runs
        trap 'end_starting; wine_env_stop; stop' EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        # A watcher ends everything when the process that started the
        # environment has ended without stopping it.
        parent=$PPID
        setsid bash "$0" watch "$build" "$parent" </dev/null >/dev/null 2>&1 &
        printf 'SLOTS=%q\nWATCHER_PID=%q\n' "$slots" "$!" >"$state/environment"
        # The rule files, made in the prefix that the slots copy: the long
        # Cyrillic path lies on its drive C:.
        wine_env_prefix "$root" || exit 2
        base=$WINEPREFIX
        if [ "$(readlink "$base/dosdevices/z:")" != / ]; then
            echo "environment: the drive Z: of the Wine prefix $base is not the Unix root" >&2
            exit 2
        fi
        in_wine en "$driver" prepare "$(windows_path "$root/e2e/fixtures")" \
            "$(windows_path "$work")" || exit 1
        wine_env_stop
        WINEPREFIX=$base wineserver -w
        for ((i = 0; i < slots; i++)); do
            start_slot "$i" "$base" &
            starting+=($!)
        done
        failed=0
        for job in "${starting[@]}"; do wait "$job" || failed=1; done
        [ "$failed" = 0 ] || { echo "environment: a slot could not be started" >&2; exit 1; }
        trap - EXIT
        echo "environment: $slots slots, copies of the Wine prefix $base"
        ;;
    watch)
        parent=$1
        while kill -0 "$parent" 2>/dev/null && [ -d "$state" ]; do sleep 1; done
        stop
        ;;
    stop)
        stop
        echo "environment: stopped"
        ;;
    case)
        take_slot
        locale=$1 name=$2 from=${3:-}
        app=$build/clipsubst.exe examples=$root/examples
        if [ "$from" = archive ]; then
            top=$(find "$build/e2e-archive/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n1)
            app=$top/clipsubst.exe examples=$top/examples
        fi
        in_wine "$locale" "$driver" case "$(windows_path "$root/e2e/cases.txt")" \
            "$name" "$locale" "$(windows_path "$app")" "$(windows_path "$work")" \
            "$(windows_path "$examples")" "$(windows_path "$root/docs/images")"
        ;;
    run)
        take_slot
        in_wine "$@"
        ;;
    *)
        echo "environment: unknown action $action" >&2
        exit 2
        ;;
esac
