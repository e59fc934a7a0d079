#!/usr/bin/env bash
# The viewer in a real browser: renders the examples (and every corpus file)
# to HTML with vcfview and opens them in headless Chromium from file://,
# without network.  Installs Debian's chromium and the npm packages when
# they are missing.
#   run.sh VCFVIEW EXAMPLES_DIR WORK_DIR [CORPUS_DIR]
set -euo pipefail
vcfview=$(realpath "$1") examples=$(realpath "$2") work=$(realpath -m "$3")
corpus=${4:-$(cd "$(dirname "$0")/../../.." && pwd)/../shared/corpus/files}
here=$(cd "$(dirname "$0")" && pwd)

missing=()
command -v chromium >/dev/null 2>&1 || missing+=(chromium)
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

mkdir -p "$work/pages" "$work/corpus" "$work/screenshots"
cp "$here/package.json" "$here/package-lock.json" "$here/check.mjs" "$work/"
cd "$work"
if [ ! -d node_modules/playwright-core ] || ! cmp -s package-lock.json node_modules/.package-lock.json.copy; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.package-lock.json.copy
fi

"$vcfview" -q --format html -o pages/contacts.html "$examples/contacts.vcf"
"$vcfview" -q --format html -o pages/card30.html "$examples/card30.vcf"
"$vcfview" -q --format html -o pages/card40.html "$examples/card40.vcf"
"$vcfview" -q --format html -o pages/calendar.html "$examples/calendar.vcs"
"$vcfview" -q --format html "$examples" > pages/all.html
# An event with two alarms, and an address book long enough for an index.
"$vcfview" -q --format html -o pages/two-alarms.html "$here/fixtures/two-alarms.ics"
for i in $(seq 1 120); do
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person %03d\r\nN:%03d;Person;;;\r\nTEL:+1 555 %04d\r\nEMAIL:person%d@example.org\r\nEND:VCARD\r\n' \
        "$i" "$i" "$i" "$i"
done > pages/book.vcf
"$vcfview" -q --format html -o pages/book.html pages/book.vcf

args=(
    "pages/contacts.html=Dr. John Quincy Public Esq.|Jürgen Müller|Анна Иванова"
    "pages/card30.html=Ada Lovelace"
    "pages/card40.html=Renée O'Hara|Research Director"
    "pages/calendar.html=Quarterly planning meeting|Send the minutes of the planning meeting"
    "pages/all.html=Ada Lovelace|Dr. John Quincy Public Esq.|Quarterly planning meeting"
    "pages/two-alarms.html=Design review|15 minutes before the start|5 minutes after the end"
    "pages/book.html=Person 001|Person 120"
)
if [ -d "$corpus" ]; then
    # Every corpus file the module accepts; refused ones give no page.
    # The pages mirror the corpus folder: corpus/files/NAME.html.
    rm -rf corpus
    "$vcfview" -q --format html -o corpus "$corpus" 2>/dev/null || true
    mapfile -t corpus_pages < <(find corpus -type f -name '*.html' | LC_ALL=C sort)
    [ ${#corpus_pages[@]} -gt 0 ] || { echo "no corpus pages written" >&2; exit 1; }
    args+=(--console-only "${corpus_pages[@]}")
fi
node check.mjs "$(command -v chromium)" "$work/screenshots" "${args[@]}"
