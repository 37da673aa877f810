# shellcheck shell=bash
# Shared by e2e/environment.sh and the scripts that run the program under Wine
# (sourced, not run): the Wine prefix and the X display they run Windows programs
# on. Every run has a virtual X display of its own, so that it never touches the
# clipboard or the screen of the desktop it was started from, and leaves nothing
# running when it ends. Environment:
#   CLIPSUBST_DISPLAY     an X display to use instead, on purpose (e.g. :0, to watch
#                         the windows; the run then uses that display's clipboard)
#   CLIPSUBST_WINEPREFIX  the Wine prefix to use (default ROOT/build/wineprefix); the
#                         Wine programs of that prefix are ended when the run ends
# $DISPLAY and $WINEPREFIX are not looked at: a desktop's display is not taken by
# accident.
#
#   wine_env_prefix ROOT   exports WINEPREFIX and the quiet Wine settings; creates the
#                          prefix on first use (about 10 s), with Wine's own fonts;
#                          chooses the display first
#   wine_env_settings      exports the quiet Wine settings (wine_env_prefix does too)
#   wine_env_display       exports DISPLAY: starts a virtual X display on a free number
#                          (Xvfb picks it), or takes $CLIPSUBST_DISPLAY
#   wine_env_keep DRIVER LOG
#                          starts DRIVER's keeper (e2e/clipdriver.exe wait), its output
#                          in the file LOG, and waits until it is ready; wine_env_stop
#                          ends it
#   wine_env_stop          ends the prefix's Wine server and the virtual display
#   wine_env_on_exit CMDS  runs CMDS (which should call wine_env_stop) when the shell
#                          exits, also on an error and on SIGINT, SIGTERM or SIGHUP
#   wine_env_path PATH     the Windows path of a Unix path (winepath -w)
#   wine_env_run ...       wine with the Unix locale $WINE_LOCALE (C.UTF-8 unless set)

WINE_ENV_XVFB_PID=
WINE_ENV_XVFB_DIR=
WINE_ENV_PREFIX=
WINE_ENV_DISPLAY=

wine_env_prefix() {
    local root=$1
    # wineboot opens windows: the display comes first.
    wine_env_display || return 1
    WINE_ENV_PREFIX=${CLIPSUBST_WINEPREFIX:-$root/build/wineprefix}
    WINE_ENV_PREFIX=$(realpath -m "$WINE_ENV_PREFIX")
    export WINEPREFIX=$WINE_ENV_PREFIX
    wine_env_settings
    local stamp="$WINEPREFIX/.clipsubst-prefix-ready"
    [ -f "$stamp" ] && { wine_env_fonts; return 0; }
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
    wine_env_fonts
    touch "$stamp"
}

