#!/usr/bin/env bash
# Fails when an installed plumo header includes anything a game does not have: every include must
# name an installed file, a Taichi or GLM header, or a standard header, and neither an installed
# header nor one it includes may be one of the library's private or generated headers (the folders
# after the prefix: src/ and the build's generated kernel tables).
set -euo pipefail
include_root="$1/include"
shift
private_roots=("$@")
status=0
fail() {
  echo "$1" >&2
  status=1
}
is_private() {
  local root
  for root in "${private_roots[@]}"; do
    if [ -f "$root/$1" ]; then return 0; fi
  done
  return 1
}
while IFS= read -r header; do
  relative="${header#"$include_root"/}"
  if is_private "$relative"; then fail "$relative is a private or generated header"; fi
  dir="$(dirname "$header")"
  while IFS= read -r line; do
    name="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")"
    if is_private "$name"; then
      fail "$relative includes $name, a private or generated header"
    elif [ -f "$include_root/$name" ] || { [[ "$line" == *\"* ]] && [ -f "$dir/$name" ]; }; then
      continue
    elif [[ "$line" == *\<* && "$name" =~ ^(taichi|glm)/ ]]; then
      continue
    elif [[ "$line" == *\<* && "$name" =~ ^[a-z_0-9]+(\.h)?$ ]]; then
      continue
    else
      fail "$relative includes $name, which is not installed"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$header" || true)
done < <(find "$include_root/plumo" -type f)
# plumo.hpp is the class interface whole: every installed C++ header is reached from it.
reached=("plumo/plumo.hpp")
queue=("plumo/plumo.hpp")
while [ "${#queue[@]}" -gt 0 ]; do
  current="${queue[0]}"
  queue=("${queue[@]:1}")
  while IFS= read -r name; do
    if [ -f "$include_root/$name" ] && [[ ! " ${reached[*]} " == *" $name "* ]]; then
      reached+=("$name")
      queue+=("$name")
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$include_root/$current")
done
while IFS= read -r header; do
  relative="${header#"$include_root"/}"
  if [[ ! " ${reached[*]} " == *" $relative "* ]]; then
    fail "plumo/plumo.hpp does not include $relative"
  fi
done < <(find "$include_root/plumo" -type f -name '*.hpp')
exit "$status"
