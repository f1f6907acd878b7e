#!/bin/bash
# A list as a Slurm job array: each task does its shard of the list, all of them into one shared
# folder, each with a report of its own. Submit from a folder every node sees (NFS, Lustre...):
#   sbatch --array=1-16 slurm-array.sh list.txt shots
# When every task has ended (or, in one go: sbatch --wait ... && snapvane --join ...):
#   snapvane --join -i list.txt --report shots/report.csv shots/report-*.csv
# A task that failed or was cut short is run again on its own, going on from its own report:
#   sbatch --array=1-16 slurm-array.sh list.txt shots --resume      (or --array=7 for one; see below)
#SBATCH --job-name=snapvane
#SBATCH --cpus-per-task=2
#SBATCH --mem=4G
#SBATCH --output=snapvane-%A_%a.log
set -euo pipefail
list=$1 shots=$2
shift 2
# --shard auto reads SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT: the array
# must run without gaps or step (--array=1-16, not 1-16:2 or 1,3,5). Resubmitting one task alone
# (--array=7) changes the count: give the shard then as K/N instead, --shard 7/16.
exec snapvane --batch -i "$list" -o "$shots" --shard "${SNAPVANE_SHARD:-auto}" \
    -j "${SLURM_CPUS_PER_TASK:-2}" --report "$shots/report-${SLURM_ARRAY_TASK_ID}.csv" "$@"
