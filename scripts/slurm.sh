#!/usr/bin/env bash
# A private single-node Slurm on this machine, for the workflow tests: its own munge key and socket,
# slurmctld and slurmd with a configuration in a directory of their own, free ports, the machine's
# hostname, no accounting database. Nothing outside that directory is read or changed (/etc/slurm and
# /etc/munge are left alone), so it runs beside a Slurm or munge the machine may already have.
#
#   source scripts/slurm.sh
#   slurm_start DIR     # DIR: an empty or missing directory; exports SLURM_CONF (and SLURM_DIR)
#   ... sbatch, squeue, snakemake --profile workflow/profiles/slurm ...
#   slurm_stop DIR      # cancels the jobs, stops every daemon slurm_start started, waits until gone
#   slurm_leftovers DIR # prints the processes of DIR's Slurm still alive; status 1 when there are any
#
# or from a shell: bash scripts/slurm.sh start|stop|leftovers DIR (start prints the export line).
#
# Every daemon runs as the user who starts it (SlurmUser and SlurmdUser are that user), and so do
# the jobs: root in CI; an ordinary user works too (scripts/test-cluster.sh passes as nobody on
# Debian 12 in a gVisor sandbox; not tried on a plain kernel), since slurmd only launches jobs of
# its own user. Only that user can submit: jobs of others would need slurmd to be root. Stopping
# kills nothing but the processes of this directory's Slurm.

slurm__log() { echo "slurm.sh: $*" >&2; }

slurm__free_port() {  # a TCP port nothing listens on now
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

slurm__alive() {  # a process that has ended but was not reaped yet (a zombie) counts as ended
    local stat
    [ -n "$1" ] && { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat="${stat##*) }"
    [ "${stat:0:1}" != Z ]
}

slurm__wait_gone() {  # slurm__wait_gone PID SECONDS: waits until PID has ended; status 1 on timeout
    local pid="$1" i
    for ((i = 0; i < $2 * 10; i++)); do
        slurm__alive "$pid" || return 0
        sleep 0.1
    done
    return 1
}

# Processes belonging to DIR's Slurm: the daemons of DIR's pid files, every process started with
# LDSUB_PRIVATE_SLURM=DIR in its environment (the daemons), every process holding a log of DIR open
# (the daemons and slurmstepd, which does not inherit slurmd's environment), and every process in the
# session of such a slurmstepd (the job's own processes).
slurm__pids() {
    python3 - "$1" <<'PY'
import os, sys
d = sys.argv[1]
marker = ("LDSUB_PRIVATE_SLURM=" + d).encode()
found, stepd_sessions, session_of = set(), set(), {}
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read().rsplit(")", 1)[1].split()
        if stat[0] == "Z":
            continue  # ended, not reaped yet
        session_of[pid] = stat[3]
        with open(f"/proc/{pid}/environ", "rb") as f:
            ours = marker in f.read().split(b"\0")
        for fd in os.listdir(f"/proc/{pid}/fd") if not ours else []:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(d + "/log/"):
                    ours = True
                    break
            except OSError:
                pass
        if ours:
            found.add(pid)
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().startswith(b"slurmstepd"):
                    stepd_sessions.add(session_of[pid])
    except OSError:
        pass
found |= {pid for pid, s in session_of.items() if s in stepd_sessions}
for name in os.listdir(d):
    if name.startswith("pid."):
        with open(os.path.join(d, name)) as f:
            pid = f.read().strip()
        if pid in session_of:
            found.add(pid)
found.discard(str(os.getpid()))
print("\n".join(sorted(found, key=int)))
PY
}

slurm_leftovers() {
    local dir pids pid
    dir="$(cd "$1" && pwd)" || return 2
    pids="$(slurm__pids "$dir" | sort -un)"
    [ -z "$pids" ] && return 0
    for pid in $pids; do
        echo "left running: $pid $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    done
    return 1
}

slurm_start() {
    local dir="$1"
    mkdir -p "$dir" || return 1
    dir="$(cd "$dir" && pwd)"
    local host user cpus mem ctld_port slurmd_port i
    host="$(hostname -s)"
    user="$(id -un)"
    # The node as slurmd sees it; config_overrides below keeps it usable on a loaded machine.
    cpus="$(nproc)"
    mem="$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 0.8 }' /proc/meminfo)"
    ctld_port="$(slurm__free_port)"
    slurmd_port="$(slurm__free_port)"
    while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port="$(slurm__free_port)"; done
    mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
    chmod 700 "$dir" "$dir/munge"

    # munge: a key of its own, its socket in DIR.
    mungekey --create --keyfile="$dir/munge/munge.key" --bits=1024 2>/dev/null ||
        { dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 2>/dev/null &&
            chmod 400 "$dir/munge/munge.key"; }
    LDSUB_PRIVATE_SLURM="$dir" munged --foreground --force --key-file="$dir/munge/munge.key" \
        --socket="$dir/munge/munge.socket" --pid-file="$dir/munge/munged.pid" \
        --seed-file="$dir/munge/munged.seed" --log-file="$dir/log/munged.log" \
        </dev/null >>"$dir/log/munged.out" 2>&1 &
    echo $! >"$dir/pid.munged"
    for ((i = 0; i < 100; i++)); do
        [ -S "$dir/munge/munge.socket" ] && break
        slurm__alive "$(cat "$dir/pid.munged")" || break
        sleep 0.1
    done
    if ! [ -S "$dir/munge/munge.socket" ]; then
        slurm__log "munged did not start:"
        cat "$dir/log/munged.out" "$dir/log/munged.log" >&2 2>/dev/null
        slurm_stop "$dir"
        return 1
    fi

    cat >"$dir/slurm.conf" <<EOF
ClusterName=ldsubtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
InactiveLimit=0
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF="$dir/slurm.conf"
    export SLURM_DIR="$dir"

    LDSUB_PRIVATE_SLURM="$dir" slurmctld -D -i -f "$dir/slurm.conf" </dev/null >>"$dir/log/slurmctld.out" 2>&1 &
    echo $! >"$dir/pid.slurmctld"
    LDSUB_PRIVATE_SLURM="$dir" slurmd -D -f "$dir/slurm.conf" -N "$host" </dev/null >>"$dir/log/slurmd.out" 2>&1 &
    echo $! >"$dir/pid.slurmd"

    # Ready when the node takes jobs.
    local state=""
    for ((i = 0; i < 300; i++)); do
        state="$(sinfo -h -n "$host" -o %T 2>/dev/null)"
        case "$state" in idle | mixed | allocated) break ;; esac
        if ! slurm__alive "$(cat "$dir/pid.slurmctld")" || ! slurm__alive "$(cat "$dir/pid.slurmd")"; then
            break
        fi
        sleep 0.1
    done
    case "$state" in
    idle | mixed | allocated) return 0 ;;
    esac
    slurm__log "the node did not come up (state '${state:-none}'):"
    tail -n 20 "$dir/log/slurmctld.out" "$dir/log/slurmctld.log" "$dir/log/slurmd.out" \
        "$dir/log/slurmd.log" >&2 2>/dev/null
    slurm_stop "$dir"
    return 1
}

