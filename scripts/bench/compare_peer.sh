# Sourced by the benchmark scripts that set WORK and RUNS and run from the
# repository's root.
# compare NAME OURS_LABEL OURS_COMMAND PEER_LABEL PEER_COMMAND: both commands
# side by side through scripts/bench/harness.py run (a run that fails is
# counted, as a decoder may refuse a stream): median wall and CPU time, peak
# memory and the ratios, recorded in $WORK/runs.jsonl for compare_summary.
compare() {
  python3 scripts/bench/harness.py run --case "$1" --rounds "$RUNS" --ignore-failure --json "$WORK/runs.jsonl" \
    "$2=$3" "$4=$5"
}

# One table of every comparison made so far.
compare_summary() {
  python3 scripts/bench/harness.py summary "$WORK/runs.jsonl"
}
