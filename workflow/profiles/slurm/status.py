#!/usr/bin/env python3
"""State of a Slurm job for Snakemake's --cluster-status: prints running, success or failed.

Asks squeue (which knows finished jobs for MinJobAge seconds, 300 by default) and scontrol, so that
no accounting database is needed; sacct is asked only when the controller has forgotten the job.
A controller that does not answer gives "running": Snakemake asks again at its next round.
"""
import re
import subprocess
import sys

RUNNING = {
    "PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "REQUEUE_FED",
    "REQUEUE_HOLD", "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED", "RESV_DEL_HOLD",
}


def run(*command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, str(error)
    return (done.stdout if done.returncode == 0 else None), done.stderr


def verdict(state):
    state = state.split()[0].rstrip("+") if state.split() else ""
    if state == "COMPLETED":
        return "success"
    if state in RUNNING:
        return "running"
    return "failed"  # FAILED, CANCELLED, TIMEOUT, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, ...


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: status.py JOBID")
    job = sys.argv[1].split(";")[0]  # sbatch --parsable prints JOBID or JOBID;CLUSTER

    out, err = run("squeue", "--noheader", "--jobs", job, "--states", "all", "--format", "%T")
    if out and out.strip():
        return verdict(out.strip().splitlines()[0])
    out2, err2 = run("scontrol", "show", "job", "--oneliner", job)
    if out2:
        found = re.search(r"\bJobState=(\S+)", out2)
        if found:
            return verdict(found.group(1))
    if "invalid job id" not in (err + err2).lower():
        print(f"status.py: Slurm did not answer for job {job}: {(err or err2).strip()}",
              file=sys.stderr)
        return "running"
    out3, _ = run("sacct", "--noheader", "--parsable2", "--allocations", "--jobs", job,
                  "--format", "State")
    if out3 and out3.strip():
        return verdict(out3.strip().splitlines()[0])
    print(f"status.py: Slurm no longer knows job {job} and has no accounting; taken as failed",
          file=sys.stderr)
    return "failed"


if __name__ == "__main__":
    print(main())
