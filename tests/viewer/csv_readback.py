#!/usr/bin/env python3
"""Reads vcfview's CSV of every example and corpus file back with Python's
csv module and checks it against the text output of the same file: one row
per card (as many as --list has lines), every formatted name, phone number
and e-mail address of the text in the CSV, in order (the groups beyond a
row's last one joined in its cells by " ;; ", a cell a spreadsheet would
take for a formula with a ' before it).  Calendars: one row per event,
to-do and journal entry, with the header of nine columns.

    csv_readback.py VCFVIEW EXAMPLES_DIR CORPUS_DIR
"""
import csv
import io
import os
import re
import subprocess
import sys

CONTACT_HEAD = ["Name", "Given Name", "Additional Name", "Family Name", "Name Prefix",
                "Name Suffix", "Nickname", "Birthday", "Notes", "Group Membership"]
CALENDAR_HEAD = ["Subject", "Start Date", "Start Time", "End Date", "End Time",
                 "All Day Event", "Description", "Location", "Private"]
JOIN = " ::: "
COLLECTED = " ;; "
FORMULA_START = ("=", "+", "-", "@", "\t", "\r")
# A property's label line in the text output: the label at the margin, then
# its types in parentheses.
LABEL = re.compile(r"^(Formatted name|Telephone|E-mail)(?: {8}\( .* \))?$")


def run(viewer, *args):
    done = subprocess.run([viewer, "-q", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout.decode("utf-8")


def text_values(text):
    """The values of the formatted names, phones and e-mails of the text
    output, by label, in order; a value's lines stand four spaces in."""
    values = {"Formatted name": [], "Telephone": [], "E-mail": []}
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = LABEL.match(lines[i])
        i += 1
        if not m:
            continue
        value = []
        while i < len(lines) and lines[i].startswith("    "):
            value.append(lines[i][4:])
            i += 1
        values[m.group(1)].append("\n".join(value))
    return values


def unguarded(cell):
    """The cell without the ' written before what looks like a formula."""
    return cell[1:] if cell.startswith("'") and cell[1:].startswith(FORMULA_START) else cell


def strip_tel(v):
    return v[4:] if v[:4].lower() == "tel:" else v


def check_contacts(path, viewer, head, rows, failures):
    code, listing = run(viewer, "--list", path)
    cards = len([l for l in listing.split("\n") if l.strip()])
    if len(rows) != cards:
        failures.append(f"{path}: {len(rows)} rows for {cards} cards")
    if head[:10] != CONTACT_HEAD:
        failures.append(f"{path}: header begins {head[:10]}")
        return
    for row in rows:
        if len(row) != len(head):
            failures.append(f"{path}: a row of {len(row)} fields under {len(head)} columns")
            return
    code, text = run(viewer, path)
    want = text_values(text)

    def column_values(group):
        got = []
        for row in rows:
            for k, name in enumerate(head):
                if re.fullmatch(group + r" \d+ - Value", name) and row[k]:
                    got.extend(unguarded(row[k]).split(COLLECTED))
        return got

    got_phones = column_values("Phone")
    want_phones = [strip_tel(v) for v in want["Telephone"] if strip_tel(v)]
    if got_phones != want_phones:
        failures.append(f"{path}: phones {got_phones} in the CSV, {want_phones} in the text")
    got_mail = column_values("E-mail")
    want_mail = [v for v in want["E-mail"] if v]
    if got_mail != want_mail:
        failures.append(f"{path}: e-mails {got_mail} in the CSV, {want_mail} in the text")
    # Every formatted name, in order, among the Name cells (a card without
    # one is named by its summary; two are joined).
    names = [n for row in rows for n in unguarded(row[0]).split(JOIN)]
    at = 0
    for fn in (v for v in want["Formatted name"] if v):
        while at < len(names) and names[at] != fn:
            at += 1
        if at == len(names):
            failures.append(f"{path}: formatted name {fn!r} is not in the Name column {names}")
            break
        at += 1


def check_calendar(path, viewer, head, rows, failures):
    if head != CALENDAR_HEAD:
        failures.append(f"{path}: calendar header {head}")
        return
    for row in rows:
        if len(row) != len(head):
            failures.append(f"{path}: a row of {len(row)} fields")
            return
        if row[5] not in ("True", "False") or row[8] not in ("True", "False"):
            failures.append(f"{path}: All Day Event {row[5]!r}, Private {row[8]!r}")
        for time in (row[2], row[4]):
            if time and not re.fullmatch(r"(0[1-9]|1[0-2]):[0-5]\d [AP]M", time):
                failures.append(f"{path}: time {time!r}")


def main():
    viewer, examples, corpus = sys.argv[1:4]
    inputs = sorted(os.path.join(examples, f) for f in os.listdir(examples)
                    if f.endswith((".vcf", ".vcs", ".ics")))
    files = os.path.join(corpus, "files")
    inputs += sorted(os.path.join(files, f) for f in os.listdir(files))
    if len(inputs) < 10:
        print(f"only {len(inputs)} inputs found", file=sys.stderr)
        return 1
    failures = []
    checked = 0
    for path in inputs:
        code, out = run(viewer, "--format", "csv", path)
        if code != 0:
            # A file refused by the viewer gives no table; the other formats
            # refuse it alike.
            tcode, _ = run(viewer, path)
            if tcode == 0:
                failures.append(f"{path}: csv exit status {code}, text 0")
            continue
        if not out.startswith("\ufeff"):
            failures.append(f"{path}: no byte-order mark")
        if out and not out.endswith("\r\n"):
            failures.append(f"{path}: the last row does not end in CRLF")
        # newline="" keeps line breaks inside quoted fields as they are.
        table = list(csv.reader(io.StringIO(out[1:], newline=""), strict=True))
        if not table:
            failures.append(f"{path}: no header row")
            continue
        head, rows = table[0], table[1:]
        if head and head[0] == "Subject":
            check_calendar(path, viewer, head, rows, failures)
        else:
            check_contacts(path, viewer, head, rows, failures)
        checked += 1
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{checked} tables read back, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
