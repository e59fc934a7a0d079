#!/usr/bin/env bash
# The batch recipe of the README run by GNU parallel on this machine: with
# two local job slots, and through an ssh login to this machine served by a
# private sshd.  Over a few thousand small corpus files copied under names
# with blanks, newlines and bytes that are not UTF-8, it checks that every
# input appears once, that the joined output equals a serial run, that a
# broken file is recorded as failed while the rest of its batch converts,
# and that a run killed part way and resumed with --resume-failed redoes
# only the batches that had not finished.  The recipe without a shared file
# system runs over the same login on a few files that parallel copies to
# the job's host and back.  A piece that cannot start is a failure, never
# a skip.
#   run.sh VCFVIEW CORPUS_DIR WORK_DIR
set -euo pipefail
export LC_ALL=C
[ $# -eq 3 ] || { echo "usage: $0 VCFVIEW CORPUS_DIR WORK_DIR" >&2; exit 2; }
VCFVIEW=$(realpath "$1")
CORPUS=$(realpath "$2")/files
W=$3
COPIES=${SCALEOUT_COPIES:-14}   # copies of the corpus: about 2,200 files
BATCH=50                        # files per job

fail() { echo "scaleout: $*" >&2; exit 1; }
note() { echo "scaleout: $*"; }

for c in parallel ssh ssh-keygen perl rsync; do
    command -v "$c" >/dev/null || fail "$c is not installed"
done
SSHD=$(command -v sshd || true)
[ -n "$SSHD" ] || [ ! -x /usr/sbin/sshd ] || SSHD=/usr/sbin/sshd
[ -n "$SSHD" ] || fail "sshd is not installed"
[ -x "$VCFVIEW" ] || fail "$VCFVIEW is not executable"
[ -d "$CORPUS" ] || fail "no corpus in $CORPUS"

SSHD_PID=
cleanup() {
    if [ -n "$SSHD_PID" ]; then
        kill "$SSHD_PID" 2>/dev/null || true
        wait "$SSHD_PID" 2>/dev/null || true
    fi
}
trap cleanup EXIT

rm -rf "$W"
mkdir -p "$W"
W=$(realpath "$W")
cd "$W"
# GNU parallel keeps its own files here, not in ~/.parallel.
export PARALLEL_HOME=$W/parallel-home
mkdir -p "$PARALLEL_HOME"

# --- Inputs -------------------------------------------------------------
# Every copy of the corpus goes into a folder of its own, so that each base
# name occurs in many folders; the folders' and files' names get blanks,
# newlines and bytes that are not UTF-8.
# The corpus files vcfview converts (so that the broken file is the one
# failure of its batch).
find "$CORPUS" -type f -size -64k -print0 | sort -z > corpus0
"$VCFVIEW" -q -l --status corpus.tsv --files-from corpus0 -0 > /dev/null 2>&1 ||
    fail "vcfview failed on the corpus"
mapfile -t SOURCES < <(awk -F'\t' '$2 == 0 { print $1 }' corpus.tsv)
[ ${#SOURCES[@]} -gt 100 ] || fail "too few corpus files in $CORPUS"
for ((k = 1; k <= COPIES; ++k)); do
    case $((k % 4)) in
    0) dir="in/copy $k" ;;
    1) dir=$(printf 'in/copy\n%d' "$k") ;;
    2) dir=$(printf 'in/c\xf6py %d' "$k") ;;
    3) dir="in/copy-$k/deeper still" ;;
    esac
    mkdir -p "$dir"
    i=0
    for src in "${SOURCES[@]}"; do
        base=${src##*/}
        case $((i % 5)) in
        0) name="$base" ;;
        1) name="with blank $base" ;;
        2) name=$(printf 'line\nbreak %s' "$base") ;;
        3) name=$(printf '\xff\xfe%s' "$base") ;;
        4) name=$(printf 'tab\there\\%s' "$base") ;;
        esac
        cp "$src" "$dir/$name"
        i=$((i + 1))
    done
done
# The file injected as broken: not a vCard nor a vCalendar.
BROKEN=$(printf 'in/copy 4/broken\xe9 one\n.vcf')
printf 'this is not a card\n' > "$BROKEN"
BROKEN_ESCAPED='in/copy 4/broken\xE9 one\n.vcf'

