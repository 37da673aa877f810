#!/usr/bin/env bash
# The end-to-end checks of the built program that are not clipboard cases, one a
# CTest test (e2e/CMakeLists.txt):
#
#   checks.sh CHECK BUILD_DIR
#
#   manifest    the manifest is embedded: UTF-8 code page, per-monitor DPI, Common
#               Controls 6, Windows 10, no elevation
#   version     the version resource names the product and the project's version
#   languages   every string of every language block of the resource script as
#               built reads back as written, the copyright included
#   imports     the program imports only the system's own DLLs
#   size        the program stays small, resources included
#   unpack      builds the release archive into BUILD_DIR/e2e-archive and unpacks it
#   archive     the unpacked archive holds exactly what it should, as Notepad and a
#               browser read it, with the SHA-256 of each of its files
#
# The Windows programs run in the environment of e2e/environment.sh. Prints what
# it found wrong; the exit code is 0 when nothing was.
set -uo pipefail
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
check=${1:?usage: checks.sh CHECK BUILD_DIR}
build=$(realpath "${2:?the build folder is missing}")
program=$build/clipsubst.exe
driver=$build/e2e/clipdriver.exe
version=$(sed -n 's/^project(clipsubst VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
archive=$build/e2e-archive

in_wine() { bash "$root/e2e/environment.sh" run "$build" en "$@"; }
windows_path() { in_wine winepath -w "$1" | tr -d '\r'; }

problems=()
problem() { problems+=("$*"); }

# The program's Windows path, for the checks that run Windows programs on it.
case $check in manifest | version | languages) app=$(windows_path "$program") ;; esac

