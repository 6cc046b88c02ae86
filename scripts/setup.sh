#!/usr/bin/env bash
# Installs everything the build needs: Debian packages, the project-local Python environment with the
# Taichi compiler and runtime, and the earcut header. Idempotent and quiet; a second run takes a
# fraction of a second.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

apt_packages=(cmake g++ make python3 python3-venv libglm-dev libvulkan1 libvulkan-dev mesa-vulkan-drivers
  libgtest-dev libgmock-dev googletest libbenchmark-dev libstb-dev dpkg-dev spirv-tools
  clang libclang-rt-14-dev)
taichi_version="1.7.4"
numpy_version="1.26.4"
earcut_source_package="python-mapbox-earcut"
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

# earcut.hpp is not packaged on its own; Debian's source package of the Python binding carries it.
install_earcut() {
  local header="third_party/mapbox/earcut.hpp"
  [ -f "$header" ] && return
  log "fetching earcut.hpp from Debian source package $earcut_source_package"
  local src_list=/etc/apt/sources.list.d/plumo-deb-src.sources
  if ! apt-get source --dry-run -qq "$earcut_source_package" >/dev/null 2>&1; then
    local uri suite
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    suite=$(awk '/^Suites:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    uri=${uri:-http://deb.debian.org/debian}
    suite=${suite:-$(. /etc/os-release && echo "$VERSION_CODENAME")}
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" "$suite" > "$src_list"
    apt-get update -qq
  fi
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only -qq "$earcut_source_package=$earcut_version-*" >/dev/null 2>&1 \
    || apt-get source --download-only -qq "$earcut_source_package" >/dev/null 2>&1)
  local tarball
  tarball=$(ls "$tmp"/*.orig.tar.* | head -n 1)
  mkdir -p third_party/mapbox
  tar -xf "$tarball" -C "$tmp" --wildcards '*/include/mapbox/earcut.hpp'
  cp "$(find "$tmp" -path '*/include/mapbox/earcut.hpp' | head -n 1)" "$header"
  rm -rf "$tmp"
}

install_apt_packages
install_python_env
install_earcut