find in -type f -print0 | sort -z > list0
NFILES=$(tr -cd '\0' < list0 | wc -c)
NBATCHES=$(((NFILES + BATCH - 1) / BATCH))
note "$NFILES files in $NBATCHES batches of $BATCH"

# --- The serial run every other run must equal -----------------------------
rate() { awk -v n="$NFILES" -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", n / (b - a) }'; }
start=$(date +%s.%N)
"$VCFVIEW" -q -f jsonl --status serial.tsv --files-from list0 -0 > serial.jsonl 2> serial.err ||
    fail "the serial run failed ($(head -c 300 serial.err))"
end=$(date +%s.%N)
note "one process over the whole list: $(rate "$start" "$end") files/s"
[ "$(wc -l < serial.tsv)" -eq "$NFILES" ] || fail "the serial status has $(wc -l < serial.tsv) lines for $NFILES files"
[ "$(wc -l < serial.jsonl)" -eq "$NFILES" ] || fail "the serial output has $(wc -l < serial.jsonl) lines for $NFILES files"
cut -f1 serial.tsv | sort > serial.names
[ -z "$(uniq -d serial.names)" ] || fail "a name occurs twice in the serial status"
grep -qxF "$(printf '%s\t1\t0\tno BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start' "$BROKEN_ESCAPED")" serial.tsv ||
    fail "the broken file is not recorded as failed by its escaped name"

# The command every job runs (paths quoted for the shell that runs it).
job_command() {
    printf '%q -q -f jsonl -o out/{#}.jsonl --status status/{#}.tsv -- {}' "$VCFVIEW"
}

# check_run NAME: the outputs in out/ and status/ of a run, joined in job
# order, equal the serial run's, and its joblog has every job once, each
# with exit value 0.
check_run() {
    local name=$1 seq
    : > "$name.jsonl"
    : > "$name.tsv"
    for ((seq = 1; seq <= NBATCHES; ++seq)); do
        [ -f "out/$seq.jsonl" ] || fail "$name: no output of job $seq"
        [ -f "status/$seq.tsv" ] || fail "$name: no status of job $seq"
        cat "out/$seq.jsonl" >> "$name.jsonl"
        cat "status/$seq.tsv" >> "$name.tsv"
    done
    [ ! -e "out/$((NBATCHES + 1)).jsonl" ] || fail "$name: more jobs than batches"
    cut -f1 "$name.tsv" | sort > "$name.names"
    [ -z "$(uniq -d "$name.names")" ] || fail "$name: an input appears twice"
    cmp -s "$name.names" serial.names || fail "$name: the inputs differ from the serial run's"
    cmp -s "$name.tsv" serial.tsv || fail "$name: the status lines differ from the serial run's"
    cmp -s "$name.jsonl" serial.jsonl || fail "$name: the output differs from the serial run's"
    # The broken file's batch: every other file in it converted.
    local batch
    batch=$(grep -lF "$(printf '%s\t1\t' "$BROKEN_ESCAPED")" status/*.tsv) || fail "$name: the broken file is not in any status"
    [ "$(awk -F'\t' '$2 != 0' "$batch" | wc -l)" -eq 1 ] ||
        fail "$name: other files of the broken file's batch did not convert"
    [ "$(wc -l < "$batch")" -gt 1 ] || fail "$name: the broken file was alone in its batch"
    # The joblog: a header and one line per job, all with exit value 0.
    awk -F'\t' 'NR > 1 { print $1 }' "$name.log" | sort -n > "$name.seqs"
    seq 1 "$NBATCHES" | cmp -s - "$name.seqs" || fail "$name: the joblog does not have every job exactly once"
    awk -F'\t' 'NR > 1 && ($7 != 0 || $8 != 0) { exit 1 }' "$name.log" || fail "$name: a job failed in the joblog"
    note "$name: $NFILES inputs once each, equal to the serial run"
}

fresh_outputs() { rm -rf out status; mkdir out status; }

# --- One and two local job slots ------------------------------------------
for slots in 1 2; do
    fresh_outputs
    start=$(date +%s.%N)
    parallel --will-cite -0 -j "$slots" -N "$BATCH" --joblog "local$slots.log" "$(job_command)" < list0 2> "local$slots.err" ||
        fail "parallel with $slots local slots failed: $(head -c 300 "local$slots.err")"
    end=$(date +%s.%N)
    check_run "local$slots"
    note "$slots local slots: $(rate "$start" "$end") files/s"
done

# --- An ssh login to this machine through a private sshd ---------------------
S=$W/sshd
mkdir -m 700 "$S"
ssh-keygen -q -t ed25519 -N '' -C scaleout-host -f "$S/host_key" || fail "ssh-keygen failed for the host key"
ssh-keygen -q -t ed25519 -N '' -C scaleout-user -f "$S/id" || fail "ssh-keygen failed for the user key"
cp "$S/id.pub" "$S/authorized_keys"
chmod 600 "$S/authorized_keys"
echo "scaleout $(cat "$S/host_key.pub")" > "$S/known_hosts"
# As root, sshd needs its privilege-separation directory.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -p -m 755 /run/sshd
fi
USER_NAME=$(id -un)
for try in $(seq 1 20); do
    PORT=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    cat > "$S/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $PORT
HostKey $S/host_key
AuthorizedKeysFile $S/authorized_keys
PidFile $S/sshd.pid
AllowUsers $USER_NAME
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
MaxStartups 100:30:200
MaxSessions 100
EOF
    cat > "$S/ssh_config" <<EOF
Host scaleout
  HostName 127.0.0.1
  Port $PORT
  User $USER_NAME
  IdentityFile $S/id
  IdentitiesOnly yes
  HostKeyAlias scaleout
  UserKnownHostsFile $S/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  PasswordAuthentication no
  LogLevel ERROR
EOF
    "$SSHD" -t -f "$S/sshd_config" 2> "$S/check.log" || fail "sshd refuses its configuration: $(cat "$S/check.log")"
    "$SSHD" -D -f "$S/sshd_config" -E "$S/sshd.log" &
    SSHD_PID=$!
    up=
    for _ in $(seq 1 100); do
        kill -0 "$SSHD_PID" 2>/dev/null || break
        if ssh -F "$S/ssh_config" scaleout true 2>> "$S/client.log"; then up=1; break; fi
        sleep 0.1
    done
    [ -n "$up" ] && break
    kill "$SSHD_PID" 2>/dev/null || true
    wait "$SSHD_PID" 2>/dev/null || true
    SSHD_PID=
    # A port in use: another try; anything else: fail now.
    grep -q 'Address already in use\|Cannot bind' "$S/sshd.log" 2>/dev/null ||
        fail "the private sshd did not start: $(tail -5 "$S/sshd.log" "$S/client.log" 2>/dev/null)"
done
[ -n "$SSHD_PID" ] || fail "no free port for the private sshd"
note "private sshd on 127.0.0.1:$PORT (pid $SSHD_PID)"

echo "2/scaleout" > sshlogins
fresh_outputs
parallel --will-cite -0 --ssh "ssh -F $(printf '%q' "$S/ssh_config")" --sshloginfile sshlogins \
    --workdir . -N "$BATCH" --joblog ssh.log "$(job_command)" < list0 2> ssh.err ||
    fail "parallel over ssh failed: $(head -c 300 ssh.err)"
awk -F'\t' 'NR > 1 && $2 != "scaleout" { exit 1 }' ssh.log || fail "ssh: a job did not run through the ssh login"
check_run ssh

# --- The same login without a shared file system ---------------------------
# The jobs run in a folder of their own: parallel copies each batch's files
# there with rsync, brings the two results back and removes the copies, so
# a job can only read what was transferred.  Every file costs an ssh
# connection, so this run takes two small batches, the broken file among
# them.
R=$W/remote
mkdir "$R"
TBATCH=5
{ head -z -n $((2 * TBATCH - 1)) list0; printf '%s\0' "$BROKEN"; } > transfer0
"$VCFVIEW" -q -f jsonl --status transfer-serial.tsv --files-from transfer0 -0 > transfer-serial.jsonl 2> /dev/null ||
    fail "the serial run over the transferred files failed"
fresh_outputs
parallel --will-cite -0 --ssh "ssh -F $(printf '%q' "$S/ssh_config")" --sshloginfile sshlogins \
    --workdir "$R" -N "$TBATCH" --joblog transfer.log \
    --transferfile {} --return out/{#}.jsonl --return status/{#}.tsv --cleanup \
    "mkdir -p out status && $(job_command)" < transfer0 2> transfer.err ||
    fail "parallel with transferred files failed: $(head -c 300 transfer.err)"
for seq in 1 2; do
    [ -f "out/$seq.jsonl" ] && [ -f "status/$seq.tsv" ] || fail "transfer: no results of job $seq came back"
done
[ ! -e out/3.jsonl ] || fail "transfer: more jobs than batches"
cat out/1.jsonl out/2.jsonl | cmp -s - transfer-serial.jsonl ||
    fail "transfer: the output differs from the serial run's"
cat status/1.tsv status/2.tsv | cmp -s - transfer-serial.tsv ||
    fail "transfer: the status lines differ from the serial run's"
grep -qF "$(printf '%s\t1\t' "$BROKEN_ESCAPED")" status/2.tsv || fail "transfer: the broken file is not recorded as failed"
# --cleanup removes the copies (and the job folder once it is empty).
left=0
[ ! -d "$R" ] || left=$(find "$R" -type f | wc -l)
[ "$left" -eq 0 ] || fail "transfer: --cleanup left $left files in the job folder"
note "transfer: $((2 * TBATCH)) files copied to the job folder, converted, returned and removed"

kill "$SSHD_PID"
wait "$SSHD_PID" 2>/dev/null || true
SSHD_PID=

# --- Killed part way, then resumed ---------------------------------------
KILL_AFTER=5
fresh_outputs
rm -f resume.log
# The delay between job starts leaves time to kill the run part way.
setsid parallel --will-cite -0 -j 2 -N "$BATCH" --delay 0.05 --joblog resume.log --resume-failed \
    "$(job_command)" < list0 > /dev/null 2>&1 &
RUN_PID=$!
# setsid made the run a process group of its own (the background child is
# not a group leader, so setsid does not fork): killing the group ends the
# run and the jobs it started, and nothing else.
own_group=
for _ in $(seq 1 200); do
    [ "$(ps -o pgid= -p "$RUN_PID" | tr -d ' ')" = "$RUN_PID" ] && { own_group=1; break; }
    sleep 0.01
done
[ -n "$own_group" ] || fail "the run is not a process group of its own"
for _ in $(seq 1 3000); do
    [ -f resume.log ] && [ "$(wc -l < resume.log)" -gt "$KILL_AFTER" ] && break
    kill -0 "$RUN_PID" 2>/dev/null || break
    sleep 0.01
done
kill -KILL -- "-$RUN_PID" 2>/dev/null || fail "the run ended before it could be killed"
wait "$RUN_PID" 2>/dev/null || true
awk -F'\t' 'NR > 1 && $7 == 0 && $8 == 0 { print $1 }' resume.log | sort > resume.done
DONE=$(wc -l < resume.done)
[ "$DONE" -ge "$KILL_AFTER" ] || fail "the killed run's joblog has $DONE finished jobs"
[ "$DONE" -lt "$NBATCHES" ] || fail "the run ended before it could be killed"
cp resume.log resume.before
parallel --will-cite -0 -j 2 -N "$BATCH" --delay 0.05 --joblog resume.log --resume-failed \
    "$(job_command)" < list0 2> resume.err || fail "the resumed run failed: $(head -c 300 resume.err)"
# The jobs the resumed run added are exactly those not finished before.
tail -n +"$(($(wc -l < resume.before) + 1))" resume.log | awk -F'\t' '{ print $1 }' | sort > resume.redone
seq 1 "$NBATCHES" | sort | comm -23 - resume.done > resume.missing
cmp -s resume.redone resume.missing ||
    fail "the resumed run redid $(wc -l < resume.redone) jobs, $(wc -l < resume.missing) were missing"
check_run resume
note "killed after $DONE of $NBATCHES jobs; the resumed run redid the other $(wc -l < resume.redone)"
note "passed"
