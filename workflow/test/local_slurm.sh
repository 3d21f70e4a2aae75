#!/usr/bin/env bash
# A SLURM cluster of one node, this machine, for trying the workflow's cluster
# path (workflow/profiles/slurm) without a cluster, and for testing it in CI:
#
#   workflow/test/local_slurm.sh [--dir DIR] [COMMAND [ARGS...]]
#
# starts munged, slurmctld and slurmd (Debian: apt-get install slurm-wlm
# munge; run as root, since slurmd starts each job as its user) with their
# config, key, state, sockets and logs under DIR, by default a new temporary
# directory that is removed afterwards. It waits until the node is idle, runs
# COMMAND with SLURM_CONF pointing at the cluster (sbatch, sinfo, squeue and
# Snakemake's SLURM executor then find it) and LOCAL_SLURM_DIR at DIR, then
# stops the daemons it started and exits with COMMAND's status. Without a
# COMMAND it opens a shell; leaving the shell stops the cluster.
#
# The node is "localhost" in the partition "debug", with the CPUs and memory
# that slurmd finds. Nothing outside DIR is written, nothing of the system's
# own SLURM or munge (/etc/slurm, /etc/munge, /run/munge) is used, and the
# ports are free ones picked at start, so it runs beside a real cluster's
# daemons and beside another copy of itself. Run it again with the same DIR
# and it starts afresh: daemons of an earlier run in DIR that were never
# stopped (the script killed with SIGKILL, say) are stopped first, and the
# old state and logs are cleared.
#
# Where the cluster cannot start here (the packages missing, not root, a
# daemon that dies or a node that never becomes idle) it prints one line
# "SKIP: ..." with the reason and the end of the daemon's log, and exits 0
# without running COMMAND: the machine, not the workflow, is at fault. Under
# CI (CI=true) the packages missing fail instead: CI installs them.
set -euo pipefail

dir=""
if [ "${1:-}" = "--dir" ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--dir DIR] [COMMAND [ARGS...]]" >&2; exit 2; }
    dir=$2
    shift 2
fi

skip() { echo "SKIP: local SLURM cluster: $*"; exit 0; }
source "$(dirname "$0")/../../tests/skip_or_fail.sh"

# A program missing is a package missing, which CI installs: there it fails.
for program in munged slurmctld slurmd sinfo sbatch python3; do
    command -v "$program" >/dev/null ||
        skip_or_fail "local SLURM cluster: $program is not installed (apt-get install slurm-wlm munge)"
done
[ "$(id -u)" = 0 ] || skip "needs root: slurmd starts each job as the user who submitted it"

own_dir=0
if [ -z "$dir" ]; then
    dir=$(mktemp -d "${TMPDIR:-/tmp}/local_slurm.XXXXXX")
    own_dir=1
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# Daemons started by an earlier run in this directory that never reached its
# clean-up. A pid alone may have been reused by now, so only a process whose
# command line names this directory is taken for ours.
stop_recorded() {
    local file pid
    for file in "$dir"/run/*.pid; do
        [ -f "$file" ] || continue
        pid=$(cat "$file")
        if [ -n "$pid" ] && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF "$dir/"; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$file"
    done
}
stop_recorded
rm -rf "$dir/run" "$dir/munge" "$dir/state" "$dir/spool" "$dir/log" "$dir/slurm.conf"
mkdir -p "$dir/run" "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
# munged refuses a key, socket or log that others could read or replace.
chmod 700 "$dir/munge" "$dir/run" "$dir/log"

command_pid=""
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [ -n "$command_pid" ] && kill -0 "$command_pid" 2>/dev/null; then
        kill -TERM "$command_pid" 2>/dev/null || true
        wait "$command_pid" 2>/dev/null || true
    fi
    # slurmd first, so that no job is left running without its controller;
    # munged last, which the other two need to the end.
    local name pid
    for name in slurmd slurmctld munged; do
        [ -f "$dir/run/$name.pid" ] || continue
        pid=$(cat "$dir/run/$name.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/run/$name.pid"
    done
    if [ "$own_dir" = 1 ]; then rm -rf "$dir"; fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# skip_with NAME REASON: the reason and the last lines of the daemon's log,
# or of its console where it died before opening the log.
skip_with() {
    local file tail_text=""
    for file in "$dir/log/$1.log" "$dir/log/$1.out"; do
        [ -s "$file" ] || continue
        tail_text=$(tail -n 5 "$file" | tr '\n' ' ' | tr -s ' ')
        break
    done
    skip "$2${tail_text:+ (end of $(basename "$file"): $tail_text)}"
}

# ---- munge, on a socket and with a key of its own
dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 600 "$dir/munge/munge.key"
socket="$dir/munge/munge.socket"
munged --foreground --force --socket="$socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/run/munged.pidfile" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" > "$dir/log/munged.out" 2>&1 &
echo $! > "$dir/run/munged.pid"
for _ in $(seq 100); do [ -S "$socket" ] && break; kill -0 "$(cat "$dir/run/munged.pid")" 2>/dev/null || break; sleep 0.1; done
[ -S "$socket" ] || skip_with munged "munged did not start"

# ---- the config: two free ports, the node as slurmd sees it
read -r ctld_port slurmd_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
# "slurmd -C" prints "NodeName=HOST CPUs=... RealMemory=..." and an UpTime
# line; the node's name here is localhost whatever the host is called.
hardware=$(slurmd -C 2>/dev/null | sed -n 's/^NodeName=[^ ]* //p' | head -n 1)
[ -n "$hardware" ] || skip "slurmd -C does not describe this machine"
conf="$dir/slurm.conf"
cat > "$conf" <<EOF
# Written by workflow/test/local_slurm.sh; removed or rewritten at its next start.
ClusterName=quillet-local
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pidfile
SlurmdPidFile=$dir/run/slurmd.pidfile
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
# No cgroups: a container or a CI runner seldom lets them be set up.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
# Several jobs side by side, each with its cores and memory.
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
# No slurmdbd: no accounts and no sacct. Each finished job gets a line here.
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
MailProg=/bin/true
ReturnToService=2
# Finished jobs stay visible to scontrol, which Snakemake asks for their
# state when sacct has nothing.
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$conf" LOCAL_SLURM_DIR="$dir"

# ---- the daemons, in the foreground of their own background processes, so
# that the pids recorded are theirs
slurmctld -D -i -f "$conf" > "$dir/log/slurmctld.out" 2>&1 &
echo $! > "$dir/run/slurmctld.pid"
slurmd -D -N localhost -f "$conf" > "$dir/log/slurmd.out" 2>&1 &
echo $! > "$dir/run/slurmd.pid"

state=""
for _ in $(seq 120); do
    for name in slurmctld slurmd; do
        kill -0 "$(cat "$dir/run/$name.pid")" 2>/dev/null || skip_with "$name" "$name exited"
    done
    state=$(sinfo -h -n localhost -o %T 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.5
done
if [ "$state" != idle ]; then
    reason=$(sinfo -h -R -o %E 2>/dev/null | head -n 1 || true)
    skip_with slurmd "the node did not become idle within 60 s (state '${state:-unknown}'${reason:+, reason: $reason})"
fi
echo "local SLURM cluster up: node localhost ($hardware), partition debug, SLURM_CONF=$conf"

if [ $# = 0 ]; then
    echo "starting a shell; leave it to stop the cluster"
    "${SHELL:-bash}" -i || true
    exit 0
fi
# In the background, so that a TERM (from timeout, say) reaches the trap
# at once rather than after COMMAND ends.
"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
