#!/usr/bin/env bash
# The end-to-end checks of the console program, clipsubstc.exe, under Wine, one
# a CTest test (e2e/CMakeLists.txt):
#
#   console.sh CHECK BUILD_DIR
#
#   check     check's report and exit code on rule files, its output redirected
#             (UTF-8) and read from a pipe, in English and in Russian; a rule file
#             at a Cyrillic path; the usage and its exit code
#   convert   convert from a pipe and between files, in each form; an input of
#             several blocks whose ties count across them; the failures, which
#             leave the target as it was; the guides' batch file over a folder
#   program   the manifest (UTF-8 code page), the version resource and the
#             imported DLLs
#
# Prints what it found wrong; the exit code is 0 when nothing was.
set -uo pipefail
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
check=${1:?usage: console.sh CHECK BUILD_DIR}
build=$(realpath "${2:?the build folder is missing}")
program=$build/clipsubstc.exe
driver=$build/e2e/clipdriver.exe
work=$build/e2e-work/console-$check
rm -rf "$work"
mkdir -p "$work"

in_wine() { bash "$root/e2e/environment.sh" run "$build" en "$@"; }
windows_path() { in_wine winepath -w "$1" | tr -d '\r'; }

problems=()
problem() { problems+=("$*"); }

# Runs the command line of a batch file in the work folder under LOCALE, the
# console program copied beside it: its standard output and error streams in
# out.txt and err.txt, its exit code in status.txt.
run_batch() {
    local locale=$1 line=$2
    cp "$program" "$work/clipsubstc.exe"
    printf '@echo off\r\ncd /d "%%~dp0"\r\n%s > out.txt 2> err.txt\r\n> status.txt echo %%errorlevel%%\r\n' \
        "$line" >"$work/run.bat"
    rm -f "$work/out.txt" "$work/err.txt" "$work/status.txt"
    bash "$root/e2e/environment.sh" run "$build" "$locale" cmd /c "$(windows_path "$work/run.bat")" >/dev/null
    status=$(tr -d '\r\n ' <"$work/status.txt" 2>/dev/null)
}

# Compares a file's bytes with the expected ones, named by what they show.
expect_bytes() {
    local file=$1 expected=$2 shows=$3
    if ! cmp -s "$file" <(printf '%s' "$expected"); then
        problem "$shows: got '$(cat "$file" 2>/dev/null)', expected '$expected'"
    fi
}
expect_status() {
    [ "$status" = "$1" ] || problem "$2: exit code '$status', expected $1"
}

case $check in
    check)
        # A rule file with each kind of finding, saved as UTF-8 with its mark.
        printf '\xef\xbb\xbf+ \xd0\xb6 zh\r\n + \xd1\x88 sh\r\n\xef\xbc\x8b \xd1\x89 shh\r\n+ \xd1\x87 ch (comment)\r\n+ ! !\r\n+ ! !!\r\n+\r\n' \
            >"$work/rules.txt"
        report='encoding: UTF-8 with a byte order mark; lines: 7; rules: 4
line 2: a blank or a tab before the "+": the line is not a rule and is ignored
line 3: "＋" (U+FF0B) looks like the plus sign but is another character: the line is ignored
line 4: the rule is "ч" → "ch"; the rest of the line is ignored: "(comment)"
line 7: "+" with no source after it: the line gives no rule
tied: "!" on lines 5, 6: these rules take turns by position
'
        run_batch en 'clipsubstc.exe --lang en check rules.txt'
        expect_bytes "$work/out.txt" "$report" "check, English"
        expect_bytes "$work/err.txt" "" "check's error stream"
        expect_status 1 "check with warnings"
        run_batch ru 'clipsubstc.exe check rules.txt'
        expect_bytes "$work/out.txt" 'кодировка: UTF-8 с меткой порядка байтов; строк: 7; правил: 4
строка 2: пробел или табуляция перед «+»: строка не правило и пропускается
строка 3: «＋» (U+FF0B) похож на знак «+», но это другой знак: строка пропускается
строка 4: правило «ч» → «ch»; остаток строки пропускается: «(comment)»
строка 7: после «+» нет исходного текста: строка не даёт правила
совпадают: «!» в строках 5, 6: эти правила чередуются по позиции
' "check under the Russian locale, in Russian"
        # Read from a pipe, which a check never reads: the report goes on.
        run_batch en 'type rules.txt | clipsubstc.exe --lang en check rules.txt'
        expect_bytes "$work/out.txt" "$report" "check run from a pipe"
        expect_status 1 "check run from a pipe"
        # The examples as shipped.
        cp "$root/examples/translit-gost.txt" "$root/examples/rotation.txt" "$root/examples/encode-only.txt" "$work/"
        run_batch en 'clipsubstc.exe --lang en check translit-gost.txt'
        expect_bytes "$work/out.txt" 'encoding: UTF-16 LE with a byte order mark; lines: 5860; rules: 5797
' "check of translit-gost.txt"
        expect_status 0 "check of translit-gost.txt"
        run_batch en 'clipsubstc.exe --lang en check encode-only.txt'
        expect_bytes "$work/out.txt" 'encoding: UTF-16 LE with a byte order mark; lines: 4; rules: 0
no rule: the file gives none
' "check of encode-only.txt"
        expect_status 2 "check of a file without rules"
        # A file that cannot be read: the window program's reason.
        run_batch en 'clipsubstc.exe --lang en check missing.txt'
        expect_bytes "$work/err.txt" 'clipsubstc: Error reading the file "missing.txt"
