#!/usr/bin/env bash
# Runs one scene of the samples app for a few frames under a virtual display, saves the window and
# checks the picture (and, with a script, what the mouse did; the app itself fails when the scene
# misbehaved).
#   run_screenshot_test.sh XVFB_RUN SAMPLES CHECK OUT_DIR SCENE NAME SCRIPT "MATERIALS" [FRAMES]
set -euo pipefail
xvfb_run=$1 samples=$2 check=$3 out_dir=$4 scene=$5 name=$6 script=$7 materials=$8 frames=${9:-10}
mkdir -p "$out_dir"
shot="$out_dir/$name.png"
args=(--scene "$scene" --frames "$frames" --screenshot "$shot")
[ -n "$script" ] && args+=(--script "$script" --expect-mouse)
# -a picks a free display number, so that tests can run side by side.
"$xvfb_run" -a -s "-screen 0 1280x800x24" "$samples" "${args[@]}"
# shellcheck disable=SC2086
"$check" "$shot" 720 $materials
