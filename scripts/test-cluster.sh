#!/usr/bin/env bash
# The workflow (workflow/Snakefile) end to end: run with the local profile and through a private
# Slurm (scripts/slurm.sh) with the Slurm profile, in several shards merged by `ldsub merge`, its
# tables must equal a direct `ldsub table` run over every pair byte for byte (run.tsv aside, which names its own command line) and its picture a direct
# `ldsub plot`; run again, nothing is redone; a job that fails or is cancelled half-way on Slurm
# must fail the workflow without leaving a table, and the next run must redo it; status.py must
# tell running, cancelled and forgotten jobs apart; afterwards no process of the private Slurm may
# be left, also when the test fails.
#
#   bash scripts/test-cluster.sh [LDSUB]     (default build/ldsub)
#
# Exit status 77 (skipped) when LDSUB_NO_CLUSTER=1 or when Snakemake, Slurm or munge is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
ldsub="$(realpath "${1:-$here/build/ldsub}")"

skip() {
    echo "test-cluster: skipped: $*"
    exit 77
}
[ "${LDSUB_NO_CLUSTER:-}" = 1 ] && skip "LDSUB_NO_CLUSTER=1"
for command in snakemake slurmctld slurmd sbatch squeue scontrol munged mungekey; do
    command -v "$command" >/dev/null || skip "$command is not installed (bash scripts/setup.sh)"
done
[ -x "$ldsub" ] || {
    echo "test-cluster: no program $ldsub" >&2
    exit 1
}

# A Slurm job of the caller's own (CI inside a Slurm allocation) must not leak into the private one.
while read -r variable; do unset "$variable"; done < <(env | sed -n 's/^\(SLURM_[A-Z_]*\)=.*/\1/p')

work="$(mktemp -d "${TMPDIR:-/tmp}/ldsub-cluster.XXXXXX")"
# shellcheck source=scripts/slurm.sh
source "$here/scripts/slurm.sh"
snakemake_pid=""
finish() {
    local status=$?
    set +e
    if [ -n "$snakemake_pid" ] && kill -0 "$snakemake_pid" 2>/dev/null; then
        kill -TERM "$snakemake_pid" 2>/dev/null
        wait "$snakemake_pid" 2>/dev/null
    fi
    slurm_stop "$work/slurm" || status=1
    if [ -d "$work/slurm" ] && ! slurm_leftovers "$work/slurm"; then
        echo "test-cluster: FAIL: processes of the private Slurm left running" >&2
        status=1
    fi
    if [ $status -eq 0 ]; then
        rm -rf "$work"
    else
        echo "test-cluster: FAILED; the files are in $work" >&2
    fi
    exit $status
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "test-cluster: FAIL: $*" >&2
    exit 1
}
seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f s", b - a }'; }

input="$here/examples/nancycats.gen"
# Every table the program writes, permutations included, in `shards` slices; the tables depend
# neither on the threads nor on the shards.
shards=3
settings=(input="$input" ldsub="$ldsub" threads=2 mem_mb=500 merge_mem_mb=500 permutations=99 seed=7
    alleles=true "shards=$shards")
tables=(pairs summary ohta freq allele_pairs)

mkdir -p "$work/direct"
"$ldsub" table "$input" -o "$work/direct/nancycats" --permutations 99 --seed 7 --alleles --quiet
"$ldsub" plot "$work/direct/nancycats.pairs.tsv" -o "$work/direct/nancycats.svg" --quiet

same_as_direct() {  # same_as_direct DIR: the workflow's outputs in DIR/results equal the direct run's
    local table
    for table in "${tables[@]}"; do
        cmp "$work/direct/nancycats.$table.tsv" "$1/results/nancycats.$table.tsv" ||
            fail "$1: nancycats.$table.tsv differs from the direct run"
    done
    [ -s "$1/results/nancycats.run.tsv" ] || fail "$1: no run.tsv"
    cmp "$work/direct/nancycats.svg" "$1/results/nancycats.svg" ||
        fail "$1: nancycats.svg differs from the direct plot"
}

