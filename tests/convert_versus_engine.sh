#!/usr/bin/env bash
# convert against the window program's engine on the benchmarks' tables: each
# rule file's conversion of 16 MiB of prose (16 blocks of convert's, the ties
# counted across them) must be substitute-file's whole-text conversion, byte
# for byte, without its terminator.
#   convert_versus_engine.sh BENCH_FILES SUBSTITUTE_FILE CLIPSUBSTC
set -euo pipefail
bench_files=$1 substitute_file=$2 clipsubstc=$3
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$bench_files" "$data" >/dev/null
status=0
for rules in rules-translit rules-10000 glossary-10000 ties-10000 emoji-10000 mix-10000 absent-1000; do
    for text in prose-16m wide-16m prose-64k; do
        "$substitute_file" "$data/$rules.txt" "$data/$text.txt" "$data/whole.bin"
        "$clipsubstc" convert "$data/$rules.txt" "$data/$text.txt" "$data/blocks.bin"
        if ! head -c -1 "$data/whole.bin" | cmp -s - "$data/blocks.bin"; then
            echo "FAIL: $rules on $text: convert differs from the engine's whole-text conversion"
            status=1
        fi
    done
done
[ $status -eq 0 ] && echo "ok: convert gives the engine's bytes on every table"
exit $status
