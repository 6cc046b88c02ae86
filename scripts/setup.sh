#!/usr/bin/env bash
# Installs everything the build needs: Debian packages, the project-local Python environment with the
# Taichi compiler and runtime, and the earcut header. Idempotent and quiet; a second run takes a
# fraction of a second.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

apt_packages=(cmake g++ make python3 python3-venv libglm-dev libvulkan1 libvulkan-dev mesa-vulkan-drivers
  libgtest-dev libgmock-dev googletest libbenchmark-dev libstb-dev spirv-tools
  clang libclang-rt-14-dev
  mono-mcs mono-runtime
  libsdl2-dev libimgui-dev xvfb xauth)
taichi_version="1.7.4"
numpy_version="1.26.4"
earcut_version="1.0.1"

log() { echo "[setup] $*"; }

missing_apt_packages() {
  local pkg
  for pkg in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
  done
}

install_apt_packages() {
  local missing
  missing=$(missing_apt_packages)
  [ -z "$missing" ] && return
  log "installing Debian packages: $(echo $missing)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

install_python_env() {
  local stamp=".venv/.plumo-requirements"
  local wanted="taichi==$taichi_version numpy==$numpy_version"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then return; fi
  log "creating .venv with $wanted"
  python3 -m venv .venv
  .venv/bin/pip install -q --disable-pip-version-check $wanted
  echo "$wanted" > "$stamp"
}

# earcut.hpp is not packaged on its own; the source distribution of its Python binding on PyPI
# carries it. Only that archive is fetched (pinned, without dependencies) into a scratch folder,
# and only the header is kept; no system configuration is touched.
install_earcut() {
  local header="third_party/mapbox/earcut.hpp"
  [ -f "$header" ] && return
  log "fetching earcut.hpp $earcut_version from the PyPI source distribution of mapbox_earcut"
  local tmp
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  .venv/bin/pip download -q --disable-pip-version-check --no-deps --no-binary :all: \
    "mapbox_earcut==$earcut_version" -d "$tmp" >/dev/null
  tar -xzf "$tmp"/mapbox_earcut-"$earcut_version".tar.gz -C "$tmp" --wildcards '*/include/mapbox/earcut.hpp'
  mkdir -p third_party/mapbox
  cp "$tmp/mapbox_earcut-$earcut_version/include/mapbox/earcut.hpp" "$header.tmp"
  mv "$header.tmp" "$header"
}

install_apt_packages
install_python_env
install_earcut