case $check in
    manifest)
        manifest=$(in_wine "$driver" manifest "$app")
        [ -n "$manifest" ] || problem "no manifest resource"
        for want in \
            '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
            'PerMonitorV2' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
            '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' 'level="asInvoker"'; do
            [ -z "$manifest" ] || grep -qF "$want" <<<"$manifest" || problem "the manifest lacks $want"
        done
        ;;
    version)
        for pair in "ProductName=clipsubst" "FileVersion=$version" "ProductVersion=$version"; do
            got=$(in_wine "$driver" version "$app" "${pair%%=*}" | tr -d '\r')
            [ "$got" = "${pair#*=}" ] || problem "${pair%%=*} is '$got', expected '${pair#*=}'"
        done
        [ -n "$(in_wine "$driver" version "$app" FileDescription)" ] ||
            problem "no FileDescription"
        ;;
    languages)
        # Each string read back by Windows in the translation that the
        # Translation value lists for its language. The Russian strings come back
        # as written only if windres read the UTF-8 script as UTF-8.
        script=$build/clipsubst.rc
        [ -f "$script" ] || { echo "FAIL: $script is missing"; exit 1; }
        languages=
        language=
        block_pattern='BLOCK "([0-9A-Fa-f]{4})[0-9A-Fa-f]{4}"'
        value_pattern='VALUE "([A-Za-z]+)", "(.*)"$'
        while IFS= read -r line; do
            line=${line%$'\r'}
            if [[ $line =~ $block_pattern ]]; then
                language=${BASH_REMATCH[1]}
                languages+=" $language"
            elif [[ $line =~ BLOCK ]]; then
                language=
            elif [ -n "$language" ] && [[ $line =~ $value_pattern ]]; then
                name=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
                got=$(in_wine "$driver" version "$app" "$name" "$language" |
                    tr -d '\r')
                [ "$got" = "$want" ] || problem "$language $name is '$got', expected '$want'"
                if [ "$language" = 0419 ] && [ "$name" = FileDescription ] &&
                    ! grep -qP '\p{Cyrillic}' <<<"$want"; then
                    problem "the Russian FileDescription '$want' holds no Cyrillic letter"
                fi
            fi
        done <"$script"
        [ "$languages" = " 0409 0419" ] || problem "the language blocks are$languages, expected 0409 0419"
        for language in 0409 0419; do
            copyright=$(in_wine "$driver" version "$app" LegalCopyright $language)
            [[ $copyright == *2026* && $copyright == *MIT* ]] ||
                problem "the $language LegalCopyright is '$copyright', without the year and the licence"
        done
        ;;
    imports)
        # msvcrt.dll is one of the system's own DLLs.
        objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
        allowed="KERNEL32.DLL MSVCRT.DLL USER32.DLL"
        if ! imports=$("$objdump" -p "$program"); then
            problem "$objdump cannot read $program"
        else
            imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$imports" | tr '[:lower:]' '[:upper:]' | sort -u)
            [ -n "$imports" ] || problem "no imported DLLs found"
            for dll in $imports; do
                [[ " $allowed " == *" $dll "* ]] || problem "it imports $dll; only $allowed are allowed"
            done
        fi
        ;;
    size)
        limit=49152
        size=$(stat -c %s "$program")
        [ "$size" -le "$limit" ] ||
            problem "clipsubst.exe is $size bytes, $((size - limit)) more than the $limit allowed"
        echo "clipsubst.exe is $size bytes (at most $limit)"
        ;;
    unpack)
        rm -rf "$archive"
        mkdir -p "$archive/unpacked"
        if ! (cd "$build" && cpack -G ZIP -B "$archive" >/dev/null); then
            problem "cpack could not make the archive"
        else
            zip=$(ls "$archive"/clipsubst-*-win32.zip)
            (cd "$archive/unpacked" && cmake -E tar xf "$zip") || problem "cannot unpack $zip"
            echo "unpacked $zip"
        fi
        ;;
    archive)
        unpacked=$archive/unpacked
        zip=$(ls "$archive"/clipsubst-*-win32.zip 2>/dev/null)
        top=$unpacked/$(basename "$zip" .zip)
        # Exactly these files, in one folder: the program, the console program, the readme and the
        # licence, the examples and the pictures as they are in the sources, each
        # guide as the HTML page the build made from its Markdown, and SHA256SUMS.
        pages=$(cd "$root" && printf '%s\n' docs/guide.*.md | sed 's/\.md$/.html/')
        expected=$(
            cd "$root" &&
                printf '%s\n' clipsubst.exe clipsubstc.exe LICENSE readme.txt SHA256SUMS examples/* docs/images/*.png $pages |
                LC_ALL=C sort
        )
        listing=$(cd "$unpacked" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')
        held=$(cd "$top" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort)
        if [ -z "$zip" ] || [ "$listing" != "$(basename "$top")" ]; then
            problem "the archive's top level is '$listing', expected one folder clipsubst-$version-win32"
        elif [ "$held" != "$expected" ]; then
            problem "it holds $(tr '\n' ' ' <<<"$held")instead of $(tr '\n' ' ' <<<"$expected")"
        else
            for file in $expected; do
                case $file in
                    clipsubst.exe) source=$program ;;
                    clipsubstc.exe) source=$build/clipsubstc.exe ;;
                    LICENSE | readme.txt | SHA256SUMS) continue ;;
                    docs/*.html) source=$build/package/$file ;;
                    *) source=$root/$file ;;
                esac
                cmp -s "$top/$file" "$source" || problem "the archive's $file differs from $source"
            done
        fi
        # The readme, the licence and the sums as Notepad on every Windows reads
        # them: CR LF line ends only, and the readme, in Russian and English, as
        # UTF-8 with a byte order mark; their text is the sources' (the readme's
        # with the version filled in).
        for file in readme.txt LICENSE SHA256SUMS; do
            [ -f "$top/$file" ] || { problem "the archive lacks $file"; continue; }
            if [ "$(tr -cd '\n' <"$top/$file" | wc -c)" -ne "$(grep -c $'\r$' "$top/$file")" ] ||
                [ "$(tr -cd '\r' <"$top/$file" | wc -c)" -ne "$(tr -cd '\n' <"$top/$file" | wc -c)" ]; then
                problem "$file has a line end other than CR LF"
            fi
        done
        if [ -f "$top/readme.txt" ]; then
            [ "$(head -c 3 "$top/readme.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
                problem "readme.txt does not begin with the UTF-8 byte order mark"
            iconv -f UTF-8 -t UTF-8 "$top/readme.txt" >/dev/null 2>&1 || problem "readme.txt is not valid UTF-8"
            cmp -s <(tail -c +4 "$top/readme.txt" | tr -d '\r') \
                <(sed "s/@PROJECT_VERSION@/$version/g" "$root/docs/readme.txt.in") ||
                problem "readme.txt is not docs/readme.txt.in with the version $version"
            if ! grep -q 'Руководство пользователя' "$top/readme.txt" || ! grep -q "user's guide" "$top/readme.txt"; then
                problem "readme.txt lacks its Russian or its English part"
            fi
        fi
        # SHA256SUMS: a line for every other file the archive holds and for
        # nothing else, in order, each the file's SHA-256 as sha256sum writes it;
        # and sha256sum -c, run in the folder as a user would, finds every file
        # as it was packed.
        if [ -f "$top/SHA256SUMS" ]; then
            sums=$(cd "$top" && grep -vx SHA256SUMS <<<"$held" | xargs -r -d '\n' sha256sum --)
            [ "$(tr -d '\r' <"$top/SHA256SUMS")" = "$sums" ] ||
                problem "SHA256SUMS is not the SHA-256 of each other file of the archive, one a line, in order"
            (cd "$top" && sha256sum --quiet --strict -c SHA256SUMS) >/dev/null 2>&1 ||
                problem "sha256sum -c SHA256SUMS fails in the archive's folder"
        fi
        # The example rule files as Notepad saves them and as .gitattributes keeps
        # them: UTF-16 LE with its byte order mark, CR LF line ends only.
        for file in "$root"/examples/*.txt; do
            name=examples/$(basename "$file")
            [ "$(head -c 2 "$file" | od -An -tx1 | tr -d ' ')" = fffe ] ||
                problem "$name does not begin with the UTF-16 LE byte order mark"
            iconv -f UTF-16LE -t UTF-8 "$file" >/dev/null 2>&1 || { problem "$name is not valid UTF-16 LE"; continue; }
            [ $(($(stat -c %s "$file") % 2)) -eq 0 ] || problem "$name has an odd number of bytes"
            lines=$(iconv -f UTF-16LE -t UTF-8 "$file" | tr -cd '\n' | wc -c)
            ends=$(iconv -f UTF-16LE -t UTF-8 "$file" | grep -c $'\r$')
            returns=$(iconv -f UTF-16LE -t UTF-8 "$file" | tr -cd '\r' | wc -c)
            [ "$lines" -gt 0 ] && [ "$lines" -eq "$ends" ] && [ "$returns" -eq "$lines" ] &&
                [ "$(iconv -f UTF-16LE -t UTF-8 "$file" | tail -c 2 | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
                problem "$name has a line end other than CR LF"
        done
        # Each guide's page opens in any browser from the unpacked folder: UTF-8,
        # declared; every picture it shows is in the archive, named by a relative
        # path; every link to a section of its own finds that section.
        for file in $pages; do
            page=$top/$file
            [ -f "$page" ] || { problem "the archive lacks $file"; continue; }
            head -c 15 "$page" | grep -qx '<!DOCTYPE html>' || problem "$file is not an HTML page"
            grep -q '<meta charset="utf-8">' "$page" || problem "$file does not declare UTF-8"
            iconv -f UTF-8 -t UTF-8 "$page" >/dev/null 2>&1 || problem "$file is not valid UTF-8"
            grep -q '<h1' "$page" && grep -q '<img ' "$page" || problem "$file has no heading or no picture"
            grep -q '\.md"' "$page" && problem "$file links to Markdown"
            while read -r picture; do
                case $picture in
                    /* | *:*) problem "$file names the picture $picture by an absolute path" ;;
                    *) [ -f "$(dirname "$page")/$picture" ] || problem "$file shows $picture, which the archive lacks" ;;
                esac
            done < <(grep -o '<img [^>]*src="[^"]*"' "$page" | sed 's/.*src="//; s/"$//')
            while read -r target; do
                [ -z "$target" ] && continue
                name=$(printf '%b' "${target//%/\\x}")
                grep -qF "id=\"$name\"" "$page" || problem "$file links to #$name, which it lacks"
            done < <(grep -o 'href="#[^"]*"' "$page" | sed 's/^href="#//; s/"$//')
        done
        if [ -f "$top/LICENSE" ]; then
            cmp -s <(tr -d '\r' <"$top/LICENSE") "$root/LICENSE" || problem "the archive's LICENSE is not the sources'"
            grep -q '^Copyright (c) 2026 clipsubst contributors' "$top/LICENSE" || problem "LICENSE lacks its copyright line"
        fi
        ;;
    *)
        echo "checks: unknown check $check" >&2
        exit 2
        ;;
esac

if [ ${#problems[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${problems[@]}"
    exit 1
fi
echo "PASS $check"
