#!/usr/bin/env bash
# Short fuzz runs: builds the fuzz targets with clang (ASan + UBSan) in
# build-fuzz when needed, and runs each target for SECONDS (default 60) on a
# writable copy of its seeds: the shared corpus, the examples, the hostile
# inputs and the kept cases of fuzz/regression/.  Exits non-zero when a
# target crashes or breaks a rule; the crashing input is printed and left in
# the work folder.
#
#   fuzz/run-short.sh [SECONDS] [TARGET ...]      targets: session objects setdata
#
# Environment: VCF_FUZZ_BUILD (build folder, default build-fuzz),
# VCF_FUZZ_WORK (work folder, default a new one under /tmp, removed on
# success unless VCF_FUZZ_KEEP=1), VCF_FUZZ_PARALLEL=1 (run the targets at
# the same time), VCF_FUZZ_MAX_LEN (longest input; default 16384, and 8192
# more for setdata, whose inputs begin with a 7200-byte save area).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(session objects setdata)

build=${VCF_FUZZ_BUILD:-build-fuzz}
max_len=${VCF_FUZZ_MAX_LEN:-16384}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVCF_SANITIZE=ON -DVCF_FUZZ=ON -DVCF_TESTS=OFF
fi
cmake --build "$build" -j "$jobs" --target fuzzers

work=${VCF_FUZZ_WORK:-}
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/vcf-fuzz.XXXXXX)
    [ "${VCF_FUZZ_KEEP:-}" = 1 ] || trap 'rc=$?; [ $rc -eq 0 ] && rm -rf "$work"; exit $rc' EXIT
fi
mkdir -p "$work/artifacts" "$work/bin"
# Run copies, so that a rebuild during a long run does not touch them.
for t in "${targets[@]}" seeds; do cp "$build/bin/fuzz_$t" "$work/bin/"; done

corpus=../shared/corpus/files
seed_sources=(examples)
[ -d "$corpus" ] && seed_sources+=("$corpus")
rm -rf "$work/seeds"
"$work/bin/fuzz_seeds" "$work/seeds" "${seed_sources[@]}"
for t in "${targets[@]}"; do
    mkdir -p "$work/seeds/$t" "$work/corpus-$t"
    find "fuzz/regression/$t" -type f ! -name 'README*' ! -name '.*' -exec cp {} "$work/seeds/$t/" \; 2>/dev/null || true
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
    local t=$1
    local len=$max_len
    [ "$t" = setdata ] && len=$((max_len + 8192))
    "$work/bin/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 -max_len="$len" \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/$t-" \
        "$work/corpus-$t" "$work/seeds/$t" >"$work/log-$t.txt" 2>&1
}

report() {
    local t=$1 rc=$2
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log-$t.txt" | grep -o '[0-9]*$' || true)
    if [ "$rc" -eq 0 ]; then
        echo "fuzz_$t: ${seconds}s, ${runs:-?} executions, no crash"
    else
        echo "fuzz_$t: FAILED (exit $rc), log $work/log-$t.txt"
        grep -E 'ERROR|fuzzer: |SUMMARY|Test unit written' "$work/log-$t.txt" | head -20 || true
    fi
}

failed=0
if [ "${VCF_FUZZ_PARALLEL:-}" = 1 ]; then
    declare -A pids
    for t in "${targets[@]}"; do
        run_target "$t" &
        pids[$t]=$!
    done
    for t in "${targets[@]}"; do
        rc=0
        wait "${pids[$t]}" || rc=$?
        report "$t" "$rc"
        [ "$rc" -eq 0 ] || failed=1
    done
else
    for t in "${targets[@]}"; do
        rc=0
        run_target "$t" || rc=$?
        report "$t" "$rc"
        [ "$rc" -eq 0 ] || failed=1
    done
fi

[ "${VCF_FUZZ_KEEP:-}" = 1 ] && echo "work folder (corpus, logs): $work"
if [ "$failed" -ne 0 ]; then
    echo "crashing inputs are in $work/artifacts; keep each (minimised with -minimize_crash=1)" \
         "in fuzz/regression/<target>/"
    exit 1
fi
