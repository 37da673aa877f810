#!/usr/bin/env bash
# End-to-end tests of the real clipsubst.exe under Wine.
#
#   bash e2e/run-e2e.sh [BUILD_DIR] [--package ZIP]      (default build/windows)
#
# BUILD_DIR holds clipsubst.exe and e2e/clipdriver.exe (cmake --build --preset
# windows makes both). The Wine prefix is build/wineprefix, made on first use and
# kept. The run has a virtual X display of its own, ended with the prefix's Wine
# server when the run ends (another on purpose: e2e/wine-env.sh). Every
# case sets up the clipboard itself, runs the program through clipdriver with an
# exact command line, answers its windows and compares what it shows and what the
# clipboard holds afterwards. Then the executable's resources, its imported DLLs
# and its size are checked, and with --package the release archive is unpacked,
# its files checked and the program run from it.
# One line a case; the exit code is 1 if any failed.
set -uo pipefail
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/windows
package=
while [ $# -gt 0 ]; do
    case $1 in
        --package) package=$(realpath "$2"); shift 2 ;;
        *) build=$(realpath "$1"); shift ;;
    esac
done
program=$build/clipsubst.exe
driver=$build/e2e/clipdriver.exe
for file in "$program" "$driver"; do
    if [ ! -f "$file" ]; then
        echo "run-e2e: $file is missing: build with cmake --preset windows && cmake --build --preset windows" >&2
        exit 2
    fi
done

# shellcheck source=e2e/wine-env.sh
. "$root/e2e/wine-env.sh"
wine_env_on_exit wine_env_stop
wine_env_display || exit 2
wine_env_prefix "$root" || exit 2

work=$build/e2e-work
rm -rf "$work"
mkdir -p "$work/rule folder" "$work/папка"
log=$work/wine.log

# A rule file as Notepad saves it, from the UTF-8 fixture $1 to $2, with CR LF
# line ends, in the encoding $3: utf-16le (the default) or utf-16be, each with
# its byte order mark, utf-8 without a mark, utf-8-bom, or an 8-bit code page
# such as cp1251 (no mark). A fixture that the encoding cannot hold ends the run,
# and so does an 8-bit file that is also valid UTF-8, which the program would
# read as UTF-8.
rule_file() {
    local mark='' code
    case ${3:-utf-16le} in
        utf-16le) mark='\xFF\xFE' code=UTF-16LE ;;
        utf-16be) mark='\xFE\xFF' code=UTF-16BE ;;
        utf-8) code=UTF-8 ;;
        utf-8-bom) mark='\xEF\xBB\xBF' code=UTF-8 ;;
        cp*) code=CP${3#cp} ;;
        *) echo "run-e2e: unknown rule file encoding $3" >&2; exit 2 ;;
    esac
    if ! { printf '%b' "$mark"; sed 's/$/\r/' "$1" | iconv -f UTF-8 -t "$code"; } >"$2"; then
        echo "run-e2e: $1 cannot be written in $code" >&2
        exit 2
    fi
    if [[ $code == CP* ]] && iconv -f UTF-8 -t UTF-8 "$2" >/dev/null 2>&1; then
        echo "run-e2e: $2 in $code is also valid UTF-8" >&2
        exit 2
    fi
}
rule_file "$root/e2e/fixtures/rules.txt" "$work/rules.txt"
cp "$work/rules.txt" "$work/rule folder/my rules.txt"
cp "$work/rules.txt" "$work/папка/правила.txt"
printf '\xFF\xFE' >"$work/no-rules.txt"
# The same rules in each encoding Notepad saves, each beside its UTF-16 LE twin.
mkdir -p "$work/encodings"
for encoding in utf-16le utf-16be utf-8 utf-8-bom; do
    rule_file "$root/e2e/fixtures/rules-unicode.txt" "$work/encodings/unicode-$encoding.txt" "$encoding"
done
for code_page in 1251 1252; do
    rule_file "$root/e2e/fixtures/rules-$code_page.txt" "$work/encodings/$code_page-utf-16le.txt"
    rule_file "$root/e2e/fixtures/rules-$code_page.txt" "$work/encodings/$code_page-ansi.txt" "cp$code_page"
done

