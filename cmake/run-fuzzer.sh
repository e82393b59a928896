#!/usr/bin/env bash
# Runs one libFuzzer program from its committed seeds for a while and fails on any finding.
#   run-fuzzer.sh <fuzzer> <seed folder> <work folder>
# Seconds: $DORVIK_FUZZ_SECONDS, else 600 with DORVIK_RELIABILITY_LONG=1, else 30.
# Seed: $DORVIK_FUZZ_SEED, else 1, so that a run of the test command explores the same inputs on
# every machine (a slow machine explores a prefix of them); set another seed to explore further.
# New inputs go to <work folder>/corpus, findings to <work folder>/ (crash-*, timeout-*, leak-*);
# turn a finding into a seed by copying it into the seed folder once it is fixed. Every run starts
# from the seeds alone, with an empty corpus and temporary folder: what an earlier run found or
# left (a killed run's files) never changes what this one explores.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
seconds=${DORVIK_FUZZ_SECONDS:-}
if [[ -z "$seconds" ]]; then
  if [[ -n "${DORVIK_RELIABILITY_LONG:-}" && "${DORVIK_RELIABILITY_LONG}" != 0 ]]; then
    seconds=600
  else
    seconds=30
  fi
fi
rm -rf "$work/corpus" "$work/tmp"
mkdir -p "$work/corpus" "$work/tmp"
export TMPDIR="$work/tmp"
# Qt seeds its hashes at random in each process otherwise, which would steer every run elsewhere.
export QT_HASH_SEED=0
exec "$fuzzer" -seed="${DORVIK_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds"
