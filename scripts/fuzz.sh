#!/usr/bin/env bash
# Fuzzes the C interface: builds the libFuzzer target with ASan and UBSan in build-fuzz/ and runs it
# on the checked-in seed corpus for the given number of seconds (default 60). New interesting inputs
# go to build-fuzz/corpus, a crashing input to build-fuzz/artifacts/ (add it to tests/fuzz/corpus
# once fixed).
#   scripts/fuzz.sh                 CI run, 60 s
#   scripts/fuzz.sh 3600            a longer run
#   scripts/fuzz.sh FILE...         replay the given inputs once each
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds=60
replay=()
if [ $# -gt 0 ]; then
  if [[ "$1" =~ ^[0-9]+$ ]]; then seconds="$1"; else replay=("$@"); fi
fi
build_dir="${PLUMO_FUZZ_BUILD_DIR:-build-fuzz}"
bash scripts/setup.sh
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUMO_SANITIZE=ON -DPLUMO_BUILD_FUZZER=ON \
    -DPLUMO_BUILD_TESTS=OFF -DPLUMO_BUILD_EXTRAS=OFF >/dev/null
fi
cmake --build "$build_dir" --target plumo_capi_fuzz -j "$(nproc)" -- --no-print-directory \
  | { grep -vE '^\[ *[0-9]+%\] (Building|Linking|Built)' || true; }
mkdir -p "$build_dir/corpus" "$build_dir/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fuzzer="$build_dir/tests/fuzz/plumo_capi_fuzz"
if [ ${#replay[@]} -gt 0 ]; then
  exec "$fuzzer" "${replay[@]}"
fi
# -detect_leaks=0: no leak check after each input, only at exit. The target keeps its world from
# input to input, so nearly every input ends with more blocks allocated than it started with, and
# libFuzzer would then rerun it under a full leak scan of the process (about 0.4 s each).
"$fuzzer" "$build_dir/corpus" tests/fuzz/corpus -detect_leaks=0 \
  -max_total_time="$seconds" -timeout=60 -rss_limit_mb=6144 -max_len=1024 -print_final_stats=1 \
  -artifact_prefix="$build_dir/artifacts/" >/dev/null 2>"$build_dir/fuzz.log" || {
  tail -n 80 "$build_dir/fuzz.log"
  exit 1
}
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov:' "$build_dir/fuzz.log" | tail -n 4