# Wine's own fonts (Debian's fonts-wine: Marlett, which draws the caption
# buttons, the close box's x among them, and Wine's Tahoma, its dialogs' font)
# linked into the prefix's Fonts folder, where this Wine looks for them as
# Windows does: it does not look in its data folder, and without them the close
# box is drawn as the letter "r". Linked once; nothing when they are missing.
wine_env_fonts() {
    local fonts=/usr/share/wine/fonts own="$WINEPREFIX/drive_c/windows/Fonts"
    [ -f "$fonts/marlett.ttf" ] && [ -d "$own" ] && [ ! -e "$own/marlett.ttf" ] || return 0
    ln -sf "$fonts"/* "$own/"
}

wine_env_settings() {
    export WINEDEBUG=-all
    # No Mono and no Gecko: their installers would ask with a window on first start.
    # No winemenubuilder: it would add menu entries and file types to the desktop
    # of the user who runs the tests.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    # Wine must not reach a desktop by another way either.
    unset WAYLAND_DISPLAY
}

wine_env_display() {
    [ -n "$WINE_ENV_DISPLAY" ] && return 0
    if [ -n "${CLIPSUBST_DISPLAY:-}" ]; then
        WINE_ENV_DISPLAY=$CLIPSUBST_DISPLAY
        export DISPLAY=$WINE_ENV_DISPLAY
        return 0
    fi
    # The whole help text first: grep -q would end the pipe early, and under
    # pipefail the Xvfb that it cut off would fail the test.
    local help
    help=$(Xvfb -help 2>&1 || true)
    if [[ $help != *-displayfd* ]]; then
        echo "wine-env: this Xvfb cannot choose a free display itself (no -displayfd option)" >&2
        return 1
    fi
    WINE_ENV_XVFB_DIR=$(mktemp -d)
    # Xvfb takes the first display number whose socket it can bind (so no other
    # server has it, not even one started at the same moment) and writes the
    # number to descriptor 3 when clients can connect.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$WINE_ENV_XVFB_DIR/display" >/dev/null 2>&1 &
    WINE_ENV_XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WINE_ENV_XVFB_DIR/display" ] && break
        kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    local number
    number=$(head -n1 "$WINE_ENV_XVFB_DIR/display" 2>/dev/null)
    if ! [[ $number =~ ^[0-9]+$ ]]; then
        echo "wine-env: Xvfb did not start" >&2
        return 1
    fi
    WINE_ENV_DISPLAY=:$number
    export DISPLAY=$WINE_ENV_DISPLAY
}

# Removes the folder in which the Wine server of prefix $1 kept its socket
# (TMPDIR/wine-XXXXXX/server-DEVICE-INODE, the prefix's device and inode in hex),
# once that server has ended: Wine leaves it behind, one a run.
wine_env_forget_server() {
    local id dir
    id=$(stat -c '%d %i' "$1" 2>/dev/null | awk '{ printf "server-%x-%x", $1, $2 }')
    [ -n "$id" ] || return 0
    for dir in "${TMPDIR:-/tmp}"/wine-*/"$id"; do
        [ -d "$dir" ] || continue
        rm -rf "$dir"
        rmdir "$(dirname "$dir")" 2>/dev/null || true
    done
}

# The keeper is a Wine program that lives until the prefix's server is ended.
# Wine ends a server's desktop process (explorer.exe /desktop) about a second
# after the server's last program ends, and the next program starts a new one,
# whose clipboard manager first takes the clipboard over and empties it: between
# the text put on the clipboard and the program that reads it, that takes the
# text away. With the keeper alive, the desktop process and its manager start
# once, here; the keeper is ready when the manager has taken the clipboard over.
wine_env_keep() {
    local driver=$1 log=$2 keeper
    wine_env_run "$driver" wait </dev/null >"$log" 2>&1 &
    keeper=$!
    for _ in $(seq 600); do
        grep -qx ready "$log" 2>/dev/null && return 0
        kill -0 "$keeper" 2>/dev/null || break
        sleep 0.1
    done
    echo "wine-env: the keeper of the Wine prefix $WINEPREFIX did not become ready: $(cat "$log")" >&2
    return 1
}

wine_env_stop() {
    # The prefix's Wine processes (the programs, explorer.exe, the server) end first:
    # they are tied to the display.
    if [ -n "$WINE_ENV_PREFIX" ]; then
        WINEPREFIX=$WINE_ENV_PREFIX wineserver -k 2>/dev/null || true
        WINEPREFIX=$WINE_ENV_PREFIX wineserver -w 2>/dev/null || true
        wine_env_forget_server "$WINE_ENV_PREFIX"
        WINE_ENV_PREFIX=
    fi
    if [ -n "$WINE_ENV_XVFB_PID" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=
    fi
    [ -z "$WINE_ENV_XVFB_DIR" ] || rm -rf "$WINE_ENV_XVFB_DIR"
    WINE_ENV_XVFB_DIR=
    WINE_ENV_DISPLAY=
}

wine_env_on_exit() {
    # shellcheck disable=SC2064
    trap "$1" EXIT
    # A signal ends the shell through exit, which runs the EXIT trap once.
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

wine_env_path() {
    LC_ALL=C.UTF-8 winepath -w "$(realpath -m "$1")" 2>/dev/null
}

wine_env_run() {
    LC_ALL=${WINE_LOCALE:-C.UTF-8} wine "$@"
}
