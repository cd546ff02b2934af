#!/usr/bin/env bash
# A real Slurm cluster on this machine (munged, slurmctld and slurmd on 127.0.0.1, in a folder of its
# own) tiles a list of 12 sources as a 4-task job array, each task taking its shard with --skip-done.
# One task is cancelled while it tiles a source; the array is then submitted again. Afterwards every
# pyramid must be whole and every source tiled exactly once over both submissions, as the completion
# records and the --json lines show.
#
# usage: slurm-array.test.sh PYRATILE_CLI
# Needs slurm-wlm and munge (scripts/install-deps.sh); starts and stops every daemon itself.
set -euo pipefail

cli=$(realpath "$1")
for tool in munged slurmctld slurmd sbatch sinfo squeue scancel convert node; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

work=$(mktemp -d /tmp/pyratile-slurm.XXXXXX)
chmod 700 "$work"
pids=()
# Whatever happens: cancel what is queued, stop the daemons, remove the folder.
cleanup() {
  set +e
  if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then
    scancel --quiet --user="$(id -un)" 2>/dev/null
    for _ in $(seq 50); do [ -z "$(squeue -h 2>/dev/null)" ] && break; sleep 0.2; done
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "${keep:-}" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/log/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# A TCP port on 127.0.0.1 that nothing listens on, and not one handed out before.
taken=" "
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    case "$taken" in *" $port "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      taken+="$port "
      echo "$port"
      return
    fi
  done
}

mkdir -p "$work"/{munge,state,spool,log,sources,out,runs,task-pids}

# munge: its own key and socket.
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.sock" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" \
  >>"$work/log/munged.log" 2>&1 &
pids+=($!)
wait_for 20 test -S "$work/munge/munge.sock" || fail "munged did not start"

host=$(uname -n)
host=${host%%.*}
user=$(id -un)
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=pyratile-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/munge.sock
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
# No cgroups: processes are tracked through /proc, and tasks are not bound.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
KillWait=5
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=10 State=UP
CONF

slurmctld -D -i -f "$SLURM_CONF" >>"$work/log/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >>"$work/log/slurmd.log" 2>&1 &
pids+=($!)
node_idle() { sinfo -h -o '%T' 2>/dev/null | grep -qx idle; }
wait_for 60 node_idle || fail "the node did not come up idle: $(sinfo 2>&1)"

