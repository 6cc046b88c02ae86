#!/usr/bin/env bash
# The project's two entry points:
#   ./build.sh test   set up, build, and run every test
#   ./build.sh demo   set up, build, and run the demo scene (pictures under out/demo/)
#   ./build.sh samples   set up, build, and open the samples app (a window; needs a display)
#   ./build.sh sanitize   the same suite built with ASan + UBSan in build-asan/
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

case "${1:-}" in
  test)
    configure_and_build
    ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout 600
    ;;
  sanitize)
    build_dir="${PLUMO_SANITIZE_BUILD_DIR:-build-asan}"
    configure_and_build -DPLUMO_SANITIZE=ON -DPLUMO_BUILD_EXTRAS=OFF
    # Half the jobs (two at least): each sanitized process is several times heavier, and the
    # device's own threads share the cores. The tests that step a scene for hundreds of frames to
    # check its physics run the same host code as the short ones many times over; under the
    # sanitizers they would take most of the stage, so they run in the plain build only.
    ctest --test-dir "$build_dir" -j "$(( jobs > 3 ? (jobs + 1) / 2 : 2 ))" --output-on-failure \
      --timeout 900 -E "$(tr '\n' '|' < tests/sanitizer/long_physics_tests.txt | sed 's/|$//')"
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
    "$build_dir/samples/plumo_samples" "${@:2}"
    ;;
  *)
    echo "usage: $0 test|sanitize|tsan|demo|samples" >&2
    exit 2
    ;;
esac
