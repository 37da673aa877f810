#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from the seeds in
# fuzz/corpus/<target>. Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    target=$(cd "$(dirname "$target")" && pwd)/$(basename "$target")
    name=$(basename "$target")
    work=$(mktemp -d)
    mkdir "$work/corpus"
    if [ -d "$here/corpus/$name" ]; then cp "$here/corpus/$name"/* "$work/corpus"/; fi
    echo "fuzz: $name for $seconds s"
    if ! (cd "$work" && "$target" -max_total_time="$seconds" -print_final_stats=1 corpus >log 2>&1); then
        tail -40 "$work/log"
        echo "fuzz: $name failed; the input is kept in $work"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units' "$work/log" || true
    rm -rf "$work"
done
