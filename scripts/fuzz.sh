#!/usr/bin/env bash
# Fuzzes the C interface: builds the libFuzzer target in the sanitized build (build-asan/, clang with
# ASan and UBSan; `./build.sh sanitize` builds the same folder) and runs it on the checked-in seed
# corpus for the given number of seconds (default 60). New interesting inputs go to
# build-asan/corpus, a crashing input to build-asan/artifacts/ (add it to tests/fuzz/corpus once
# fixed).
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
build_dir="${PLUMO_SANITIZE_BUILD_DIR:-build-asan}"
./build.sh fuzzer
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
