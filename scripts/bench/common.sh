# The opening every benchmark script shares; each sources it first:
#   . "$(dirname "$0")/common.sh"
# It stops the script on any error (set -euo pipefail), moves to the
# repository's root and gives:
#   H                the harness (harness.py): "${H[@]}" run|repeat|summary
#   from_caller P    P, named relative to where the script was started,
#                    made absolute (paths given as items)
#   use_build DIR [TARGET...]
#                    BUILD (DIR as from_caller, default the root's build),
#                    PROBE (its pdfprobe, or $PDFPROBE) and APP (its
#                    appprobe, or $APPPROBE: another build's, to compare);
#                    stops unless every TARGET (pdfprobe, appprobe or a
#                    path in the build) is built
#   need TOOL...     stops unless every tool is installed
#   work_dir         WORK, a temporary folder removed when the script ends
#   have_file P HOW  true when P exists; else says the case is skipped and
#                    how to get the file
#   CORPUS_BOOK, have_corpus_book
#                    the 117-page corpus file several scripts time
#   page_files SOURCE N DIR
#                    N one-page files in DIR, SOURCE's pages in turn (pages
#                    repeated); prints their names on one line
#   run_case CASE [OPTION...] LABEL=COMMAND...
#                    one case through `harness.py run`, RUNS rounds (else
#                    BENCH_ROUNDS or 3), recorded for summary
#   compare CASE OURS_LABEL OURS_COMMAND PEER_LABEL PEER_COMMAND
#                    run_case of one pair, a failing run counted (a decoder
#                    may refuse a stream)
#   summary TITLE    one table of every case run so far (if any)
# Python started by the scripts finds pdf_fixture.py (small PDF files).
set -euo pipefail
BENCH_CALLER=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
ROOT=$PWD
export PYTHONPATH="$ROOT/scripts/bench${PYTHONPATH:+:$PYTHONPATH}"
H=(python3 "$ROOT/scripts/bench/harness.py")
CORPUS=${CORVANE_CORPUS_DIR:-$ROOT/../shared/corpus}
CORPUS_BOOK="$CORPUS/pdf/pypdf__GeoTopo-komprimiert.pdf"

from_caller() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) realpath -m "$BENCH_CALLER/$1" ;;
  esac
}

use_build() {
  local dir=${1:-} target exe
  shift || true
  if [ -n "$dir" ]; then BUILD=$(from_caller "$dir"); else BUILD="$ROOT/build"; fi
  PROBE=${PDFPROBE:-$BUILD/tools/pdfprobe/pdfprobe}
  APP=${APPPROBE:-$BUILD/tools/appprobe/appprobe}
  for target in "$@"; do
    case $target in
      pdfprobe) exe=$PROBE ;;
      appprobe) exe=$APP ;;
      *) exe="$BUILD/$target" ;;
    esac
    [ -x "$exe" ] || { echo "build it first: cmake --build $BUILD --target $(basename "$target")" >&2; exit 1; }
  done
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
  done
}

work_dir() {
  WORK=$(mktemp -d "/tmp/corvane_$(basename "$0" .sh)_XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
}

have_file() {
  [ -f "$1" ] && return 0
  echo "skipped: no $1; $2" >&2
  return 1
}

have_corpus_book() {
  have_file "$CORPUS_BOOK" "it is the public corpus's copy of py-pdf/sample-files' \
009-pdflatex-geotopo/GeoTopo-komprimiert.pdf (the corpus lies in ../shared/corpus, or CORVANE_CORPUS_DIR names it)"
}

page_files() {
  local source=$1 count=$2 dir=$3 i
  mkdir -p "$dir/src" "$dir/in"
  qpdf --split-pages "$source" "$dir/src/p-%03d.pdf"
  local pages=("$dir"/src/*.pdf)
  for ((i = 0; i < count; i++)); do
    cp "${pages[$((i % ${#pages[@]}))]}" "$dir/in/in-$(printf %03d "$i").pdf"
  done
  ls "$dir"/in/*.pdf | tr '\n' ' '
}

run_case() {
  local case=$1
  shift
  "${H[@]}" run --case "$case" --rounds "${RUNS:-${BENCH_ROUNDS:-3}}" --json "${WORK:?work_dir first}/runs.jsonl" "$@"
}

compare() {
  run_case "$1" --ignore-failure "$2=$3" "$4=$5"
}

summary() {
  [ -f "$WORK/runs.jsonl" ] || return 0
  echo
  echo "== $1"
  "${H[@]}" summary "$WORK/runs.jsonl"
}