' "check of a missing file"
        expect_status 2 "check of a missing file"
        # The usage, for a wrong command line.
        run_batch en 'clipsubstc.exe --lang en check'
        grep -q '^usage: clipsubstc' "$work/err.txt" || problem "no usage for a missing argument"
        expect_status 2 "a missing argument"
        run_batch en 'clipsubstc.exe --frobnicate'
        expect_status 2 "an unknown option"
        # A Cyrillic path, in a 1252 locale: the command line read wide.
        mkdir -p "$work/папка"
        printf '+ a b\r\n' >"$work/папка/правила.txt"
        got=$(in_wine "$program" --lang en check "$(windows_path "$work/папка/правила.txt")")
        status=$?
        [ "$got" = "encoding: UTF-8 without a mark; lines: 1; rules: 1" ] ||
            problem "check at a Cyrillic path printed '$got'"
        expect_status 0 "check at a Cyrillic path"
        ;;
    convert)
        printf '+ \xd0\xb6 zh\n+ ! 1\n+ ! 2\n+ ! 3\n' >"$work/rules.txt"
        printf '\xd0\x96\xd0\xb6 ! \xf0\x9f\x98\x80!' >"$work/in.txt"
        run_batch en 'type in.txt | clipsubstc.exe convert rules.txt'
        expect_bytes "$work/out.txt" '&#1046;zh 1 &#128512;2' "convert from a pipe"
        expect_status 0 "convert from a pipe"
        run_batch en 'clipsubstc.exe convert --utf8 rules.txt in.txt - '
        expect_bytes "$work/out.txt" "$(printf '\xd0\x96zh 1 \xf0\x9f\x98\x802')" "convert --utf8"
        run_batch en 'clipsubstc.exe convert --utf16 rules.txt in.txt result.txt'
        printf '\xff\xfe\x16\x04z\x00h\x00 \x001\x00 \x00\x3d\xd8\x00\xde2\x00' >"$work/result-expected.txt"
        cmp -s "$work/result.txt" "$work/result-expected.txt" || problem "convert --utf16 into a file: other bytes"
        expect_status 0 "convert into a file"
        # Several blocks (a million units each), the ties counted across them:
        # "! " repeated, the "!" at position 2i takes rule 2i mod 3.
        awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "! " }' >"$work/long.txt"
        run_batch en 'clipsubstc.exe convert rules.txt long.txt long-out.txt'
        expect_status 0 "convert of several blocks"
        awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "%d ", (2 * i) % 3 + 1 }' >"$work/long-expected.txt"
        cmp -s "$work/long-out.txt" "$work/long-expected.txt" ||
            problem "convert of several blocks: the ties differ from the whole text's"
        # Cyrillic paths, in a 1252 locale, the output through the standard
        # output stream: the command line read wide.
        mkdir -p "$work/папка"
        cp "$work/in.txt" "$work/папка/текст.txt"
        in_wine "$program" convert --utf8 "$(windows_path "$work/rules.txt")" \
            "$(windows_path "$work/папка/текст.txt")" "$(windows_path "$work/папка/итог.txt")" >/dev/null
        status=$?
        expect_status 0 "convert between Cyrillic paths"
        expect_bytes "$work/папка/итог.txt" "$(printf '\xd0\x96zh 1 \xf0\x9f\x98\x802')" \
            "convert between Cyrillic paths"
        # Failures: the target stays as it was, no other file is left.
        printf 'old' >"$work/target.txt"
        ls "$work" | LC_ALL=C sort >"$work/before.list"
        run_batch en 'clipsubstc.exe --lang en convert rules.txt target.txt target.txt'
        expect_status 2 "the output named as the input"
        expect_bytes "$work/err.txt" 'clipsubstc: The output is the input: name another file "target.txt"
' "the output named as the input"
        run_batch en 'clipsubstc.exe --lang en convert rules.txt missing.txt target.txt'
        expect_status 2 "a missing input"
        expect_bytes "$work/target.txt" 'old' "the target after the failures"
        ls "$work" | LC_ALL=C sort | cmp -s - "$work/before.list" ||
            problem "the failures left files: $(ls "$work" | tr '\n' ' ')"
        # The guides' batch file, as the English guide shows it, over a folder.
        mkdir -p "$work/texts"
        printf '\xd0\xb6!' >"$work/texts/one.txt"
        printf 'no rule here' >"$work/texts/two.txt"
        sed -n '/^```bat$/,/^```$/p' "$root/docs/guide.en.md" | sed '1d;$d' | sed 's/$/\r/' >"$work/convert-folder.bat"
        cp "$program" "$work/clipsubstc.exe"
        bash "$root/e2e/environment.sh" run "$build" en cmd /c "$(windows_path "$work/convert-folder.bat")" \
            >"$work/batch.log" 2>&1
        expect_bytes "$work/converted/one.txt" 'zh2' "the batch file's converted/one.txt"
        expect_bytes "$work/converted/two.txt" 'no rule here' "the batch file's converted/two.txt"
        grep -q 'Not converted' "$work/batch.log" && problem "the batch file said a file was not converted"
        ;;
    program)
        app=$(windows_path "$program")
        manifest=$(in_wine "$driver" manifest "$app")
        grep -qF '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
            <<<"$manifest" || problem "the manifest lacks the UTF-8 code page"
        for pair in "ProductName=clipsubst" "OriginalFilename=clipsubstc.exe"; do
            got=$(in_wine "$driver" version "$app" "${pair%%=*}" | tr -d '\r')
            [ "$got" = "${pair#*=}" ] || problem "${pair%%=*} is '$got', expected '${pair#*=}'"
        done
        imports=$(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
        [ "$imports" = "KERNEL32.DLL MSVCRT.DLL " ] || problem "it imports $imports"
        echo "clipsubstc.exe is $(stat -c %s "$program") bytes"
        ;;
    *)
        echo "console.sh: unknown check $check" >&2
        exit 2
        ;;
esac

if [ ${#problems[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${problems[@]}"
    exit 1
fi
echo "ok: console $check"