# 12 sources of different sizes, listed with a comment and a blank line that the list may hold. The
# one that task 1 is cancelled in is four times larger, to be caught in the middle on a fast machine.
list="$work/sources.txt"
echo "# the collection" >"$list"
for i in $(seq -w 1 12); do
  scale=$([ "$i" = 06 ] && echo 2 || echo 1)
  width=$(((1500 + 97 * 10#$i) * scale))
  height=$(((1100 + 61 * 10#$i) * scale))
  convert -size "${width}x${height}" "gradient:#204080-#e0c060" -depth 8 "$work/sources/src$i.tif"
  echo "$work/sources/src$i.tif" >>"$list"
  [ "$i" = 06 ] && echo "" >>"$list"
done

# The job script a user would write: the array task's number picks its shard. The test's own lines
# leave the task's process id (the program's, after exec) where the test finds it, and hold task 1 of
# the first array still until the test lets it go, however late a busy machine lets the test look.
cat >"$work/tile.sbatch" <<JOB
#!/bin/bash
#SBATCH --job-name=pyratile
#SBATCH --cpus-per-task=1
echo \$\$ >"$work/task-pids/\$SLURM_ARRAY_TASK_ID"
[ "\$SLURM_ARRAY_TASK_ID" = 1 ] && [ ! -e "$work/task-pids/1.started" ] && touch "$work/task-pids/1.started" && kill -STOP \$\$
exec "$cli" --sources-from "$list" --shard "\$SLURM_ARRAY_TASK_ID/4" --skip-done --json \\
  --viewer deepzoom -f lanczos -j 1 -o "$work/out"
JOB

submit() {
  sbatch --parsable --array=0-3 --output="$work/runs/$1-%a.jsonl" --error="$work/runs/$1-%a.err" "$work/tile.sbatch"
}
job_done() { [ -z "$(squeue -h -j "$1" 2>/dev/null)" ]; }

# The record of the source numbered $1 (01 to 12).
record() { echo "$work/out/src$1/.pyratile-done.json"; }

# Task 1 takes sources 02, 06 and 10. It is cancelled while it cuts 06: the test holds it still
# (SIGSTOP) and cancels only when 02 is done and 06 has the folder of its full resolution but not yet
# that of its smallest level (a run past its last level would finish its pyramid), else lets it go on
# a moment. Slurm then sends it SIGCONT and SIGTERM. Every look is a shell builtin, so that the task
# moves on only while the test sleeps.
first=$(submit first)
wait_for 120 test -s "$work/task-pids/1" || fail "task 1 did not start"
victim=$(<"$work/task-pids/1")
levels="$work/out/src06/ClientBin/GeneratedImages/dzc_output_images/img_files"
top=0
while [ $((1 << top)) -lt $(((1500 + 97 * 6) * 2)) ]; do top=$((top + 1)); done
cancelled=""
deadline=$((SECONDS + 120))
while [ -z "$cancelled" ] && [ $SECONDS -lt $deadline ] && kill -STOP "$victim" 2>/dev/null; do
  if [ -f "$(record 02)" ] && [ -d "$levels/$top" ] && [ ! -d "$levels/0" ]; then
    scancel "${first}_1"
    cancelled=yes
  else
    kill -CONT "$victim" 2>/dev/null || break
    sleep 0.01
  fi
done
[ -n "$cancelled" ] || fail "task 1 ended before it could be cancelled while tiling src06"
wait_for 120 job_done "$first" || fail "the first array did not end"
kill -0 "$victim" 2>/dev/null && fail "the cancelled task's pyratile-cli still runs"
[ -f "$(record 06)" ] && fail "src06 has a completion record although its task was cancelled while tiling it"
[ -f "$(record 10)" ] && fail "src10 has a completion record although its task was cancelled before it"

second=$(submit second)
wait_for 180 job_done "$second" || fail "the second array did not end"

# Every pyramid whole, and every source tiled exactly once over both submissions.
node - "$work" <<'CHECK' || fail "the pyramids or the records are wrong"
const fs = require('fs');
const path = require('path');
const work = process.argv[2];
const problems = [];
const lines = {first: [], second: []};
for (const run of Object.keys(lines))
  for (let task = 0; task < 4; ++task) {
    const file = path.join(work, 'runs', `${run}-${task}.jsonl`);
    const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    for (const line of text.split('\n').filter(Boolean)) lines[run].push({task, ...JSON.parse(line)});
  }
const tilesBelow = (folder) => {
  let count = 0;
  for (const entry of fs.readdirSync(folder, {withFileTypes: true, recursive: true}))
    if (entry.isFile() && entry.name.endsWith('.jpg')) ++count;
  return count;
};
const strips = (folder) => fs.readdirSync(folder, {recursive: true}).filter((name) => name.endsWith('.raw'));
// Deep Zoom: every level from the full resolution down to 1 x 1, each side halved and rounded up.
const expectedTiles = (width, height) => {
  let tiles = 0;
  for (;;) {
    tiles += Math.ceil(width / 256) * Math.ceil(height / 256);
    if (width === 1 && height === 1) return tiles;
    width = Math.ceil(width / 2);
    height = Math.ceil(height / 2);
  }
};
for (let i = 1; i <= 12; ++i) {
  const n = String(i).padStart(2, '0');
  const source = path.join(work, 'sources', `src${n}.tif`);
  const scale = i === 6 ? 2 : 1;
  const width = (1500 + 97 * i) * scale, height = (1100 + 61 * i) * scale;
  const task = (i - 1) % 4;
  const out = path.join(work, 'out', `src${n}`);
  const completed = [...lines.first, ...lines.second].filter((l) => l.source === source && l.status === 'completed');
  if (completed.length !== 1) problems.push(`src${n}: tiled ${completed.length} times`);
  for (const l of [...lines.first, ...lines.second])
    if (l.source === source && l.task !== task) problems.push(`src${n}: tiled by task ${l.task}, not ${task}`);
  const again = lines.second.filter((l) => l.source === source);
  const wasDone = lines.first.some((l) => l.source === source && l.status === 'completed');
  if (again.length !== 1 || again[0].status !== (wasDone ? 'skipped' : 'completed'))
    problems.push(`src${n}: the second array said ${JSON.stringify(again)}`);
  const recordPath = path.join(out, '.pyratile-done.json');
  if (!fs.existsSync(recordPath)) { problems.push(`src${n}: no completion record`); continue; }
  const record = JSON.parse(fs.readFileSync(recordPath, 'utf8'));
  const tiles = expectedTiles(width, height);
  if (record.source !== source || record.width !== width || record.height !== height || record.tiles !== tiles ||
      record.viewer !== 'deepzoom')
    problems.push(`src${n}: record ${JSON.stringify(record)}, expected ${tiles} tiles of ${width} x ${height}`);
  if (tilesBelow(out) !== tiles) problems.push(`src${n}: ${tilesBelow(out)} tiles on disk, expected ${tiles}`);
  if (strips(out).length) problems.push(`src${n}: strips left: ${strips(out)}`);
  for (const file of ['DeepZoom.html', 'ClientBin/GeneratedImages/dzc_output.xml'])
    if (!fs.existsSync(path.join(out, file))) problems.push(`src${n}: ${file} missing`);
  if (completed.length === 1 && (completed[0].tiles !== tiles || completed[0].page !== path.join(out, 'DeepZoom.html')))
    problems.push(`src${n}: --json said ${JSON.stringify(completed[0])}`);
}
// The cancelled task said how its source ended, or was killed before it could; it never says completed.
const cancelled = lines.first.filter((l) => l.source.endsWith('src06.tif'));
if (cancelled.some((l) => l.status !== 'aborted')) problems.push(`src06 in the first array: ${JSON.stringify(cancelled)}`);
if (lines.first.some((l) => l.source.endsWith('src10.tif'))) problems.push('src10 was started by the cancelled task');
if (problems.length) { console.error(problems.join('\n')); process.exit(1); }
console.log(`12 pyramids whole; first array ${lines.first.length} lines, second ${lines.second.length}`);
CHECK
echo "PASSED"