snake() {  # snake DIR PROFILE [SETTING...]: the workflow in DIR; its output in DIR/snakemake.log
    local dir="$1" profile="$2" status=0
    shift 2
    mkdir -p "$dir"
    # In the background, so that a signal to this script is handled at once (the trap stops it).
    (cd "$dir" && exec timeout 180 snakemake -s "$here/workflow/Snakefile" \
        --profile "$here/workflow/profiles/$profile" --config "$@" >snakemake.log 2>&1) &
    snakemake_pid=$!
    wait "$snakemake_pid" || status=$?
    snakemake_pid=""
    return $status
}

echo "== workflow, local profile"
start="$(seconds)"
snake "$work/local" local "${settings[@]}" ||
    { cat "$work/local/snakemake.log"; fail "the local workflow failed"; }
same_as_direct "$work/local"
# Run again, nothing is out of date: the merged tables are not older than what they come from.
snake "$work/local" local "${settings[@]}" ||
    { cat "$work/local/snakemake.log"; fail "the local workflow failed when run again"; }
grep -q "Nothing to be done" "$work/local/snakemake.log" ||
    { cat "$work/local/snakemake.log"; fail "the local workflow ran again although nothing changed"; }
made=("$work/local/results/shards/nancycats.shard-"*"-of-$shards.ldshard")
[ ${#made[@]} -eq $shards ] ||
    fail "the local workflow did not run $shards shards"
echo "local workflow: $shards shards merged; tables and picture equal the direct run; nothing to do when run" \
    "again ($(elapsed "$start"))"

echo "== workflow on a private Slurm"
start="$(seconds)"
slurm_start "$work/slurm" || fail "the private Slurm did not start"
echo "Slurm up ($(elapsed "$start"))"
start="$(seconds)"
# CI=true: Snakemake asks for the jobs' states every second instead of every 10 s.
CI=true snake "$work/on-slurm" slurm "${settings[@]}" ||
    { cat "$work/on-slurm/snakemake.log"; fail "the workflow on Slurm failed"; }
same_as_direct "$work/on-slurm"
# Each job went through sbatch: its log is named by its Slurm job id and Slurm ran it to the end;
# one job per shard, one merge, one plot.
for rule in shard merge plot; do
    expected=1
    [ $rule = shard ] && expected=$shards
    logs="$(ls "$work/on-slurm/logs/slurm/$rule-"*.out 2>/dev/null)" ||
        fail "no Slurm log of the $rule job"
    [ "$(echo "$logs" | wc -l)" -eq $expected ] || fail "not $expected $rule jobs: $logs"
    for log in $logs; do
        job="${log##*-}"
        job="${job%.out}"
        state="$(scontrol show job --oneliner "$job")" || fail "Slurm does not know job $job"
        case "$state" in
        *"JobName=ldsub-$rule "*"JobState=COMPLETED "*) ;;
        *) fail "job $job ($rule): $state" ;;
        esac
    done
done
grep -q "Submitted job .* with external jobid" "$work/on-slurm/snakemake.log" ||
    fail "Snakemake did not submit through sbatch"
echo "Slurm workflow: $shards shards, merge and plot ran as Slurm jobs; tables and picture equal the direct run" \
    "($(elapsed "$start"))"

echo "== a failing job fails the workflow on Slurm"
start="$(seconds)"
printf 'not genotypes\n' >"$work/broken.gen"
if CI=true snake "$work/broken" slurm input="$work/broken.gen" ldsub="$ldsub" threads=1 mem_mb=500; then
    fail "the workflow of a broken input succeeded"
fi
log="$(ls "$work/broken/logs/slurm/shard-"*.out 2>/dev/null)" || fail "no Slurm log of the shard job"
job="${log##*-}"
job="${job%.out}"
scontrol show job --oneliner "$job" | grep -q "JobState=FAILED " ||
    fail "job $job did not fail in Slurm"