slurm_stop() {
    local dir="$1" name pid status=0
    [ -d "$dir" ] || return 0
    dir="$(cd "$dir" && pwd)"
    # The jobs first, while slurmctld and slurmd can still end them.
    if [ -f "$dir/pid.slurmctld" ] && slurm__alive "$(cat "$dir/pid.slurmctld")"; then
        SLURM_CONF="$dir/slurm.conf" timeout 10 scancel --full --quiet --user="$(id -un)" 2>/dev/null
        local i
        for ((i = 0; i < 100; i++)); do
            [ -z "$(SLURM_CONF="$dir/slurm.conf" timeout 5 squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    for name in slurmd slurmctld munged; do
        [ -f "$dir/pid.$name" ] || continue
        pid="$(cat "$dir/pid.$name")"
        if slurm__alive "$pid"; then
            kill -TERM "$pid" 2>/dev/null
            if ! slurm__wait_gone "$pid" 10; then
                slurm__log "$name ($pid) did not end on SIGTERM; killing it"
                kill -KILL "$pid" 2>/dev/null
                slurm__wait_gone "$pid" 5 || status=1
            fi
        fi
        wait "$pid" 2>/dev/null
        rm -f "$dir/pid.$name"
    done
    # Whatever is left of DIR's Slurm (a slurmstepd that outlived slurmd, a job's processes).
    for pid in $(slurm__pids "$dir" | sort -un); do
        kill -KILL "$pid" 2>/dev/null
    done
    return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case "${1:-}:${2:-}" in
    start:?*)
        slurm_start "$2" || exit 1
        echo "export SLURM_CONF=$SLURM_CONF"
        ;;
    stop:?*) slurm_stop "$2" ;;
    leftovers:?*) slurm_leftovers "$2" ;;
    *)
        echo "usage: bash scripts/slurm.sh start|stop|leftovers DIR" >&2
        exit 64
        ;;
    esac
fi
