#!/usr/bin/env bash
# The project's two entry points:
#   ./build.sh test   set up, build, and run every test
#   ./build.sh demo   set up, build, and run the demo scene (pictures under out/demo/)
#   ./build.sh samples   set up, build, and open the samples app (a window; needs a display)
#   ./build.sh sanitize   the same suite built by clang with ASan + UBSan in build-asan/
#   ./build.sh fuzzer     only the C interface fuzz target, in build-asan/ (scripts/fuzz.sh runs it)
#   ./build.sh tsan       the engine plugin's tests built with ThreadSanitizer in build-tsan/
# Both install whatever is missing first and take seconds when nothing changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
build_dir="${PLUMO_BUILD_DIR:-build}"
jobs="$(nproc)"
targets=()  # empty: everything

configure_and_build() {
  bash scripts/setup.sh
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  # The filter's own status never counts (it fails when it prints nothing); with pipefail the
  # pipeline then fails exactly when the build does, and set -e stops the script.
  cmake --build "$build_dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"} -- --no-print-directory |
    { grep -vE '^\[ *[0-9]+%\] (Building|Linking|Built)' || true; }
}

# The sanitized suite and the fuzz target share one build: clang compiles the sanitized code about
# three times as fast as g++ does, and libFuzzer needs clang anyway. A build folder configured for
# another compiler (an older checkout's) is configured afresh.
configure_sanitized_build() {
  build_dir="${PLUMO_SANITIZE_BUILD_DIR:-build-asan}"
  if ! grep -qs '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
  fi
  CC=clang CXX=clang++ configure_and_build -DPLUMO_SANITIZE=ON -DPLUMO_BUILD_FUZZER=ON \
    -DPLUMO_BUILD_EXTRAS=OFF
}

case "${1:-}" in
  test)
    configure_and_build
    ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout 600
    ;;
  sanitize)
    configure_sanitized_build
    # Half the jobs (two at least): each sanitized process is several times heavier, and the
    # device's own threads share the cores. The tests listed in plain_build_only_tests.txt run
    # host code that shorter tests run too; under the sanitizers they would take most of the stage.
    ctest --test-dir "$build_dir" -j "$(( jobs > 3 ? (jobs + 1) / 2 : 2 ))" --output-on-failure \
      --timeout 900 -E "$(grep -v '^#' tests/sanitizer/plain_build_only_tests.txt | paste -sd '|')"
    ;;
  fuzzer)
    targets=(plumo_capi_fuzz)
    configure_sanitized_build
    ;;
  tsan)
    build_dir="${PLUMO_TSAN_BUILD_DIR:-build-tsan}"
    # Only the plugin's tests run here: the rest of the suite is not built.
    targets=(plumo_unity_tests plumo_unity_load_test)
    configure_and_build -DPLUMO_SANITIZE_THREAD=ON -DPLUMO_BUILD_EXTRAS=OFF
    ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout 900 -R "^(PluginTest[.]|plumo_unity)"
    ;;
  demo)
    configure_and_build
    "$build_dir/examples/plumo_demo" "${@:2}"
    ;;
  samples)
    configure_and_build
    "$build_dir/examples/samples/plumo_samples" "${@:2}"
    ;;
  *)
    echo "usage: $0 test|sanitize|fuzzer|tsan|demo|samples" >&2
    exit 2
    ;;
esac
