#!/usr/bin/env bash
# Builds and runs an outside project against the plumo installed in the given prefix.
set -euo pipefail
prefix="$1"
work="$2"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work" >/dev/null
"$work/consumer_cpp"
"$work/consumer_c"