work_windows=$(wine_env_path "$work")
program_windows=$(wine_env_path "$program")
examples_windows=$(wine_env_path "$root/examples")
# The longest argument the program takes is 1,023 bytes; one more is refused.
# Counted in the program's code page, UTF-8, where a Cyrillic letter takes two.
long1023="C:\\$(printf 'a%.0s' $(seq 1020))"
cyrillic1023="C:\\$(printf 'ж%.0s' $(seq 510))"
# A rule file at a Cyrillic path of 250 characters, folders with blanks in their
# names: under the 260 characters that Windows without long-path support and
# Wine take, and over 439 bytes in UTF-8. It lies on the prefix's drive C:, so
# that its length does not depend on where the tests run. The last folder's
# name and the file name are filled up with letters to that length, half each
# (a name of Linux takes 255 bytes at most).
long_total=250
long_fixed="C:\\длинный путь\\папка \\правила .txt"
long_fill=$((long_total - ${#long_fixed}))
long_folder="длинный путь/папка $(printf 'я%.0s' $(seq $((long_fill / 2))))"
long_name="правила $(printf 'ю%.0s' $(seq $((long_fill - long_fill / 2)))).txt"
rm -rf "$WINEPREFIX/drive_c/длинный путь"
mkdir -p "$WINEPREFIX/drive_c/$long_folder"
cp "$work/rules.txt" "$WINEPREFIX/drive_c/$long_folder/$long_name"
long_windows="C:\\${long_folder//\//\\}\\$long_name"
long_bytes=$(printf '%s' "$long_windows" | wc -c)
if [ "${#long_windows}" -ne "$long_total" ] || [ "$long_bytes" -le 439 ]; then
    echo "run-e2e: the long Cyrillic path has ${#long_windows} characters and $long_bytes bytes;" \
        "$long_total and over 439 are needed" >&2
    exit 2
fi

# The placeholders of the command lines and the box texts.
fill() {
    local text=$1
    text=${text//\{APP\}/"$program_windows"}
    text=${text//\{RULES\}/"$work_windows\\rules.txt"}
    text=${text//\{SPACED\}/"$work_windows\\rule folder\\my rules.txt"}
    text=${text//\{CYRILLIC\}/"$work_windows\\папка\\правила.txt"}
    text=${text//\{CYRILLIC_MISSING\}/"$work_windows\\папка\\нет.txt"}
    text=${text//\{NO_RULES\}/"$work_windows\\no-rules.txt"}
    text=${text//\{MISSING\}/"$work_windows\\missing.txt"}
    text=${text//\{FOLDER\}/"$work_windows\\rule folder"}
    text=${text//\{GOST\}/"$examples_windows\\translit-gost.txt"}
    text=${text//\{ROTATION\}/"$examples_windows\\rotation.txt"}
    text=${text//\{ENCODE_ONLY\}/"$examples_windows\\encode-only.txt"}
    text=${text//\{U16LE\}/"$work_windows\\encodings\\unicode-utf-16le.txt"}
    text=${text//\{U16BE\}/"$work_windows\\encodings\\unicode-utf-16be.txt"}
    text=${text//\{U8\}/"$work_windows\\encodings\\unicode-utf-8.txt"}
    text=${text//\{U8_MARK\}/"$work_windows\\encodings\\unicode-utf-8-bom.txt"}
    text=${text//\{1251_LE\}/"$work_windows\\encodings\\1251-utf-16le.txt"}
    text=${text//\{1251_ANSI\}/"$work_windows\\encodings\\1251-ansi.txt"}
    text=${text//\{1252_LE\}/"$work_windows\\encodings\\1252-utf-16le.txt"}
    text=${text//\{1252_ANSI\}/"$work_windows\\encodings\\1252-ansi.txt"}
    text=${text//\{LONG1023\}/"$long1023"}
    text=${text//\{LONG1024\}/"${long1023}a"}
    text=${text//\{CYRILLIC1023\}/"$cyrillic1023"}
    text=${text//\{CYRILLIC1024\}/"${cyrillic1023}a"}
    text=${text//\{LONG_CYRILLIC\}/"$long_windows"}
    printf '%s' "$text"
}

# The cases. Fields, separated by "|":
#   name
#   locales      both, en (C.UTF-8 only) or ru (ru_RU.UTF-8 only)
#   clipboard    text:T (T as CF_UNICODETEXT), utf16:B (the bytes B as one
#                CF_UNICODETEXT block), bitmap (a CF_DIB image only), empty (nothing
#                at all), held:T (T, and another program holds the clipboard open
#                while the case runs), brief:T (T, and another program holds the
#                clipboard until the program has tried to open it once: the case
#                also fails unless the program tried again)
#   command line the exact command line; {APP} and the like are paths (see fill)
#   dialog       - (none may appear), type:P (the Open dialog must appear; the path
#                P is typed and opened) or cancel (it must appear and is cancelled)
#   result       same (every format and byte on the clipboard as before), text:R
#                (CF_TEXT is exactly R and its zero byte) or twin:F (every format and
#                byte on the clipboard as the program leaves them when it converts
#                the same clipboard again by the rule file F, which must change it)
#   box          - (no message box) or its exact text; the caption must be empty
#   while up     held or open: can another program open the clipboard while the box
#                is up; - not checked
#   after OK     the same, after OK was pressed
# T, B and R take printf %b escapes, the command line too, before the paths go in;
# F is a path placeholder.
#
# The result is compared as the whole block. That is reliable under Wine 8: a
# reader gets a block of exactly the size the program allocated (one byte, the
# zero, for an empty text; odd sizes stay odd), where Windows may round the size
# up. CF_UNICODETEXT, which Wine then synthesizes from CF_TEXT, is compared too,
# so an input text left behind beside the result is found.
#
# Wine cannot give a program an empty command line: CreateProcess replaces it by
# the quoted program path. The nearest lines that hold no first token are tested
# instead: blanks only, an empty "" and an unclosed quote.
cases=(
    'rotation, references, longest match, deletion, emoji|both|text:фaaaa кот к\r\nxж😀|"{APP}" {RULES}|-|text:&#1092;YZXY cat K\r\n&#1078;&#1091;&#1082;&#128512;|-|-|-'
    'tied rules rotate by position|en|text:aaaa|"{APP}" {RULES}|-|text:XYZX|-|-|-'
    'surrogate halves without partners|en|utf16:a\x00\x3d\xd8b\x00\x00\xdc\x3d\xd8\x00\x00|"{APP}" {RULES}|-|text:X&#65533;b&#65533;&#65533;|-|-|-'
    'the text ends at the first NUL unit|en|utf16:a\x00\x00\x00a\x00\x00\x00|"{APP}" {RULES}|-|text:X|-|-|-'
    'empty text|both|text:|"{APP}" {RULES}|-|text:|-|-|-'
    'a rule file without rules|en|text:фx|"{APP}" {NO_RULES}|-|text:&#1092;x|-|-|-'
    'quoted argument with blanks|both|text:aaaa|"{APP}" "{SPACED}"|-|text:XYZX|-|-|-'
    'tabs separate, later arguments are ignored|en|text:aaaa|clipsubst\t{RULES}\t{MISSING}|-|text:XYZX|-|-|-'
    'Cyrillic path in the ANSI command line|both|text:aaaa|"{APP}" {CYRILLIC}|-|text:XYZX|-|-|-'
    'no argument: Open dialog, a rule file typed|both|text:aaaa|"{APP}"|type:{RULES}|text:XYZX|-|-|-'
    'Open dialog, a rule file in a Cyrillic folder|both|text:aaaa|"{APP}"|type:{CYRILLIC}|text:XYZX|-|-|-'
    'Open dialog, a missing file in a Cyrillic folder|both|text:aaaa|"{APP}"|type:{CYRILLIC_MISSING}|same|Ошибка чтения файла "{CYRILLIC_MISSING}"|open|open'
    'no argument: Open dialog cancelled|both|text:фa|"{APP}"|cancel|same|-|-|-'
    'empty quoted argument: Open dialog|en|text:фa|"{APP}" ""|cancel|same|-|-|-'
    'unclosed quoted argument: Open dialog|en|text:фa|"{APP}" "{RULES}|cancel|same|-|-|-'
    'missing rule file|both|text:aaaa|"{APP}" {MISSING}|-|same|Ошибка чтения файла "{MISSING}"|open|open'
    'missing rule file, Cyrillic path|both|text:aaaa|"{APP}" {CYRILLIC_MISSING}|-|same|Ошибка чтения файла "{CYRILLIC_MISSING}"|open|open'
    'a folder as the rule file|both|text:aaaa|"{APP}" "{FOLDER}"|-|same|Ошибка чтения файла "{FOLDER}"|open|open'
    'no text on the clipboard, only a bitmap|both|bitmap|"{APP}" {RULES}|-|same|Ошибка доступа к буферу обмена|held|open'
    'an empty clipboard|en|empty|"{APP}" {RULES}|-|same|Ошибка доступа к буферу обмена|held|open'
    'a text block without a NUL unit|both|utf16:a\x00b\x00c\x00d|"{APP}" {RULES}|-|same|Ошибка доступа к буферу обмена|held|open'
    'clipboard held open by another program|both|held:aaaa|"{APP}" {RULES}|-|same|Ошибка доступа к буферу обмена|-|-'
    'clipboard busy for a moment: tried again, converts|both|brief:aaaa|"{APP}" {RULES}|-|text:XYZX|-|-|-'
    'example: GOST transliteration|both|text:Съешь же ещё этих мягких французских булок, Цезарь, цыган|"{APP}" {GOST}|-|text:S``esh` zhe eshhyo e`tix myagkix franczuzskix bulok, Cezar`, cy`gan|-|-|-'
    'example: GOST transliteration, capitals|en|text:ЁЛКИ-ПАЛКИ, Щука и Ёж. Юля Щёкина, ЭХО, ЦЫГАН|"{APP}" {GOST}|-|text:YOLKI-PALKI, Shhuka i Yozh. Yulya Shhyokina, E`XO, CY`GAN|-|-|-'
    'example: GOST transliteration, all-capital words beside mixed case|both|text:ЩУКА, ЧАЙКОВСКИЙ, ЁЖ, ПЛАЩ, МЯЧ, ВОЖЖИ, ПИЦЦА, ОТЦЫ. «Я» видел Щуку, Жука и Ёжика в ЦЮРИХЕ.|"{APP}" {GOST}|-|text:SHHUKA, CHAJKOVSKIJ, YOZH, PLASHH, MYACH, VOZHZHI, PICZCZA, OTCY`. &#171;Ya&#187; videl Shhuku, Zhuka i Yozhika v CZYURIXE.|-|-|-'
    'example: alternatives take turns|both|text:привет, привет, привет мирный мир~!|"{APP}" {ROTATION}|-|text:hello, hey, hi peaceful world!|-|-|-'
    'example: no rules, only references|en|text:Привет, мир! 😀|"{APP}" {ENCODE_ONLY}|-|text:&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;, &#1084;&#1080;&#1088;! &#128512;|-|-|-'
    'blanks only on the command line|both|text:aaaa| \t \x01|-|same|Неверные параметры|open|open'
    'empty quoted program token|both|text:aaaa|"" {RULES}|-|same|Неверные параметры|open|open'
    'unclosed quoted program token|both|text:aaaa|"{APP}|-|same|Неверные параметры|open|open'
    'argument of 1024 bytes|both|text:aaaa|"{APP}" {LONG1024}|-|same|Неверные параметры|open|open'
    'quoted argument of 1024 bytes|en|text:aaaa|"{APP}" "{LONG1024}"|-|same|Неверные параметры|open|open'
    'argument of 1023 bytes is taken whole|en|text:aaaa|"{APP}" {LONG1023}|-|same|Ошибка чтения файла "{LONG1023}"|open|open'
    'argument of 1024 bytes with 510 Cyrillic letters|both|text:aaaa|"{APP}" {CYRILLIC1024}|-|same|Неверные параметры|open|open'
    'argument of 1023 bytes with 510 Cyrillic letters is taken whole|both|text:aaaa|"{APP}" {CYRILLIC1023}|-|same|Ошибка чтения файла "{CYRILLIC1023}"|open|open'
    'quoted Cyrillic path of 250 characters and over 439 bytes|both|text:aaaa|"{APP}" "{LONG_CYRILLIC}"|-|text:XYZX|-|-|-'
    'Open dialog, a Cyrillic path of 250 characters typed|both|text:aaaa|"{APP}"|type:{LONG_CYRILLIC}|text:XYZX|-|-|-'
    # Rule files in each encoding Notepad saves. The Unicode ones hold Cyrillic,
    # Latin and emoji and convert as their UTF-16 LE twin does under either
    # system code page; an ANSI file is read by the system's code page, so the
    # 1251 file is twinned under a 1251 system, the 1252 file under a 1252 one,
    # and each read under the other gives the other code page's letters.
    'rules in UTF-16 LE: Cyrillic, Latin, emoji|both|text:жщ 😀\r\n😀😀 cat ёж|"{APP}" {U16LE}|-|text:zh&#128512; smile\r\n&#1076;&#1074;&#1072;_&#1089;&#1084;&#1072;&#1081;&#1083;&#1072; &#1082;&#1086;&#1090; &#1105;&#1083;&#1082;&#1072;&#127876;zh|-|-|-'
    'rules in UTF-16 BE with its mark, as in UTF-16 LE|both|text:жщ 😀\r\n😀😀 cat ёж|"{APP}" {U16BE}|-|twin:{U16LE}|-|-|-'
    'rules in UTF-8 without a mark, as in UTF-16 LE|both|text:жщ 😀\r\n😀😀 cat ёж|"{APP}" {U8}|-|twin:{U16LE}|-|-|-'
    'rules in UTF-8 with a mark, as in UTF-16 LE|both|text:жщ 😀\r\n😀😀 cat ёж|"{APP}" {U8_MARK}|-|twin:{U16LE}|-|-|-'
    'rules of code page 1251 in UTF-16 LE: Cyrillic, Latin|ru|text:жЩё cat №5 «x»|"{APP}" {1251_LE}|-|text:zhShhyo &#1082;&#1086;&#1090; No.5 <<x&#187;|-|-|-'
    'rules in ANSI 1251 on a 1251 system, as in UTF-16 LE|ru|text:жЩё cat №5 «x»|"{APP}" {1251_ANSI}|-|twin:{1251_LE}|-|-|-'
    'rules in ANSI 1251 on a 1252 system read by 1252|en|text:ж æ Ù ¸ cat ¹|"{APP}" {1251_ANSI}|-|text:&#1078; zh Shh yo &#234;&#238;&#242; No.|-|-|-'
    'rules of code page 1252 in UTF-16 LE: Latin-1, euro|en|text:é€ Straße cafe oe|"{APP}" {1252_LE}|-|text:eEUR Strasse caf&#233; &#339;|-|-|-'
    'rules in ANSI 1252 on a 1252 system, as in UTF-16 LE|en|text:é€ Straße cafe oe|"{APP}" {1252_ANSI}|-|twin:{1252_LE}|-|-|-'
    'rules in ANSI 1252 on a 1251 system read by 1251|ru|text:é й Ђ StraЯe oe|"{APP}" {1252_ANSI}|-|text:&#233; e EUR Strasse &#1114;|-|-|-'
)

passed=0
failed=0

# Puts the clipboard of a case in place.
set_clipboard() {
    local kind=$1
    case $kind in
        text:* | held:* | brief:*)
            printf '%b' "${kind#*:}" >"$work/input.txt"
            wine_env_run "$driver" put-text "$work_windows\\input.txt" ;;
        utf16:*)
            printf '%b' "${kind#utf16:}" >"$work/input.bin"
            wine_env_run "$driver" put-raw unicode "$work_windows\\input.bin" ;;
        bitmap) wine_env_run "$driver" put-bitmap ;;
        empty) wine_env_run "$driver" empty ;;
        *) echo "run-e2e: unknown clipboard $kind" >&2; return 1 ;;
    esac
}

# The value of the first "key value" line of the helper's report.
field() { sed -n "s/^$1 //p" <<<"$2" | head -n1; }

hex() { od -An -tx1 -v | tr -d ' \n'; }
# Hex digits back to text for a report line, CR and LF as \r and \n.
unhex() { printf '%b' "$(sed 's/../\\x&/g')" | tr -d '\0' | sed -z 's/\r/\\r/g; s/\n/\\n/g'; }

# A value for a report line: long ones are cut.
short() { if [ ${#1} -le 100 ]; then printf '%s' "$1"; else printf '%s...' "${1:0:100}"; fi; }

# Writes the command line $1 (UTF-8) to the file $2 as bytes of the system's ANSI
# code page $3. A line that code page cannot hold is written as it is and goes as
# UTF-16 (the program's own code page is UTF-8): then it returns 1, and clipdriver
# needs --wide.
command_file() {
    printf '%s' "$1" >"$2.utf8"
    iconv -f UTF-8 -t "$3" <"$2.utf8" >"$2" 2>/dev/null && return 0
    cp "$2.utf8" "$2"
    return 1
}

# The clipboard $2 set up again and converted by the rule file $3 (a path
# placeholder) under the code page $4; the clipboard's formats after it go to
# $work/twin-state.txt, the problems to the array named $1.
convert_by_twin() {
    local -n twin_problems=$1
    local options=() report
    set_clipboard "$2" >>"$log" 2>&1 || twin_problems+=("clipboard set-up for the twin failed")
    command_file "$(fill "\"{APP}\" $3")" "$work/twin-command.txt" "$4" || options+=(--wide)
    report=$(wine_env_run "$driver" run "${options[@]}" "$program_windows" \
        "$work_windows\\twin-command.txt" 2>>"$log") || twin_problems+=("clipdriver run of the twin failed")
    [ "$(field exit "$report")" = 0 ] ||
        twin_problems+=("the twin's exit code '$(field exit "$report")', expected 0")
    ! grep -q '^box-text ' <<<"$report" ||
        twin_problems+=("the twin showed a box '$(short "$(field box-text "$report")")'")
    wine_env_run "$driver" formats >"$work/twin-state.txt" 2>>"$log" ||
        twin_problems+=("clipboard not readable after the twin")
}

run_case() {
    local locale=$1 name=$2 clip=$3 command=$4 dialog=$5 result=$6 box=$7 up=$8 after=$9
    local problems=() acp=CP1252 title=Open
    if [ "$locale" != C.UTF-8 ]; then acp=CP1251 title=Открыть; fi
    export WINE_LOCALE=$locale

    set_clipboard "$clip" >>"$log" 2>&1 || problems+=("clipboard set-up failed")
    local before
    before=$(wine_env_run "$driver" formats 2>>"$log") || problems+=("clipboard not readable before")

    local holder=
    if [[ $clip == held:* || $clip == brief:* ]]; then
        # Held until the file appears, 20 s at most.
        rm -f "$work/release"
        wine_env_run "$driver" hold 20000 "$work_windows\\release" >"$work/hold.out" 2>>"$log" &
        holder=$!
        for _ in $(seq 200); do grep -q '^held' "$work/hold.out" && break; sleep 0.05; done
        grep -q '^held' "$work/hold.out" || problems+=("the clipboard could not be held")
    fi

    local options=()
    command_file "$(fill "$(printf '%b' "$command")")" "$work/command.txt" "$acp" || options+=(--wide)
    [[ $dialog == type:* ]] && options+=(--type "$(fill "${dialog#type:}")")
    local report status
    if [[ $clip == brief:* ]]; then
        # The program's clipboard calls are traced; the clipboard is released as
        # soon as the first attempt to open it shows, which then has failed.
        : >"$work/trace.log"
        WINEDEBUG=trace+clipboard wine_env_run "$driver" run "${options[@]}" "$program_windows" \
            "$work_windows\\command.txt" >"$work/report.txt" 2>"$work/trace.log" &
        local runner=$!
        for _ in $(seq 1000); do
            grep -q 'NtUserOpenClipboard (nil)' "$work/trace.log" && break
            sleep 0.01
        done
        touch "$work/release"
        wait "$runner"
        status=$?
        report=$(cat "$work/report.txt")
        local tries
        tries=$(grep -c 'NtUserOpenClipboard (nil)' "$work/trace.log")
        [ "$tries" -ge 2 ] || problems+=("the program opened the clipboard $tries times, expected a second try")
    else
        report=$(wine_env_run "$driver" run "${options[@]}" "$program_windows" \
            "$work_windows\\command.txt" 2>>"$log")
        status=$?
    fi
    if [ -n "$holder" ]; then
        touch "$work/release"
        wait "$holder"
    fi
    local after_state
    after_state=$(wine_env_run "$driver" formats 2>>"$log") || problems+=("clipboard not readable after")

    [ $status -eq 0 ] || problems+=("clipdriver run ended with $status")
    local code
    code=$(field exit "$report")
    [ "$code" = 0 ] || problems+=("exit code '${code:-none}', expected 0")

    local boxes dialogs
    boxes=$(grep -c '^box-text ' <<<"$report")
    dialogs=$(grep -c '^dialog-title ' <<<"$report")
    if [ "$box" = - ]; then
        [ "$boxes" -eq 0 ] || problems+=("unexpected box '$(short "$(field box-text "$report")")'")
    else
        local want
        want=$(fill "$box")
        [ "$boxes" -eq 1 ] || problems+=("$boxes message boxes, expected 1")
        [ "$(field box-text "$report")" = "$want" ] ||
            problems+=("box text '$(short "$(field box-text "$report")")', expected '$(short "$want")'")
        [ -z "$(field box-caption "$report")" ] ||
            problems+=("box caption '$(field box-caption "$report")', expected none")
        [ "$up" = - ] || [ "$(field box-while-up "$report")" = "$up" ] ||
            problems+=("clipboard '$(field box-while-up "$report")' while the box was up, expected $up")
        [ "$after" = - ] || [ "$(field box-after-ok "$report")" = "$after" ] ||
            problems+=("clipboard '$(field box-after-ok "$report")' after OK, expected $after")
    fi
    if [ "$dialog" = - ]; then
        [ "$dialogs" -eq 0 ] || problems+=("unexpected Open dialog")
    else
        [ "$dialogs" -eq 1 ] || problems+=("$dialogs Open dialogs, expected 1")
        [ "$(field dialog-title "$report")" = "$title" ] ||
            problems+=("dialog title '$(field dialog-title "$report")', expected '$title'")
        [ -z "$(field dialog-filename "$report")" ] ||
            problems+=("file name box '$(field dialog-filename "$report")', expected empty")
        [ "$(field dialog-filter "$report")" = 0 ] ||
            problems+=("filter $(field dialog-filter "$report") selected, expected 0 (*.txt)")
    fi

    if [ "$result" = same ]; then
        [ "$after_state" = "$before" ] ||
            problems+=("the clipboard changed: $(short "$(tr '\n' ' ' <<<"$after_state")")")
    elif [[ $result == twin:* ]]; then
        local twin_state
        convert_by_twin problems "$clip" "${result#twin:}" "$acp"
        twin_state=$(cat "$work/twin-state.txt")
        if [ "$twin_state" = "$before" ]; then
            problems+=("the twin left the clipboard as it was")
        elif [ "$after_state" != "$twin_state" ]; then
            local mine theirs
            mine=$(sed -n 's/^1 CF_TEXT [0-9]* //p' <<<"$after_state" | unhex)
            theirs=$(sed -n 's/^1 CF_TEXT [0-9]* //p' <<<"$twin_state" | unhex)
            problems+=("the clipboard differs from the twin's: CF_TEXT '$(short "$mine")', the twin's '$(short "$theirs")'")
        fi
    else
        local text_hex wide_hex got
        text_hex="$(printf '%b' "${result#text:}" | hex)00"
        # CF_UNICODETEXT as the system derives it from a 7-bit CF_TEXT.
        wide_hex=$(printf '%s' "$text_hex" | sed 's/../&00/g')
        got=$(sed -n 's/^1 CF_TEXT [0-9]* //p' <<<"$after_state")
        [ "$got" = "$text_hex" ] || problems+=("CF_TEXT '$(short "$got")', expected '$(short "$text_hex")'")
        got=$(sed -n 's/^13 CF_UNICODETEXT [0-9]* //p' <<<"$after_state")
        [ "$got" = "$wide_hex" ] || problems+=("CF_UNICODETEXT '$(short "$got")', expected '$(short "$wide_hex")'")
    fi

    if [ ${#problems[@]} -eq 0 ]; then
        passed=$((passed + 1))
        printf 'PASS [%s] %s\n' "$locale" "$name"
    else
        failed=$((failed + 1))
        local joined
        joined=$(printf '%s; ' "${problems[@]}")
        printf 'FAIL [%s] %s: %s\n' "$locale" "$name" "${joined%; }"
    fi
}

locales=(C.UTF-8)
if locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
    locales+=(ru_RU.UTF-8)
else
    echo "SKIP the ru_RU.UTF-8 locale is not installed (scripts/setup generates it)"
fi

started=$SECONDS
for locale in "${locales[@]}"; do
    tag=en
    [ "$locale" = C.UTF-8 ] || tag=ru
    for row in "${cases[@]}"; do
        IFS='|' read -r name where clip command dialog result box up after <<<"$row"
        [ "$where" = both ] || [ "$where" = "$tag" ] || continue
        run_case "$locale" "$name" "$clip" "$command" "$dialog" "$result" "$box" "$up" "$after"
    done
done

# A check outside the case table: name, then the problem or nothing.
report_check() {
    if [ -z "$2" ]; then
        passed=$((passed + 1))
        printf 'PASS %s\n' "$1"
    else
        failed=$((failed + 1))
        printf 'FAIL %s: %s\n' "$1" "$2"
    fi
}

# The executable's resources, as Windows reads them.
export WINE_LOCALE=C.UTF-8
manifest=$(wine_env_run "$driver" manifest "$program_windows" 2>>"$log")
problem=
[ -n "$manifest" ] || problem="no manifest resource"
for want in '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
    'PerMonitorV2' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' 'level="asInvoker"'; do
    [ -z "$manifest" ] || grep -qF "$want" <<<"$manifest" || problem="the manifest lacks $want"
done
report_check "the manifest is embedded: UTF-8 code page, per-monitor DPI, Common Controls 6, Windows 10" "$problem"

version=$(sed -n 's/^project(clipsubst VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
problem=
for pair in "ProductName=clipsubst" "FileVersion=$version" "ProductVersion=$version"; do
    got=$(wine_env_run "$driver" version "$program_windows" "${pair%%=*}" 2>>"$log" | tr -d '\r')
    [ "$got" = "${pair#*=}" ] || problem="${pair%%=*} is '$got', expected '${pair#*=}'"
done
description=$(wine_env_run "$driver" version "$program_windows" FileDescription 2>>"$log")
[ -n "$description" ] || problem="no FileDescription"
report_check "the version resource names the product and version $version" "$problem"

# Every string of every language block of the resource script as built
# (build/windows/clipsubst.rc), read back by Windows in the translation that the
# Translation value lists for that language. The Russian strings come back as
# written only if windres read the UTF-8 script as UTF-8.
script=$build/clipsubst.rc
problem=
languages=
block_pattern='BLOCK "([0-9A-Fa-f]{4})[0-9A-Fa-f]{4}"'
value_pattern='VALUE "([A-Za-z]+)", "(.*)"$'
if [ ! -f "$script" ]; then
    problem="$script is missing"
else
    language=
    while IFS= read -r line; do
        line=${line%$'\r'}
        if [[ $line =~ $block_pattern ]]; then
            language=${BASH_REMATCH[1]}
            languages+=" $language"
        elif [[ $line =~ BLOCK ]]; then
            language=
        elif [ -n "$language" ] && [[ $line =~ $value_pattern ]]; then
            name=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
            got=$(wine_env_run "$driver" version "$program_windows" "$name" "$language" 2>>"$log" |
                tr -d '\r')
            [ "$got" = "$want" ] || problem="$language $name is '$got', expected '$want'"
            if [ "$language" = 0419 ] && [ "$name" = FileDescription ] &&
                ! grep -qP '\p{Cyrillic}' <<<"$want"; then
                problem="the Russian FileDescription '$want' holds no Cyrillic letter"
            fi
        fi
    done <"$script"
    [ "$languages" = " 0409 0419" ] || problem="the language blocks are$languages, expected 0409 0419"
    for language in 0409 0419; do
        copyright=$(wine_env_run "$driver" version "$program_windows" LegalCopyright $language 2>>"$log")
        [[ $copyright == *2026* && $copyright == *MIT* ]] ||
            problem="the $language LegalCopyright is '$copyright', without the year and the licence"
    done
fi
report_check "the version resource in English and Russian, copyright included, reads back as written" "$problem"

# The executable's imports and size: it runs on the system's own DLLs alone
# (msvcrt.dll is one of them), and stays small, resources included.
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
allowed_dlls="COMDLG32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL"
problem=
if ! imports=$("$objdump" -p "$program" 2>>"$log"); then
    problem="$objdump cannot read $program"
else
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$imports" | tr '[:lower:]' '[:upper:]' | sort -u)
    others=
    for dll in $imports; do
        [[ " $allowed_dlls " == *" $dll "* ]] || others+=" $dll"
    done
    if [ -z "$imports" ]; then
        problem="no imported DLLs found"
    elif [ -n "$others" ]; then
        problem="it also imports${others}; only $allowed_dlls are allowed"
    fi
fi
report_check "clipsubst.exe imports only $allowed_dlls" "$problem"

size_limit=40960
size=$(stat -c %s "$program")
problem=
[ "$size" -le "$size_limit" ] ||
    problem="clipsubst.exe is $size bytes, $((size - size_limit)) more than the $size_limit allowed"
report_check "clipsubst.exe is at most $size_limit bytes" "$problem"

# The release archive: what it holds, and the program run from it on its own
# example.
if [ -n "$package" ]; then
    unpacked=$work/unpacked
    mkdir -p "$unpacked"
    problem=
    (cd "$unpacked" && cmake -E tar xf "$package") || problem="cannot unpack $package"
    top=$unpacked/$(basename "$package" .zip)
    # Exactly these files, in one folder: the program, the readme and the licence,
    # and the examples, the guides and their pictures as they are in the sources.
    expected=$(
        cd "$root" &&
            printf '%s\n' clipsubst.exe LICENSE readme.txt examples/* docs/guide.*.md docs/images/*.png |
            LC_ALL=C sort
    )
    listing=$(cd "$unpacked" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
    if [ "$listing" != "$(basename "$top")" ]; then
        problem="the archive's top level is '$listing', expected the one folder $(basename "$top")"
    elif [ "$(cd "$top" && find . -type f -printf '%P\n' | LC_ALL=C sort)" != "$expected" ]; then
        problem="it holds $(cd "$top" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')"
        problem+="instead of $(tr '\n' ' ' <<<"$expected")"
    else
        for file in $expected; do
            case $file in
                clipsubst.exe) source=$program ;;
                LICENSE | readme.txt) continue ;;
                *) source=$root/$file ;;
            esac
            cmp -s "$top/$file" "$source" || problem="the archive's $file differs from $source"
        done
    fi
    report_check "the release archive holds exactly the program, LICENSE, readme.txt, the examples and the guides" "$problem"

    # The readme and the licence as Notepad on every Windows reads them: CR LF line
    # ends only, and the readme, in Russian and English, as UTF-8 with a byte order
    # mark; their text is the sources' (the readme's with the version filled in).
    problem=
    for file in readme.txt LICENSE; do
        [ -f "$top/$file" ] || { problem="the archive lacks $file"; continue; }
        if [ "$(tr -cd '\n' <"$top/$file" | wc -c)" -ne "$(grep -c $'\r$' "$top/$file")" ] ||
            [ "$(tr -cd '\r' <"$top/$file" | wc -c)" -ne "$(tr -cd '\n' <"$top/$file" | wc -c)" ]; then
            problem="$file has a line end other than CR LF"
        fi
    done
    if [ -f "$top/readme.txt" ]; then
        [ "$(head -c 3 "$top/readme.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
            problem="readme.txt does not begin with the UTF-8 byte order mark"
        iconv -f UTF-8 -t UTF-8 "$top/readme.txt" >/dev/null 2>&1 || problem="readme.txt is not valid UTF-8"
        cmp -s <(tail -c +4 "$top/readme.txt" | tr -d '\r') \
            <(sed "s/@PROJECT_VERSION@/$version/g" "$root/docs/readme.txt.in") ||
            problem="readme.txt is not docs/readme.txt.in with the version $version"
        if ! grep -q 'Руководство пользователя' "$top/readme.txt" || ! grep -q "user's guide" "$top/readme.txt"; then
            problem="readme.txt lacks its Russian or its English part"
        fi
    fi
    if [ -f "$top/LICENSE" ]; then
        cmp -s <(tr -d '\r' <"$top/LICENSE") "$root/LICENSE" || problem="the archive's LICENSE is not the sources'"
        grep -q '^Copyright (c) 2026 clipsubst contributors' "$top/LICENSE" || problem="LICENSE lacks its copyright line"
    fi
    report_check "readme.txt is UTF-8 with a byte order mark and CR LF; LICENSE has CR LF" "$problem"
    if [ -f "$top/clipsubst.exe" ]; then
        program_windows=$(wine_env_path "$top/clipsubst.exe")
        examples_windows=$(wine_env_path "$top/examples")
        run_case C.UTF-8 "the program from the release archive converts by its example" \
            'text:Цезарь, ёж' '"{APP}" {GOST}' - "text:Cezar\`, yozh" - - -
    fi
fi

echo "e2e: $passed passed, $failed failed in $((SECONDS - started)) s"
[ "$failed" -eq 0 ]
