# shellcheck shell=bash
# Shared by e2e/run-e2e.sh and scripts/convert (sourced, not run): the Wine
# prefix of the project and a display to run Windows programs on.
#
#   wine_env_prefix ROOT   exports WINEPREFIX=ROOT/build/wineprefix and the quiet Wine
#                          settings; creates the prefix on first use (about 10 s)
#   wine_env_display       keeps $DISPLAY if set, or starts a virtual X display
#   wine_env_stop          ends what wine_env_display started (call it from a trap)
#   wine_env_path PATH     the Windows path of a Unix path (winepath -w)
#   wine_env_run ...       wine with the Unix locale $WINE_LOCALE (C.UTF-8 unless set)

WINE_ENV_XVFB_PID=
WINE_ENV_XVFB_DIR=
WINE_ENV_PREFIX=

wine_env_prefix() {
    local root=$1
    WINE_ENV_PREFIX="$root/build/wineprefix"
    export WINEPREFIX=$WINE_ENV_PREFIX
    export WINEDEBUG=-all
    # No Mono and no Gecko: their installers would ask with a window on first start.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    local stamp="$WINEPREFIX/.clipsubst-prefix-ready"
    [ -f "$stamp" ] && return 0
    mkdir -p "$WINEPREFIX"
    if ! LC_ALL=C.UTF-8 wine wineboot --init >/dev/null 2>&1; then
        echo "wine-env: wineboot could not make the prefix $WINEPREFIX" >&2
        return 1
    fi
    # Without a window manager Wine waits about 2 s for every managed window that
    # closes: unmanaged windows close at once. A crash ends the program instead of
    # opening a dialog that would wait forever.
    local settings="$WINEPREFIX/clipsubst-settings.reg"
    printf '%s\r\n' 'REGEDIT4' '' \
        '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' \
        >"$settings"
    if ! LC_ALL=C.UTF-8 wine regedit /S "$(wine_env_path "$settings")" >/dev/null 2>&1; then
        echo "wine-env: the settings could not be written to $WINEPREFIX" >&2
        return 1
    fi
    # The registry reaches the prefix's files when the Wine server ends.
    wineserver -w
    touch "$stamp"
}

wine_env_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    WINE_ENV_XVFB_DIR=$(mktemp -d)
    # Xvfb picks a free display number itself and writes it to descriptor 3.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$WINE_ENV_XVFB_DIR/display" >/dev/null 2>&1 &
    WINE_ENV_XVFB_PID=$!
    local display
    for _ in $(seq 100); do
        [ -s "$WINE_ENV_XVFB_DIR/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$WINE_ENV_XVFB_DIR/display" ]; then
        echo "wine-env: Xvfb did not start" >&2
        return 1
    fi
    display=$(head -n1 "$WINE_ENV_XVFB_DIR/display")
    export DISPLAY=":$display"
}

wine_env_stop() {
    [ -n "$WINE_ENV_XVFB_PID" ] || return 0
    # The prefix's Wine processes are tied to this display: they end before it.
    if [ -n "$WINE_ENV_PREFIX" ]; then
        WINEPREFIX=$WINE_ENV_PREFIX wineserver -k 2>/dev/null || true
    fi
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    rm -rf "$WINE_ENV_XVFB_DIR"
    WINE_ENV_XVFB_PID=
    unset DISPLAY
}

wine_env_path() {
    LC_ALL=C.UTF-8 winepath -w "$(realpath -m "$1")" 2>/dev/null
}

wine_env_run() {
    LC_ALL=${WINE_LOCALE:-C.UTF-8} wine "$@"
}
