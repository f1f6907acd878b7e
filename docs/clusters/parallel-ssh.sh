#!/bin/bash
# A list over machines reached by ssh, with GNU parallel: one shard a machine, each writing into a
# folder they all mount at the same path (NFS), then one report. Each machine needs snapvane
# (the .deb) and xvfb; the list and the folder must be at the same path on every machine.
#   parallel-ssh.sh list.txt /shared/shots host1 host2 host3
set -euo pipefail
list=$1 shots=$2
shift 2
hosts=("$@")
shards=${#hosts[@]}
# One job at a time on each host: job K (its input, {}) runs shard K of N. A job retried
# (--retries, perhaps on another host) keeps its shard and goes on from its report.
seq 1 "$shards" |
    parallel --jobs 1 --sshlogin "$(IFS=,; echo "${hosts[*]}")" --retries 2 --halt never \
        snapvane --batch -i "$list" -o "$shots" --shard "{}/$shards" \
        --report "$shots/report-{}.csv" --resume
# --resume with no report yet is a first run; after a failure it redoes only what is missing.
snapvane --join -i "$list" --report "$shots/report.csv" "$shots"/report-[0-9]*.csv
