#!/bin/bash
# vcfview with the module and the host on two threads, on an input whose
# calls fill many of the buffers between them: every format, objects read
# back and extracted, several inputs at once.  Run under ThreadSanitizer
# (halt_on_error), a race fails the run.
#   run.sh VCFVIEW EXAMPLES WORKDIR
set -euo pipefail
vcfview=$1 examples=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
for i in $(seq 300); do cat "$examples/contacts.vcf" "$examples/card30.vcf"; done >"$work/cards.vcf"
for i in $(seq 100); do cat "$examples/calendar.vcs"; done >"$work/calendar.vcs"
for format in text json html trace csv; do
    "$vcfview" --format "$format" "$work/cards.vcf" >"$work/out.$format"
    [ -s "$work/out.$format" ] || { echo "threads: no $format output" >&2; exit 1; }
done
"$vcfview" --extract "$work/objects" "$work/cards.vcf" >/dev/null
[ "$(ls "$work/objects" | wc -l)" -ge 300 ] || { echo "threads: objects missing" >&2; exit 1; }
"$vcfview" --jobs 3 --format html --output "$work/each/" "$work/cards.vcf" "$work/calendar.vcs" "$examples/card40.vcf"
[ "$(find "$work/each" -type f | wc -l)" -eq 3 ] || { echo "threads: outputs missing" >&2; exit 1; }
echo "threads: ok"