grep -q "Error in rule shard" "$work/broken/snakemake.log" || fail "Snakemake did not see the failure"
ls "$work/broken/results/"broken.* >/dev/null 2>&1 && fail "outputs of a failed run were left"
echo "broken input: the shard job failed in Slurm and the workflow stopped ($(elapsed "$start"))"

echo "== a shard job cancelled half-way is run again"
start="$(seconds)"
# t2-common takes every one of the N shuffles (no test stops early): a job of several seconds.
slow=(input="$here/examples/microbov20.gen" ldsub="$ldsub" threads=2 mem_mb=500 merge_mem_mb=500 permutations=1999
    statistic=t2-common seed=3)
"$ldsub" table "$here/examples/microbov20.gen" -o "$work/direct/microbov20" --permutations 1999 \
    --statistic t2-common --seed 3 --threads 4 --quiet
mkdir -p "$work/cancelled"
(cd "$work/cancelled" && CI=true exec timeout 180 snakemake -s "$here/workflow/Snakefile" \
    --profile "$here/workflow/profiles/slurm" --config "${slow[@]}" >snakemake.log 2>&1) &
snakemake_pid=$!
job=""
for ((i = 0; i < 600; i++)); do  # until the job's ldsub has started
    job="$(squeue -h -n ldsub-shard -t running -o %i)"
    [ -n "$job" ] && ls "$work/cancelled/results/logs/"microbov20.shard-* >/dev/null 2>&1 && break
    sleep 0.1
done
[ -n "$job" ] || fail "the shard job did not start"
sleep 1
scancel "$job"
status=0
wait "$snakemake_pid" || status=$?
snakemake_pid=""
[ $status -ne 0 ] || fail "the workflow succeeded although its shard job was cancelled"
scontrol show job --oneliner "$job" | grep -q "JobState=CANCELLED " || fail "job $job was not cancelled"
ls -A "$work/cancelled/results/shards" "$work/cancelled/results" >"$work/cancelled/left.txt" 2>&1 || true
grep -q -e '\.tsv$' -e '\.ldshard$' "$work/cancelled/left.txt" && fail "a cancelled shard job left tables: $(cat "$work/cancelled/left.txt")"
CI=true snake "$work/cancelled" slurm "${slow[@]}" ||
    { cat "$work/cancelled/snakemake.log"; fail "the workflow failed when run again"; }
for table in pairs summary ohta freq; do
    cmp "$work/direct/microbov20.$table.tsv" "$work/cancelled/results/microbov20.$table.tsv" ||
        fail "microbov20.$table.tsv of the rerun differs from the direct run"
done
echo "cancelled shard job: the workflow failed, no table was left, the rerun equals the direct run ($(elapsed "$start"))"

echo "== the job states Snakemake is told"
status="$here/workflow/profiles/slurm/status.py"
job="$(sbatch --parsable --output=/dev/null --job-name=ldsub-sleep --wrap 'sleep 60')"
[ "$("$status" "$job")" = running ] || fail "a pending or running job is not 'running'"
scancel "$job"
for ((i = 0; i < 100; i++)); do
    answer="$("$status" "$job")"
    [ "$answer" != running ] && break
    sleep 0.1
done
[ "$answer" = failed ] || fail "a cancelled job is '$answer', not 'failed'"
[ "$("$status" "999999;ldsubtest" 2>/dev/null)" = failed ] ||
    fail "a job Slurm does not know (and no accounting) is not 'failed'"
echo "status.py: running, cancelled and unknown jobs answered as running, failed, failed"

start="$(seconds)"
slurm_stop "$work/slurm" || fail "the private Slurm did not stop"
slurm_leftovers "$work/slurm" || fail "processes of the private Slurm left running"
echo "Slurm stopped, no process left ($(elapsed "$start"))"
