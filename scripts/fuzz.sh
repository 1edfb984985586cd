#!/bin/sh
# Builds one libFuzzer target with clang (address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs it on a scratch copy of its seeds.
#   scripts/fuzz.sh TARGET SEEDS_DIR [SECONDS] [-- libFuzzer options]
# Example: scripts/fuzz.sh toolkit_watermark_fuzzer toolkit/document/tests/data/watermark 600
# Inputs that crash are left in build-fuzz/findings/TARGET/; copy them into
# the seeds folder once fixed, so the replay test keeps them fixed.
set -eu
cd "$(dirname "$0")/.."
target=${1:?target}
seeds=${2:?seeds folder}
shift 2
seconds=300
if [ $# -gt 0 ] && [ "$1" != "--" ]; then seconds=$1; shift; fi
if [ "${1:-}" = "--" ]; then shift; fi
jobs=${FUZZ_BUILD_JOBS:-4}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs" --target "$target"
work=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$work" "$findings"
cp -n "$seeds"/* "$work"/ 2>/dev/null || true
LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan.supp ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "build-fuzz/$(find build-fuzz -name "$target" -type f -perm -u+x -printf '%P\n' | head -n 1)" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -artifact_prefix="$findings/" "$@" "$work"
