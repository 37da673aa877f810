#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, all at once, each on its own core
# from the seeds in fuzz/corpus/<target>. Usage: fuzz/run.sh BUILD_DIR SECONDS
# A target that fails has its log shown and its work folder kept, with the
# input that failed; the others' folders are removed.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)

names=() works=() pids=()
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    target=$(cd "$(dirname "$target")" && pwd)/$(basename "$target")
    name=$(basename "$target")
    work=$(mktemp -d)
    mkdir "$work/corpus"
    if [ -d "$here/corpus/$name" ]; then cp "$here/corpus/$name"/* "$work/corpus"/; fi
    echo "fuzz: $name for $seconds s"
    (cd "$work" && exec "$target" -max_total_time="$seconds" -print_final_stats=1 corpus >log 2>&1) &
    names+=("$name") works+=("$work") pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz: ${names[$i]}: $(grep -E '^stat::number_of_executed_units' "${works[$i]}/log" || echo 'no count')"
        rm -rf "${works[$i]}"
    else
        tail -40 "${works[$i]}/log"
        echo "fuzz: ${names[$i]} failed; the input is kept in ${works[$i]}"
        failed=1
    fi
done
exit $failed
