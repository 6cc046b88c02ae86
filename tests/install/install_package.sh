#!/usr/bin/env bash
# Installs the built library into a fresh prefix, so that no file of an earlier install remains.
set -euo pipefail
rm -rf "$2"
cmake --install "$1" --prefix "$2" >/dev/null
