#!/usr/bin/env bash
# The speed check to run before you stop work on a kernel or on the step: plumo against the plain
# Taichi program (bench/taichi_peer.py) on fluid-8k, elastic-32k and sand-90k at 128 x 128, two
# alternating rounds each (about three minutes on a quiet machine). Builds nothing: it runs the
# plumo_bench of an existing build (build/ unless PLUMO_BUILD_DIR says otherwise), so build first.
# Prints each scene's ratio (peer ms / plumo ms) and a line for each one below 1.0; exits 1 when
# there is one. Not a CI test: on a shared machine the timings are noisy, so rerun a scene that
# fails before you trust it. PLUMO_PERF_CPUS (a taskset list such as 0-2) pins both programs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${PLUMO_BUILD_DIR:-$root/build}/bench/plumo_bench"
if [ ! -x "$bench" ]; then
  echo "perf_check: no $bench; build it first (cmake --build build --target plumo_bench)" >&2
  exit 2
fi
run=("$bench" --alternate 2 --frames 2 --warmup 1 --grid 128 --only fluid-8k,elastic-32k,sand-90k)
if [ -n "${PLUMO_PERF_CPUS:-}" ]; then run=(taskset -c "$PLUMO_PERF_CPUS" "${run[@]}"); fi
output="$("${run[@]}")"
echo "$output" | grep -E '^(scene|[a-z0-9-]+@[0-9]+) '
# Ratio rows: name@grid rounds plumo_ms peer_ms median(x) spread.
slow="$(echo "$output" | awk '$1 ~ /@/ && $2 + 0 > 0 { r = $5; sub(/x$/, "", r); if (r + 0 < 1.0) print $1 " " $5 }')"
missing="$(echo "$output" | awk '$1 ~ /@/ && $2 + 0 == 0 { print $1 }')"
status=0
for scene in $missing; do
  echo "perf_check: NO RATIO for $scene (the peer did not run)"
  status=1
done
while read -r scene ratio; do
  [ -z "$scene" ] && continue
  echo "perf_check: SLOWER THAN THE PLAIN TAICHI PROGRAM: $scene at $ratio (below 1.0)"
  status=1
done <<< "$slow"
[ "$status" -eq 0 ] && echo "perf_check: every scene at 1.0x or faster"
exit "$status"
