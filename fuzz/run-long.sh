#!/usr/bin/env bash
# Long fuzz runs: fuzz/run-short.sh with 30 minutes per target by default,
# the targets side by side, and the work folder (new corpus, logs) kept.
#
#   fuzz/run-long.sh [SECONDS] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
export VCF_FUZZ_PARALLEL=${VCF_FUZZ_PARALLEL:-1}
export VCF_FUZZ_KEEP=${VCF_FUZZ_KEEP:-1}
seconds=${1:-1800}
[ $# -gt 0 ] && shift
exec fuzz/run-short.sh "$seconds" "$@"
