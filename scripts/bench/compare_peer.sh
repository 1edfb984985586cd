# Sourced by the benchmark scripts that set WORK and RUNS.
# compare NAME OURS_LABEL OURS_COMMAND PEER_LABEL PEER_COMMAND: one hyperfine
# run of both commands, then the peak memory of each; appends the times, the
# memory and the ratios to $WORK/summary.txt.
compare() {
  local name=$1 ours=$2 ours_cmd=$3 peer=$4 peer_cmd=$5
  hyperfine -N -i -w 1 -r "$RUNS" --export-json "$WORK/t.json" -n "$ours" "$ours_cmd" -n "$peer" "$peer_cmd"
  local ours_kb peer_kb
  # shellcheck disable=SC2086
  /usr/bin/time -v -o "$WORK/mem.txt" $ours_cmd >/dev/null 2>&1 || true
  ours_kb=$(awk '/Maximum resident/ {print $NF}' "$WORK/mem.txt")
  # shellcheck disable=SC2086
  /usr/bin/time -v -o "$WORK/mem.txt" $peer_cmd >/dev/null 2>&1 || true
  peer_kb=$(awk '/Maximum resident/ {print $NF}' "$WORK/mem.txt")
  python3 - "$WORK/t.json" "$name" "$ours" "$peer" "$ours_kb" "$peer_kb" >>"$WORK/summary.txt" <<'PY'
import json, sys
path, name, ours, peer, ours_kb, peer_kb = sys.argv[1:]
r = {x["command"]: x["mean"] for x in json.load(open(path))["results"]}
o, p = int(ours_kb or 0) / 1024, int(peer_kb or 0) / 1024
print("%-11s %-20s %7.3f s %7.1f MB   %-14s %7.3f s %7.1f MB   time x%5.2f  memory x%5.2f"
      % (name, ours, r[ours], o, peer, r[peer], p, r[ours] / r[peer], o / p if p else 0))
PY
}
